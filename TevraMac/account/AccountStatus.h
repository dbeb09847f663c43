#pragma once

#include <QString>

#include <optional>

namespace tevra {

// Where this Mac stands with the account.
enum class AccountStatus {
    unknown,     // nothing heard yet
    unsupported, // the host answered, but not with an account object
    loggedOut,
    linking, // a login by QR code is under way
    loggedIn,
    loggingOut,
};

// The status a host's word names, compared after lower-casing and dropping "_" and "-":
// "loggedin" and "linked", "linking", "loggingout", "loggedout". Any other word, and no
// word, names none: a reply that says nothing clear must not read as a logout, which would
// wipe this Mac's chats.
std::optional<AccountStatus> accountStatusFromWire(const std::optional<QString>& word);

// The case's name, for the log ("loggedIn").
QString accountStatusName(AccountStatus status);

} // namespace tevra
