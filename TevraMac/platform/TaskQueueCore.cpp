#include "TaskQueueCore.h"

#include <atomic>
#include <deque>
#include <future>
#include <vector>

#include <pthread.h>

namespace tevra {

// Shared with the worker so that a queue shut down from its own task lets the worker
// finish on state that outlives the queue's object.
struct TaskQueueCore::State {
    using Key = std::pair<Clock::time_point, std::uint64_t>;
    std::mutex mutex;
    // Delayed tasks by due time and order of queueing.
    std::map<Key, Task> tasks;
    // Tasks due when queued, stamped under the mutex, so their keys only grow: a queue of
    // them keeps the same order as the map would, without a node per task.
    std::deque<std::pair<Key, Task>> ready;
    std::uint64_t sequence = 0;
    bool stopping = false;
    // Mirrors `stopping` for the worker's look between two tasks.
    std::atomic<bool> stopped{false};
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
        wakeUp = needsWakeUp(due);
    }
    if (wakeUp)
        state_->idle->wake();
    return true;
}

bool TaskQueueCore::enqueue(Task task) {
    bool wakeUp = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return false;
        const Clock::time_point due = Clock::now();
        state_->ready.emplace_back(std::make_pair(due, state_->sequence++), std::move(task));
        wakeUp = needsWakeUp(due);
    }
    if (wakeUp)
        state_->idle->wake();
    return true;
}

bool TaskQueueCore::needsWakeUp(Clock::time_point due) {
    // One wake-up per wait is enough: the worker looks at every task when it wakes. The
    // worker itself queues only from a task or from the idle wait's own handlers, and looks
    // at the tasks again after either.
    const bool wakeUp = state_->waiting && due < state_->waitUntil && !isCurrent();
    if (wakeUp)
        state_->waiting = false;
    return wakeUp;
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
    const bool queued = enqueue([&task, promise] {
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
    std::map<State::Key, Task> dropped;
    std::deque<std::pair<State::Key, Task>> droppedReady;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->stopped.store(true, std::memory_order_release);
        dropped.swap(state_->tasks);
        droppedReady.swap(state_->ready);
    }
    state_->idle->wake();
    // Outside the lock: a dropped task's captures may do work when freed.
    dropped.clear();
    droppedReady.clear();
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
            state->waiting = false;
            if (state->stopping)
                return;
            const auto now = Clock::now();
            auto& ready = state->ready;
            auto& tasks = state->tasks;
            for (;;) {
                const bool delayedDue = !tasks.empty() && tasks.begin()->first.first <= now;
                // Both are in key order: the smaller front goes first.
                if (!ready.empty() && (!delayedDue || ready.front().first < tasks.begin()->first)) {
                    batch.push_back(std::move(ready.front().second));
                    ready.pop_front();
                } else if (delayedDue) {
                    batch.push_back(std::move(tasks.begin()->second));
                    tasks.erase(tasks.begin());
                } else {
                    break;
                }
            }
        }
        for (Task& task : batch) {
            task();
            task = nullptr; // release captures before the next task runs
            if (state->stopped.load(std::memory_order_acquire))
                return;
        }
        batch.clear();

        Clock::time_point until = Clock::time_point::max();
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return;
            if (!state->ready.empty())
                until = state->ready.front().first.first;
            else if (!state->tasks.empty())
                until = state->tasks.begin()->first.first;
            state->waiting = until > Clock::now();
            state->waitUntil = until;
        }
        state->idle->wait(until);
    }
}

} // namespace tevra
