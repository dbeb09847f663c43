#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tevra {

// One event of a host: its dotted name and its parameters as the host or runtime built them.
struct RuntimeEvent {
    QString method;
    QJsonObject params;

    // The value under `key` when it is text; absent for a missing key or any other kind.
    std::optional<QString> string(const QString& key) const {
        const QJsonValue v = params.value(key);
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    }
};

} // namespace tevra
