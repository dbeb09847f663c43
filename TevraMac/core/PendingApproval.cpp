/*
 * Converts the kinds of approval to their texts and back; kindFrom() compares against rawValue(),
 * so a new kind belongs in both the switch and the loop's list.
 */
#include "PendingApproval.h"

namespace tevra {

QString PendingApproval::rawValue(Kind kind) {
    switch (kind) {
    case Kind::message:
        return QStringLiteral("message");
    case Kind::input:
        return QStringLiteral("input");
    case Kind::pick:
        return QStringLiteral("pick");
    }
    return {};
}

std::optional<PendingApproval::Kind> PendingApproval::kindFrom(const QString& raw) {
    for (Kind kind : {Kind::message, Kind::input, Kind::pick}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

} // namespace tevra
