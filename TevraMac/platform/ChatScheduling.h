#pragma once

#include "ChatScheduledWork.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace tevra {

// Main-thread work after a delay, and the clock that goes with it.
class ChatScheduling {
public:
    virtual ~ChatScheduling() = default;
    // The present time as this scheduler sees it.
    virtual QDateTime now() const = 0;
    // Runs `work` once on the main thread after `seconds`, in a later turn, unless cancelled.
    virtual std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) = 0;

    double nowMs() const { return double(now().toMSecsSinceEpoch()); }
};

} // namespace tevra
