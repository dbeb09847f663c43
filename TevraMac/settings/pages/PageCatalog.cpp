#include "PageCatalog.h"

#include "AboutSettingsView.h"
#include "AccountSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AgentsView.h"
#include "AppModel.h"
#include "ConnectionsSettingsView.h"
#include "PermissionsView.h"
#include "TerminalsView.h"
#include "VoiceSettingsView.h"

namespace tevra {

const QStringList& PageCatalog::providerIDs() {
    static const QStringList ids{QStringLiteral("claude"), QStringLiteral("codex"),
                                 QStringLiteral("copilot")};
    return ids;
}

QWidget* PageCatalog::make(NavigationPage page, const SettingsContext& c) {
    switch (page) {
    case NavigationPage::account:
        return new AccountSettingsView(c.model, c.account, false);
    case NavigationPage::connections:
        return new ConnectionsSettingsView(c.model, c.account, c.hub);
    case NavigationPage::agents:
        return new AgentsView(c.model, providerIDs());
    case NavigationPage::voice:
        return c.model ? new VoiceSettingsView(&c.model->voiceSettings(), &c.model->voice()) : nullptr;
    case NavigationPage::permissions:
        return new PermissionsView(c.model, c.permissions);
    case NavigationPage::terminals:
        return new TerminalsView(c.model);
    case NavigationPage::advanced:
        return new AdvancedSettingsView(c.model);
    case NavigationPage::about:
        return new AboutSettingsView(c.model);
    }
    return nullptr;
}

SettingsPages PageCatalog::pages() {
    SettingsPages pages;
    for (NavigationPage page : allNavigationPages())
        pages.add(page, [page](const SettingsContext& context) { return make(page, context); });
    return pages;
}

} // namespace tevra
