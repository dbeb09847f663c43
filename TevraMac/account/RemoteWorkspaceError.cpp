/*
 * Gives the error its fixed user-facing sentence and converts it to the shared AppError, where the
 * command name travels as the detail.
 */
#include "RemoteWorkspaceError.h"

namespace tevra {

QString RemoteWorkspaceError::errorDescription() const {
    return QStringLiteral("That is done on the computer the project runs on.");
}

AppError RemoteWorkspaceError::toAppError() const {
    return AppError{QStringLiteral("RemoteWorkspaceError"), static_cast<int>(kind_), payload_,
                    errorDescription()};
}

} // namespace tevra
