/*
 * Relays a small set of chat commands to another runtime and refuses the rest. A call is stripped
 * to its short name, checked against the set, then sent on under the remote prefix with the
 * workspace key added. Failures found here reach the completion synchronously; otherwise the
 * completion is handed to the target.
 */
#include "RemoteWorkspaceRuntime.h"

#include "HostLinkError.h"
#include "RemoteWorkspaceError.h"

namespace tevra {

RemoteWorkspaceRuntime::RemoteWorkspaceRuntime(QString workspaceKey, std::weak_ptr<RuntimeControlling> target)
    : workspaceKey_(std::move(workspaceKey)), target_(std::move(target)) {}

const QSet<QString>& RemoteWorkspaceRuntime::chatCommands() {
    static const QSet<QString> commands{
        QStringLiteral("chats"),       QStringLiteral("chatMessages"), QStringLiteral("createChat"),
        QStringLiteral("sendMessage"), QStringLiteral("renameChat"),   QStringLiteral("deleteChat"),
        QStringLiteral("setDraft"),    QStringLiteral("agentCatalog"),
    };
    return commands;
}

void RemoteWorkspaceRuntime::call(const QString& command, const QJsonArray& args, double timeoutSeconds,
                                  CallCompletion completion) {
    static const QString prefix = QStringLiteral("tevra.desktop.");
    // Callers may use the full or the short name: "tevra.desktop.chats" and "chats" both become
    // "chats".
    const QString name = command.startsWith(prefix) ? command.mid(prefix.size()) : command;
    if (!chatCommands().contains(name)) {
        if (completion)
            completion(CallResult::failure(RemoteWorkspaceError::unsupported(name).toAppError()));
        return;
    }
    // The lock keeps the target alive for the length of this call. It comes after the command
    // check, so a refused command reads as unsupported even when the target is gone.
    const std::shared_ptr<RuntimeControlling> target = target_.lock();
    if (!target) {
        if (completion)
            completion(CallResult::failure(HostLinkError::notConnected().toAppError()));
        return;
    }
    // The key shifts the caller's arguments by one: [5] becomes [key, 5].
    QJsonArray forwarded{workspaceKey_};
    for (const QJsonValue& v : args)
        forwarded.append(v);
    target->call(QStringLiteral("tevra.desktop.remote.") + name, forwarded, timeoutSeconds,
                 std::move(completion));
}

} // namespace tevra
