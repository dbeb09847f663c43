#pragma once

#include <functional>

namespace tevra {

// The handle of delayed work. Dropping it does not cancel the work; cancel() does.
class ChatScheduledWork {
public:
    explicit ChatScheduledWork(std::function<void()> cancel) : cancelAction_(std::move(cancel)) {}

    // Runs the cancel action once; later calls do nothing.
    void cancel() {
        auto action = std::move(cancelAction_);
        cancelAction_ = nullptr;
        if (action)
            action();
    }

private:
    std::function<void()> cancelAction_;
};

} // namespace tevra
