#include "ProviderName.h"

namespace tevra {

QString ProviderName::of(const QString& agentId) {
    if (agentId == QLatin1String("claude"))
        return QStringLiteral("Claude Code");
    if (agentId == QLatin1String("codex"))
        return QStringLiteral("Codex CLI");
    if (agentId == QLatin1String("copilot"))
        return QStringLiteral("GitHub Copilot CLI");
    return capitalized(agentId);
}

QString ProviderName::capitalized(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (QChar c : text) {
        if (c.isSpace()) {
            out.append(c);
            wordStart = true;
        } else {
            out.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return out;
}

} // namespace tevra
