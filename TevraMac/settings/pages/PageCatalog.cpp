#include "PageCatalog.h"

#include "AboutSettingsView.h"
#include "AccountSettingsView.h"
#include "AdvancedSettingsView.h"
#include "AgentsView.h"
#include "AppModel.h"
#include "ConnectionsSettingsView.h"
#include "PermissionsView.h"
#include "PromptsModel.h"
#include "TerminalsView.h"
#include "VoiceSettingsView.h"

namespace tevra {

const QStringList& PageCatalog::providerIDs() {
    static const QStringList ids{QStringLiteral("claude"), QStringLiteral("codex"),
                                 QStringLiteral("copilot")};
    return ids;
}

QWidget* PageCatalog::make(NavigationPage page, const SettingsContext& c) {
    AppModel* m = c.model;
    switch (page) {
    case NavigationPage::account:
        return new AccountSettingsView(m ? &m->logout() : nullptr, c.account, false);
    case NavigationPage::connections:
        return new ConnectionsSettingsView(m ? &m->folders() : nullptr, m ? &m->relay() : nullptr, c.account,
                                           c.hub);
    case NavigationPage::agents:
        return new AgentsView(m ? &m->agents() : nullptr, providerIDs());
    case NavigationPage::voice:
        return m ? new VoiceSettingsView(&m->voiceSettings(), &m->voice()) : nullptr;
    case NavigationPage::permissions:
        return new PermissionsView(m ? &m->prompts() : nullptr, c.permissions);
    case NavigationPage::terminals:
        return new TerminalsView(m ? &m->terminals() : nullptr, m ? &m->folders() : nullptr);
    case NavigationPage::advanced:
        return new AdvancedSettingsView(m);
    case NavigationPage::about:
        return new AboutSettingsView();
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
