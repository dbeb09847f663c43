/*
 * Maps a host's kind word to a display label and to a symbol name through two parallel chains of
 * comparisons. A new kind needs a branch in both, or it gets the generic fallback in one.
 */
#include "HostKind.h"

namespace tevra {

QString HostKind::name(const std::optional<QString>& kind) {
    // An empty optional equals no word, so a missing kind needs no check of its own.
    if (kind == QLatin1String("vscode"))
        return QStringLiteral("VS Code");
    if (kind == QLatin1String("jetbrains"))
        return QStringLiteral("JetBrains IDE");
    if (kind == QLatin1String("desktop"))
        return QStringLiteral("Tevra desktop");
    return QStringLiteral("Computer");
}

QString HostKind::symbol(const std::optional<QString>& kind) {
    if (kind == QLatin1String("vscode"))
        return QStringLiteral("chevron.left.forwardslash.chevron.right");
    if (kind == QLatin1String("jetbrains"))
        return QStringLiteral("hammer");
    if (kind == QLatin1String("desktop"))
        return QStringLiteral("desktopcomputer");
    return QStringLiteral("display");
}

} // namespace tevra
