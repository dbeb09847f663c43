#pragma once

#include "ConnectionStatus.h"

#include <QList>
#include <QString>

namespace tevra {

// The texts of the confirmation before devices are disconnected and revoked. Identified by `target`.
struct RevokeConfirmation {
    QString target; // a device id, or "all"
    QString title;
    QString message;
    QString action; // the destructive button's title

    static RevokeConfirmation one(const ConnectionStatus& device);
    static RevokeConfirmation all(const QList<ConnectionStatus>& devices);

    bool operator==(const RevokeConfirmation&) const = default;
};

} // namespace tevra
