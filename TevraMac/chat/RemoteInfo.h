#pragma once

#include <QString>

#include <optional>

namespace tevra {

// The state of a remote workspace of the account.
struct RemoteInfo {
    std::optional<QString> hostKind;
    QString status;
    std::optional<QString> error;
    std::optional<QString> failure;
    bool checking = false;

    bool operator==(const RemoteInfo&) const = default;
};

} // namespace tevra
