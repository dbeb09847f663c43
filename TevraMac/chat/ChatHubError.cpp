/*
 * Turns a chat hub error into the sentence shown to the user, and packs that sentence with the
 * kind's number and payload into an AppError for code that handles errors of any source.
 */
#include "ChatHubError.h"

namespace tevra {

QString ChatHubError::errorDescription() const {
    switch (kind_) {
    case Kind::hostNotReady:
        return payload_ + QStringLiteral(" is not running yet. Try again in a moment.");
    case Kind::badReply:
        return QStringLiteral("Tevra answered ") + payload_ +
               QStringLiteral(" in a way this app does not understand. Update Tevra and try again.");
    case Kind::hostGone:
        return QStringLiteral("That connection was removed.");
    case Kind::unknownChat:
        return QStringLiteral("That chat is not on this computer.");
    // Leaves the switch for the sentence below, which also gives the function a return value for
    // any other kind.
    case Kind::refused:
        break;
    }
    return QStringLiteral("Tevra did not accept that change.");
}

AppError ChatHubError::toAppError() const {
    return AppError{QStringLiteral("ChatHubError"), static_cast<int>(kind_), payload_, errorDescription()};
}

} // namespace tevra
