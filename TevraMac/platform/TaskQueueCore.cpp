#include "TaskQueueCore.h"

#include <future>
#include <vector>

#include <pthread.h>

namespace tevra {

// Shared with the worker so that a queue shut down from its own task lets the worker
// finish on state that outlives the queue's object.
struct TaskQueueCore::State {
    std::mutex mutex;
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> tasks;
    std::uint64_t sequence = 0;
    bool stopping = false;
    // While the worker waits: until when. Only a task due before that needs a wake-up.
    bool waiting = false;
    Clock::time_point waitUntil = Clock::time_point::max();
    std::unique_ptr<Idle> idle;
};

TaskQueueCore::TaskQueueCore(std::string label, std::unique_ptr<Idle> idle)
    : state_(std::make_shared<State>()) {
    state_->idle = std::move(idle);
    worker_ = std::thread([state = state_] { run(state); });
    workerId_ = worker_.get_id();
    if (!label.empty()) {
        // Thread names are capped at 15 bytes on Linux.
        pthread_setname_np(worker_.native_handle(), label.substr(0, 15).c_str());
    }
}

TaskQueueCore::~TaskQueueCore() {
    shutdown();
}

bool TaskQueueCore::enqueue(Clock::time_point due, Task task) {
    bool wakeUp = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return false;
        state_->tasks.emplace(std::make_pair(due, state_->sequence++), std::move(task));
        // One wake-up per wait is enough: the worker looks at every task when it wakes. The
        // worker itself queues only from a task or from the idle wait's own handlers, and
        // looks at the tasks again after either.
        wakeUp = state_->waiting && due < state_->waitUntil && !isCurrent();
        if (wakeUp)
            state_->waiting = false;
    }
    if (wakeUp)
        state_->idle->wake();
    return true;
}

bool TaskQueueCore::sync(const Task& task) {
    if (!task)
        return true;
    if (isCurrent()) {
        task();
        return true;
    }
    // A dropped task destroys its promise, which wakes the waiter with broken_promise.
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    const bool queued = enqueue(Clock::now(), [&task, promise] {
        task();
        promise->set_value();
    });
    promise.reset();
    if (!queued)
        return false;
    try {
        future.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool TaskQueueCore::stopping() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopping;
}

void TaskQueueCore::shutdown() {
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->idle->wake();
    dropped.clear(); // outside the lock: a dropped task's captures may do work when freed
    if (worker_.joinable()) {
        if (isCurrent())
            worker_.detach();
        else
            worker_.join();
    }
}

void TaskQueueCore::run(const std::shared_ptr<State>& state) {
    std::vector<Task> batch;
    for (;;) {
        // The tasks due now, run in order; what they queue waits for the next round, so the
        // idle wait looks at its sockets between rounds even while tasks keep coming.
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return;
            const auto now = Clock::now();
            while (!state->tasks.empty() && state->tasks.begin()->first.first <= now) {
                batch.push_back(std::move(state->tasks.begin()->second));
                state->tasks.erase(state->tasks.begin());
            }
        }
        for (Task& task : batch) {
            task();
            task = nullptr; // release captures before the next task runs
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return;
        }
        batch.clear();

        Clock::time_point until = Clock::time_point::max();
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return;
            if (!state->tasks.empty())
                until = state->tasks.begin()->first.first;
            state->waiting = until > Clock::now();
            state->waitUntil = until;
        }
        state->idle->wait(until);
        std::lock_guard lock(state->mutex);
        state->waiting = false;
    }
}

} // namespace tevra
