#include "SerialQueue.h"

#include <future>

#include <pthread.h>

namespace tevra {

using Clock = std::chrono::steady_clock;

// Shared with the worker so that a queue shut down from its own task can let the worker
// finish on state that outlives the SerialQueue object.
struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> tasks;
    std::uint64_t sequence = 0;
    bool stopping = false;

    bool enqueue(Clock::time_point due, Task task) {
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
            tasks.emplace(std::make_pair(due, sequence++), std::move(task));
        }
        wake.notify_one();
        return true;
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    worker_ = std::thread([state = state_] { run(state); });
    workerId_ = worker_.get_id();
    if (!label_.empty()) {
        // Thread names are capped at 15 bytes on Linux.
        pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
    }
}

SerialQueue::~SerialQueue() {
    shutdown();
}

void SerialQueue::async(Task task) {
    if (task)
        state_->enqueue(Clock::now(), std::move(task));
}

void SerialQueue::asyncAfter(double seconds, Task task) {
    if (!task)
        return;
    if (!(seconds > 0))
        seconds = 0;
    const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    state_->enqueue(Clock::now() + delay, std::move(task));
}

bool SerialQueue::sync(const Task& task) {
    if (!task)
        return true;
    if (isCurrent()) {
        task();
        return true;
    }
    // A dropped task destroys its promise, which wakes the waiter with broken_promise.
    auto promise = std::make_shared<std::promise<void>>();
    auto future = promise->get_future();
    const bool queued = state_->enqueue(Clock::now(), [&task, promise] {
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

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == workerId_;
}

void SerialQueue::shutdown() {
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    dropped.clear(); // outside the lock: a dropped task's captures may do work when freed
    if (worker_.joinable()) {
        if (isCurrent())
            worker_.detach();
        else
            worker_.join();
    }
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->stopping)
            return;
        if (state->tasks.empty()) {
            state->wake.wait(lock);
            continue;
        }
        auto first = state->tasks.begin();
        const auto due = first->first.first;
        if (due > Clock::now()) {
            state->wake.wait_until(lock, due);
            continue;
        }
        Task task = std::move(first->second);
        state->tasks.erase(first);
        lock.unlock();
        task();
        task = nullptr; // release captures outside the lock
        lock.lock();
    }
}

} // namespace tevra
