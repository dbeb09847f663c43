#include "DesktopEventRouter.h"

#include "LooseJson.h"

#include <QSet>

namespace tevra {

DesktopEventRouter::Route DesktopEventRouter::route(const QJsonObject& event) {
    using Action = Route::Action;
    const std::optional<QString> type = loose::text(event, QStringLiteral("type"));
    if (event.isEmpty() || !type)
        return {};
    const QString provider = loose::textOr(event, QStringLiteral("provider"));

    if (*type == QLatin1String("state"))
        return {Action::RefreshState, {}};
    if (*type == QLatin1String("agents"))
        return {Action::AgentsStatus, {}};

    static const QSet<QString> login{QStringLiteral("login_prompt"), QStringLiteral("login_status"),
                                     QStringLiteral("login_output"), QStringLiteral("login_result")};
    if (login.contains(*type))
        return {Action::RuntimeEvent, QStringLiteral("host.") + provider + QLatin1Char('_') + *type};

    static const QSet<QString> agentWork{QStringLiteral("install_progress"), QStringLiteral("install_result"),
                                         QStringLiteral("signout_progress"),
                                         QStringLiteral("signout_result")};
    if (agentWork.contains(*type))
        return {Action::RuntimeEvent, QStringLiteral("host.agent_") + *type};

    static const QSet<QString> passed{
        QStringLiteral("chats_changed"),
        QStringLiteral("chat_message"),
        QStringLiteral("chat_working"),
        QStringLiteral("chat_draft"),
        QStringLiteral("account_link"),
        QStringLiteral("account_state"),
        QStringLiteral("remote_workspaces_changed"),
        QStringLiteral("remote_chat_event"),
        QStringLiteral("account_folder_invites_needed"),
        QStringLiteral("account_logged_out"),
        QStringLiteral("account_workspace_removed"),
    };
    if (passed.contains(*type))
        return {Action::PassThrough, {}};
    return {};
}

} // namespace tevra
