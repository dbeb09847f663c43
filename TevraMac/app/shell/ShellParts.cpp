#include "ShellParts.h"

#include "DiagnosticsExportPanel.h"
#include "LoginView.h"
#include "PageCatalog.h"

namespace tevra {

// Each view folder that brings a page or a screen registers it here, by its sidebar item or
// its slot, e.g. parts.settings.add(NavigationPage::about, [](const SettingsContext& c) {...}).
ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model, account);
    };
    PageCatalog::addTo(parts.settings);
    parts.exportDiagnostics = [](AppModel* model, QWidget* parent) {
        DiagnosticsExportPanel::Options options;
        options.parent = parent;
        DiagnosticsExportPanel::run(model, {}, {}, options);
    };
    return parts;
}

} // namespace tevra
