#include "PageCatalog.h"

#include "AboutSettingsView.h"
#include "AccountSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AgentsView.h"
#include "ConnectionsSettingsView.h"
#include "PermissionsView.h"
#include "TerminalsView.h"

namespace tevra {

const QStringList& PageCatalog::providerIDs() {
    static const QStringList ids{QStringLiteral("claude"), QStringLiteral("codex"),
                                 QStringLiteral("copilot")};
    return ids;
}

void PageCatalog::addTo(SettingsPages& pages) {
    pages.add(NavigationPage::account, [](const SettingsContext& c) -> QWidget* {
        return new AccountSettingsView(c.model, c.account, false);
    });
    pages.add(NavigationPage::connections, [](const SettingsContext& c) -> QWidget* {
        return new ConnectionsSettingsView(c.model, c.account, c.hub);
    });
    pages.add(NavigationPage::agents,
              [](const SettingsContext& c) -> QWidget* { return new AgentsView(c.model, providerIDs()); });
    pages.add(NavigationPage::permissions, [](const SettingsContext& c) -> QWidget* {
        return new PermissionsView(c.model, c.permissions);
    });
    pages.add(NavigationPage::terminals,
              [](const SettingsContext& c) -> QWidget* { return new TerminalsView(c.model); });
    pages.add(NavigationPage::advanced,
              [](const SettingsContext& c) -> QWidget* { return new AdvancedSettingsView(c.model); });
    pages.add(NavigationPage::about,
              [](const SettingsContext& c) -> QWidget* { return new AboutSettingsView(c.model); });
}

} // namespace tevra
