#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tevra {

// The QR login code.
struct LinkQR {
    QString payload; // the text the code encodes; never empty in a parsed snapshot
    std::optional<QDateTime> expiresAt;

    bool operator==(const LinkQR&) const = default;
};

} // namespace tevra
