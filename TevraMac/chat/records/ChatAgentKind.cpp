/*
 * Maps the agent kinds to their text form and back, and tells a chat's agent from the prefix of
 * its session id.
 */
#include "ChatAgentKind.h"

namespace tevra {

QList<ChatAgentKind> allChatAgentKinds() {
    return {ChatAgentKind::claude, ChatAgentKind::codex, ChatAgentKind::copilot};
}

QString chatAgentRawValue(ChatAgentKind kind) {
    switch (kind) {
    case ChatAgentKind::claude:
        return QStringLiteral("claude");
    case ChatAgentKind::codex:
        return QStringLiteral("codex");
    case ChatAgentKind::copilot:
        return QStringLiteral("copilot");
    }
    // Reached only by a value outside the enumerators.
    return QStringLiteral("claude");
}

std::optional<ChatAgentKind> chatAgentFromRawValue(const QString& raw) {
    // Searches the full list, so a kind missing there can't be read back from its text.
    for (const ChatAgentKind kind : allChatAgentKinds()) {
        if (chatAgentRawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

ChatAgentKind chatAgentForSessionId(const QString& sessionId) {
    if (sessionId.startsWith(QLatin1String("codex-")))
        return ChatAgentKind::codex;
    if (sessionId.startsWith(QLatin1String("copilot-")))
        return ChatAgentKind::copilot;
    // Any id without one of the two prefixes, an empty one too, counts as claude.
    return ChatAgentKind::claude;
}

} // namespace tevra
