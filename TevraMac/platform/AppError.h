#pragma once

#include <QString>

namespace tevra {

// An error as it travels between layers: which enumeration and case it came from, its
// payload text, and its user text. Each area's typed error converts into one.
struct AppError {
    QString domain;      // "HostLinkError", "SupervisorError", "ChatHubError", ...
    int code = 0;        // the case within that enumeration
    QString detail;      // the case's payload, when it has one
    QString description; // user text (the localized description)

    bool is(const QString& d, int c) const { return domain == d && code == c; }
    bool operator==(const AppError&) const = default;
};

} // namespace tevra
