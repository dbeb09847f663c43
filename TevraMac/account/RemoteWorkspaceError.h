#pragma once

#include "AppError.h"

#include <QString>

namespace tevra {

// The errors of a remote workspace runtime.
class RemoteWorkspaceError {
public:
    enum class Kind { unsupported = 0 };

    // A command that runs only on the computer that serves the project; the payload is its
    // short name.
    static RemoteWorkspaceError unsupported(QString command) {
        return RemoteWorkspaceError(Kind::unsupported, std::move(command));
    }

    Kind kind() const { return kind_; }
    const QString& payload() const { return payload_; }
    // "That is done on the computer the project runs on."
    QString errorDescription() const;
    // AppError{"RemoteWorkspaceError", code = the Kind's value, detail = payload, description}.
    AppError toAppError() const;

    bool operator==(const RemoteWorkspaceError&) const = default;

private:
    RemoteWorkspaceError(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    QString payload_;
};

} // namespace tevra
