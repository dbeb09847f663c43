#pragma once

#include "AppError.h"

#include <QString>

namespace tevra {

// The error of host-link traffic and host commands. Header-only, so that header-only
// callers (RuntimeCall.h) need no library for it.
class HostLinkError {
public:
    enum class Kind {
        Socket = 0,       // the listener could not be made; payload: what failed
        Remote = 1,       // the host answered with an error; payload: its message
        NotConnected = 2, // no authenticated link, or it shut down while waiting
        Timeout = 3,      // no response within the request's time-out
    };

    static HostLinkError socket(QString text) { return HostLinkError(Kind::Socket, std::move(text)); }
    static HostLinkError remote(QString text) { return HostLinkError(Kind::Remote, std::move(text)); }
    static HostLinkError notConnected() { return HostLinkError(Kind::NotConnected, {}); }
    static HostLinkError timeout() { return HostLinkError(Kind::Timeout, {}); }

    Kind kind() const { return kind_; }
    // The payload of socket and remote; empty for the other cases.
    const QString& text() const { return text_; }
    // User text.
    QString description() const {
        switch (kind_) {
        case Kind::NotConnected:
            return QStringLiteral(
                "Tevra is not running. Restart its services in Settings → Advanced and try again.");
        case Kind::Timeout:
            return QStringLiteral("The request timed out. Check the connection and try again.");
        case Kind::Socket:
        case Kind::Remote:
            break;
        }
        return text_;
    }
    // AppError{"HostLinkError", code = the Kind's value, detail = payload, description}.
    AppError toAppError() const {
        return AppError{QStringLiteral("HostLinkError"), static_cast<int>(kind_), text_, description()};
    }

    // Same case and, for socket and remote, the same text.
    bool operator==(const HostLinkError&) const = default;

private:
    HostLinkError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};

} // namespace tevra
