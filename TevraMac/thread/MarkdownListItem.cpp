/*
 * Picks an item's marker: its number with a dot, or one of three bullets by depth.
 */
#include "MarkdownListItem.h"

namespace tevra {

QString MarkdownListItem::marker() const {
    if (ordered)
        return QString::number(number) + u'.';
    if (level <= 0)
        return QStringLiteral("\u2022");
    if (level == 1)
        return QStringLiteral("\u25E6");
    return QStringLiteral("\u25AA");
}

} // namespace tevra
