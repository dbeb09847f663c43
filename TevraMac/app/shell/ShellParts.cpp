#include "ShellParts.h"

#include "LoginView.h"

namespace tevra {

// Each view folder that brings a page or a screen registers it here, by its sidebar item or
// its slot, e.g. parts.settings.add(NavigationPage::about, [](const SettingsContext& c) {...}).
ShellParts ShellParts::standard() {
    ShellParts parts;
    parts.root.login = [](AppModel* model, AccountModel* account) -> QWidget* {
        return new LoginView(model, account);
    };
    return parts;
}

} // namespace tevra
