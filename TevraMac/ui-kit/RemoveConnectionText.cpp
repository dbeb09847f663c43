/*
 * Composes the confirmation sentence from an optional name and two flags.
 */
#include "RemoveConnectionText.h"

namespace tevra {

QString RemoveConnectionText::message(const std::optional<QString>& name, bool remote, bool linked) {
    // A remote project returns here, so `linked` only matters for a local folder.
    if (remote)
        return name.value_or(QStringLiteral("This project")) +
               QStringLiteral(
                   " is removed from this computer and from your phones. The project stays on its computer.");
    const QString ending =
        linked ? QStringLiteral(
                     " from this computer and removes it from your phones. The folder and its files stay on "
                     "this computer.")
               : QStringLiteral(
                     " from this computer. The folder and its files stay; your phones keep it in their list "
                     "until you remove it there.");
    // Only a missing name gets the fallback: nullopt gives "Tevra stops working on this folder
    // from this computer…", while an empty string is inserted as it is.
    return QStringLiteral("Tevra stops working on ") + name.value_or(QStringLiteral("this folder")) + ending;
}

} // namespace tevra
