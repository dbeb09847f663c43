#pragma once

#include "AccountSnapshot.h"

#include <QString>

#include <optional>

namespace tevra {

// The name this Mac is shown under: the account's device name, else the computer's own.
class MacName {
public:
    static QString current(const AccountSnapshot& snapshot);
    // The same with the computer's name given (absent: the system has none).
    static QString current(const AccountSnapshot& snapshot, const std::optional<QString>& systemName);
    // The computer's host name; absent when the system gives none.
    static std::optional<QString> systemName();

private:
    MacName() = delete;
};

} // namespace tevra
