#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace tevra {

// The readers of the hosts' invitation replies. Every number is checked before it is used:
// a time must be a finite date, a count is clamped into 64 bits before it is truncated.
class InvitationReplies {
public:
    // The requested lifetime of an invitation, and the one assumed when a host names none.
    static constexpr double kLifetimeMs = 86'400'000.0;

    // What "tevra.desktop.createInvitations" answered.
    struct Created {
        // Phone id to the invitation the host issued; members that are not text are dropped.
        QMap<QString, QString> invites;
        // End of the invitations, ms since 1970: "expiresAt", else now plus a day.
        double expiresAt = 0;
        // "workspaceName" when it is text (also an empty one).
        std::optional<QString> workspaceName;
    };

    // Absent when the reply is not an object.
    static std::optional<Created> created(const std::optional<QJsonValue>& reply, double nowMs);

    // How many phones a carrier reached: "sent" clamped to 64 bits and truncated toward
    // zero; 0 when it is missing or not a number, NaN included.
    static qint64 sentCount(const QJsonObject& reply);

    // A wire number as a whole count: NaN gives 0, values past the 64-bit range give its ends.
    static qint64 clampedCount(double value);

    // A time in ms since 1970 that a date can hold (finite, within ±8.64e15), else absent.
    static std::optional<double> validTime(std::optional<double> ms);

private:
    InvitationReplies() = delete;
};

} // namespace tevra
