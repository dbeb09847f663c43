#pragma once

#include "ChatScheduling.h"

namespace tevra {

// The system clock and Qt timers on the main thread.
class LiveChatScheduler : public ChatScheduling {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override;
};

} // namespace tevra
