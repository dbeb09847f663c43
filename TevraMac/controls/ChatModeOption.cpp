/*
 * Builds the mode choices for an agent's menu, with the default mode, which has no wire value,
 * ahead of "plan".
 */
#include "ChatModeOption.h"

namespace tevra {

QList<ChatModeOption> ChatModeOption::modes(ChatAgentKind agent) {
    const ChatModeOption plan{QStringLiteral("plan"), QStringLiteral("Plan"),
                              QStringLiteral("Answers with a plan and changes nothing.")};
    switch (agent) {
    case ChatAgentKind::claude:
        return {{std::nullopt, QStringLiteral("Auto-run"),
                 QStringLiteral("Edits files and runs commands without asking.")},
                plan};
    case ChatAgentKind::codex:
        return {{std::nullopt, QStringLiteral("Default"), QStringLiteral("Does the work.")}, plan};
    case ChatAgentKind::copilot:
        return {};
    }
    // Placed after the switch instead of in a default label, so compilers can still warn about an
    // unhandled agent.
    return {};
}

} // namespace tevra
