/*
 * Builds the confirmation texts for revoking one device or all of them, with the wording for
 * several devices depending on how many there are.
 */
#include "RevokeConfirmation.h"

namespace tevra {

RevokeConfirmation RevokeConfirmation::one(const ConnectionStatus& device) {
    // The values follow the declaration order of the fields: target, title, message, action.
    return RevokeConfirmation{
        device.id,
        QStringLiteral("Disconnect and revoke ") + device.name + QStringLiteral("?"),
        device.name +
            QStringLiteral(" is disconnected now and needs a fresh QR code to pair with this computer "
                           "again. Your other phones stay connected."),
        QStringLiteral("Disconnect and revoke"),
    };
}

RevokeConfirmation RevokeConfirmation::all(const QList<ConnectionStatus>& devices) {
    QString message;
    // A single phone is named; otherwise the count is given, so three devices read "All 3 paired
    // phones are disconnected now".
    if (devices.size() == 1)
        message = devices.front().name +
                  QStringLiteral(
                      " is disconnected now and needs a fresh QR code to pair with this computer again.");
    else
        message =
            QStringLiteral("All ") + QString::number(devices.size()) +
            QStringLiteral(" paired phones are disconnected now, and each needs a fresh QR code to pair "
                           "with this computer again.");
    // The target is "all" even when the list holds one device, so it does not become that device's
    // id.
    return RevokeConfirmation{
        QStringLiteral("all"),
        QStringLiteral("Disconnect and revoke all phones?"),
        message,
        QStringLiteral("Disconnect and revoke all"),
    };
}

} // namespace tevra
