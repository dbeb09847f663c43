#include "ShellParts.h"

#include "ComposerDetailParts.h"
#include "DiagnosticsExportPanel.h"
#include "LoginView.h"
#include "PageCatalog.h"
#include "VoiceSettingsView.h"
#include "VoiceViewMakers.h"

namespace tevra {

// Each view folder that brings a page or a screen registers it here, by its sidebar item or
// its slot, e.g. parts.settings.add(NavigationPage::about, [](const SettingsContext& c) {...}).
ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model, account);
    };
    PageCatalog::addTo(parts.settings);
    // The chat detail's composer with the voice views in it, sent voice notes as bubbles
    // in the thread, and the voice settings page.
    ComposerDetailParts::install(VoiceViewMakers::composer());
    VoiceViewMakers::installBubbles();
    parts.settings.add(NavigationPage::voice, VoiceSettingsView::page());
    parts.exportDiagnostics = [](AppModel* model, QWidget* parent) {
        DiagnosticsExportPanel::Options options;
        options.parent = parent;
        DiagnosticsExportPanel::run(model, {}, {}, options);
    };
    return parts;
}

} // namespace tevra
