#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tevra {

// The invitations one host is to issue, and who delivers each of them.
struct InvitationTask {
    // The host that issues the invitations (and will accept the phones).
    QString target;
    // Phone ids, ascending.
    QStringList devices;
    // Phone id to the host that delivers its invitation, or accountCarrier() for the account.
    QMap<QString, QString> carriers;

    friend bool operator==(const InvitationTask&, const InvitationTask&) = default;

    // The carrier that stands for the account service rather than a folder host.
    static QString accountCarrier() { return QStringLiteral("tevra:account"); }
};

} // namespace tevra
