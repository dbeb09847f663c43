/*
 * Gives each sheet a text id for the page to compare; the host id counts only for link and phones.
 */
#include "ChatSheet.h"

namespace tevra {

QString ChatSheet::id() const {
    switch (kind) {
    case Kind::link:
        return QStringLiteral("link:") + hostId;
    case Kind::phones:
        return QStringLiteral("phones:") + hostId;
    case Kind::connectComputer:
        return QStringLiteral("connectComputer");
    case Kind::logout:
        break;
    }
    return QStringLiteral("logout");
}

} // namespace tevra
