/*
 * Adapts a TaskQueueCore: supplies the condition-variable sleeper it idles on and turns delays in
 * seconds into due times on its clock.
 */
#include "SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tevra {

namespace {

using Clock = TaskQueueCore::Clock;

// Sleeps on a condition variable; a wake that comes before the wait is kept for it.
class ConditionIdle final : public TaskQueueCore::Idle {
public:
    void wait(Clock::time_point until) override {
        std::unique_lock lock(mutex_);
        // The largest time point means no deadline, so it gets the untimed wait.
        if (until == Clock::time_point::max())
            changed_.wait(lock, [this] { return woken_; });
        else
            changed_.wait_until(lock, until, [this] { return woken_; });
        // Cleared under the lock, so one wake ends one wait; several wakes before a wait count as
        // one.
        woken_ = false;
    }
    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        changed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
};

} // namespace

// label_ must stay declared before core_, which is constructed from it.
SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), core_(label_, std::make_unique<ConditionIdle>()) {}

SerialQueue::~SerialQueue() {
    shutdown();
}

void SerialQueue::async(Task task) {
    if (task)
        core_.enqueue(std::move(task));
}

void SerialQueue::asyncAfter(double seconds, Task task) {
    if (!task)
        return;
    // Written as a negation so NaN, which fails every comparison, becomes 0 like a negative delay;
    // std::min below would let it through.
    if (!(seconds > 0))
        seconds = 0;
    // Far-off delays must not overflow the clock.
    seconds = std::min(seconds, 1e9);
    const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    core_.enqueue(Clock::now() + delay, std::move(task));
}

bool SerialQueue::sync(const Task& task) {
    return core_.sync(task);
}

void SerialQueue::shutdown() {
    core_.shutdown();
}

} // namespace tevra
