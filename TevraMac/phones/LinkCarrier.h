#pragma once

#include "AppError.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace tevra {

// How many phones the account service reached with an invitation payload, or why it could not.
struct LinkCarrierResult {
    qint64 count = 0;
    std::optional<AppError> error;

    static LinkCarrierResult reached(qint64 count) { return LinkCarrierResult{count, std::nullopt}; }
    static LinkCarrierResult failed(AppError error) { return LinkCarrierResult{0, std::move(error)}; }
};

// Delivers an invitation payload ("workspaceName", "expiresAt", "invites") through the
// account service; `done` runs once, on any thread.
using LinkCarrier =
    std::function<void(const QJsonObject& payload, std::function<void(LinkCarrierResult)> done)>;

} // namespace tevra
