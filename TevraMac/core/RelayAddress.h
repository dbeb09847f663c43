#pragma once

#include <QString>

#include <optional>

namespace tevra {

// Checks a custom relay endpoint (already trimmed) before it is stored; the problem is
// worded as a sentence that names its real cause.
class RelayAddress {
public:
    // Longer than any endpoint a relay has; the hosts get it in their environment.
    static constexpr qsizetype kMaxLength = 2048;

    // Nothing for a usable "ws"/"wss" URL with a host, or for an empty text (Tevra's relay).
    static std::optional<QString> problem(const QString& endpoint);

private:
    RelayAddress() = delete;
};

} // namespace tevra
