#pragma once

#include <QString>

#include <optional>

namespace tevra {

// The sign-in of one agent in progress.
struct LoginPresentation {
    QString provider; // the agent id being signed in
    std::optional<QString> url;
    std::optional<QString> userCode;
    bool needsCodeInput = false; // the user pastes a code from the browser back into the app
    QString status;
    std::optional<QString> error;

    bool operator==(const LoginPresentation&) const = default;
};

} // namespace tevra
