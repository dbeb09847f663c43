/*
 * Sorts a host's JSON events by their text "type" and builds the typed form of those passed on.
 * One table of wire names serves reading, naming and routing, so the three cannot disagree about
 * which types go on. Routing tests the types with an action of their own first and consults the
 * table last; whatever matches nothing is dropped.
 */
#include "DesktopEventRouter.h"

#include "LooseJson.h"

#include <QHash>
#include <QSet>

namespace tevra {

namespace {

using Kind = DesktopEvent::Kind;

// Built on the first call and shared from then on. Each name maps to a different kind, which the
// lookup from kind back to name relies on.
const QHash<QString, Kind>& passedKinds() {
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("chats_changed"), Kind::chatsChanged},
        {QStringLiteral("chat_message"), Kind::chatMessage},
        {QStringLiteral("chat_working"), Kind::chatWorking},
        {QStringLiteral("chat_draft"), Kind::chatDraft},
        {QStringLiteral("account_link"), Kind::accountLink},
        {QStringLiteral("account_state"), Kind::accountState},
        {QStringLiteral("remote_workspaces_changed"), Kind::remoteWorkspacesChanged},
        {QStringLiteral("remote_chat_event"), Kind::remoteChatEvent},
        {QStringLiteral("account_folder_invites_needed"), Kind::folderInvitesNeeded},
        {QStringLiteral("account_logged_out"), Kind::accountLoggedOut},
        {QStringLiteral("account_workspace_removed"), Kind::workspaceRemoved},
    };
    return kinds;
}

} // namespace

std::optional<DesktopEvent> DesktopEvent::read(const QJsonObject& event) {
    const std::optional<QString> type = loose::text(event, QStringLiteral("type"));
    if (event.isEmpty() || !type)
        return std::nullopt;
    const auto it = passedKinds().constFind(*type);
    // Types that routing handles in other ways, such as "state" or "login_result", are not in the
    // table and so read as absent too.
    if (it == passedKinds().cend())
        return std::nullopt;
    return DesktopEvent{*it, event};
}

QString DesktopEvent::typeName(Kind kind) {
    // Searches the table by value, so its cost grows with the number of entries; a kind without an
    // entry would give a null string.
    return passedKinds().key(kind);
}

DesktopEventRouter::Route DesktopEventRouter::route(const QJsonObject& event) {
    using Action = Route::Action;
    const std::optional<QString> type = loose::text(event, QStringLiteral("type"));
    if (event.isEmpty() || !type)
        return {};
    const QString provider = loose::textOr(event, QStringLiteral("provider"));

    if (*type == QLatin1String("state"))
        return {Action::RefreshState, {}, std::nullopt};
    if (*type == QLatin1String("agents"))
        return {Action::AgentsStatus, {}, std::nullopt};

    static const QSet<QString> login{QStringLiteral("login_prompt"), QStringLiteral("login_status"),
                                     QStringLiteral("login_output"), QStringLiteral("login_result")};
    // The provider becomes part of the name: type "login_status" with provider "abc" is raised as
    // "host.abc_login_status".
    if (login.contains(*type))
        return {Action::RuntimeEvent, QStringLiteral("host.") + provider + QLatin1Char('_') + *type,
                std::nullopt};

    static const QSet<QString> agentWork{QStringLiteral("install_progress"), QStringLiteral("install_result"),
                                         QStringLiteral("signout_progress"),
                                         QStringLiteral("signout_result")};
    // No provider goes into these names: "install_result" becomes "host.agent_install_result".
    if (agentWork.contains(*type))
        return {Action::RuntimeEvent, QStringLiteral("host.agent_") + *type, std::nullopt};

    if (const auto it = passedKinds().constFind(*type); it != passedKinds().cend())
        return {Action::PassThrough, {}, DesktopEvent{*it, event}};
    return {};
}

} // namespace tevra
