/*
 * Writes key sequences in the platform's notation; an empty sequence leaves its label without
 * brackets.
 */
#include "Shortcuts.h"

namespace tevra {

QString Shortcuts::text(const QKeySequence& keys) {
    return keys.toString(QKeySequence::NativeText);
}

QString Shortcuts::labelled(const QString& label, const QKeySequence& keys) {
    const QString shown = text(keys);
    return shown.isEmpty() ? label : label + QStringLiteral(" (") + shown + QLatin1Char(')');
}

} // namespace tevra
