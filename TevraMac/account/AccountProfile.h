#pragma once

#include <QJsonObject>
#include <QString>

namespace tevra {

// The logged-in account.
struct AccountProfile {
    QString accountId; // "" when not given
    QString name;      // trimmed, may be ""
    QString email;     // trimmed, may be ""

    // The name, else the e-mail address, else "Your Tevra account".
    QString displayName() const;
    // At most two upper-cased first letters of the name's (or the mailbox's) words; "T" when none.
    QString initials() const;

    static AccountProfile fromJson(const QJsonObject& json);

    bool operator==(const AccountProfile&) const = default;
};

} // namespace tevra
