#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The agent that runs a chat; the raw values are what a host receives as the agent name.
enum class ChatAgentKind { claude, codex, copilot };

// Every case, in declaration order.
QList<ChatAgentKind> allChatAgentKinds();

// "claude", "codex" or "copilot".
QString chatAgentRawValue(ChatAgentKind kind);

// Exactly one of the three raw values (case-sensitive), else absent.
std::optional<ChatAgentKind> chatAgentFromRawValue(const QString& raw);

// The agent of a chat known only by its session id: "codex-" and "copilot-" prefixes,
// everything else is claude.
ChatAgentKind chatAgentForSessionId(const QString& sessionId);

} // namespace tevra
