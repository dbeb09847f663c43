/*
 * Maps an agent id to a display name by exact, case-sensitive match, so "Codex" misses the fixed
 * names and takes the fallback.
 */
#include "ProviderName.h"

#include "WordCase.h"

namespace tevra {

QString ProviderName::of(const QString& agentId) {
    if (agentId == QLatin1String("claude"))
        return QStringLiteral("Claude Code");
    if (agentId == QLatin1String("codex"))
        return QStringLiteral("Codex CLI");
    if (agentId == QLatin1String("copilot"))
        return QStringLiteral("GitHub Copilot CLI");
    return WordCase::capitalized(agentId);
}

} // namespace tevra
