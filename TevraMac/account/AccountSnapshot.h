#pragma once

#include "AccountProfile.h"
#include "AccountStatus.h"
#include "LinkQR.h"
#include "LinkedPhone.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace tevra {

// The account as the host reports it at one moment.
struct AccountSnapshot {
    AccountStatus status = AccountStatus::unknown;
    std::optional<LinkQR> qr;
    std::optional<QString> linkingWith;
    std::optional<AccountProfile> profile;
    QList<LinkedPhone> phones;
    QString deviceId;
    QString deviceName;
    std::optional<QString> error; // never empty when present

    // What one reply said, and whether its status word was one this app knows.
    struct Reading;

    // A host reply read loosely. Nothing (or anything but an object) reads as `unsupported`.
    // An object whose status word is missing or unknown keeps `previous`.
    static Reading read(const std::optional<QJsonValue>& reply, AccountStatus previous);
    static AccountSnapshot fromReply(const std::optional<QJsonValue>& reply, AccountStatus previous);

    // Milliseconds since 1970, as a number or a text that is exactly one; absent unless above 0.
    static std::optional<QDateTime> date(const std::optional<QJsonValue>& value);

    bool operator==(const AccountSnapshot&) const = default;
};

struct AccountSnapshot::Reading {
    AccountSnapshot snapshot;
    // True when the reply was an object without a status word this app knows, so the
    // snapshot carries the previous status.
    bool statusKept = false;
    // The word that was not understood; absent when the reply had none.
    std::optional<QString> unknownWord;
};

} // namespace tevra
