/*
 * Maps each settings page to its title, its symbol and a factory that builds its view from a
 * context. pages() registers the entries in the order of allNavigationPages(), and make() builds a
 * single view directly; both go through entry(), so they share one definition of a page.
 * Registering creates no view: the factories capture nothing and read the models from the context
 * they are given when called.
 */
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

// The list is built on the first call and kept until the program exits, so the returned reference
// stays valid between calls.
const QStringList& PageCatalog::providerIDs() {
    static const QStringList ids{QStringLiteral("claude"), QStringLiteral("codex"),
                                 QStringLiteral("copilot")};
    return ids;
}

SettingsPages::Entry PageCatalog::entry(NavigationPage page) {
    using C = const SettingsContext&;
    // A page each: its title, its sidebar symbol, and its view made from the model it shows.
    switch (page) {
    case NavigationPage::account:
        return {QStringLiteral("Account"), QStringLiteral("person.crop.circle"), [](C c) -> QWidget* {
                    // Without an app model the view is still built, with a null logout model; the
                    // account comes from the context itself and does not depend on the app model.
                    return new AccountSettingsView(c.model ? &c.model->logout() : nullptr, c.account, false);
                }};
    case NavigationPage::connections:
        return {QStringLiteral("Connections"), QStringLiteral("folder"), [](C c) -> QWidget* {
                    return new ConnectionsSettingsView(c.model ? &c.model->folders() : nullptr,
                                                       c.model ? &c.model->relay() : nullptr, c.account,
                                                       c.hub);
                }};
    case NavigationPage::agents:
        return {QStringLiteral("Agents"), QStringLiteral("cpu"), [](C c) -> QWidget* {
                    return new AgentsView(c.model ? &c.model->agents() : nullptr, providerIDs());
                }};
    case NavigationPage::voice:
        return {QStringLiteral("Voice"), QStringLiteral("mic"), [](C c) -> QWidget* {
                    // Unlike the other pages, this one has no view without an app model: the
                    // factory returns null, and its caller must allow for that.
                    return c.model ? new VoiceSettingsView(&c.model->voiceSettings(), &c.model->voice())
                                   : nullptr;
                }};
    case NavigationPage::permissions:
        return {QStringLiteral("Permissions"), QStringLiteral("lock.shield"), [](C c) -> QWidget* {
                    return new PermissionsView(c.model ? &c.model->prompts() : nullptr, c.permissions);
                }};
    case NavigationPage::terminals:
        return {QStringLiteral("Terminals"), QStringLiteral("terminal"), [](C c) -> QWidget* {
                    return new TerminalsView(c.model ? &c.model->terminals() : nullptr,
                                             c.model ? &c.model->folders() : nullptr);
                }};
    case NavigationPage::advanced:
        return {QStringLiteral("Advanced"), QStringLiteral("stethoscope"),
                [](C c) -> QWidget* { return new AdvancedSettingsView(c.model); }};
    case NavigationPage::about:
        return {QStringLiteral("About"), QStringLiteral("info.circle"),
                [](C) -> QWidget* { return new AboutSettingsView(); }};
    }
    // Reached only by a value that matches no case. Leaving out a default label lets the compiler
    // warn when a new page has no case here.
    return {};
}

QWidget* PageCatalog::make(NavigationPage page, const SettingsContext& context) {
    // Nothing is cached: each call looks the entry up again and runs its factory, so two calls for
    // one page give two separate views.
    return entry(page).make(context);
}

SettingsPages PageCatalog::pages() {
    SettingsPages pages;
    for (NavigationPage page : allNavigationPages())
        pages.add(page, entry(page));
    return pages;
}

} // namespace tevra
