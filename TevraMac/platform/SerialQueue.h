#pragma once

#include "TaskQueueCore.h"

#include <functional>
#include <string>
#include <type_traits>

namespace tevra {

// One worker thread running tasks one at a time in the order they were queued.
// Delayed tasks run at or after their time; tasks due at the same time keep their order.
// Destroying the queue lets the running task finish and drops everything still pending.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string label = {});
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(Task task);
    void asyncAfter(double seconds, Task task);

    // Runs the task on the queue and waits for it. Called from the queue itself it runs
    // inline, so nested sync calls cannot deadlock. Returns false when the queue was shut
    // down before the task could run (the task then never runs).
    bool sync(const Task& task);

    // sync() for a task with a result; a default value when the task did not run.
    template <typename F> auto syncResult(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>, "use sync() for tasks without a result");
        R result{};
        sync([&] { result = f(); });
        return result;
    }

    // True when called from this queue's worker thread.
    bool isCurrent() const { return core_.isCurrent(); }

    // Stops the worker: the running task finishes, pending tasks are dropped. Idempotent.
    // Safe to call from one of the queue's own tasks.
    void shutdown();

    const std::string& label() const { return label_; }

private:
    std::string label_;
    TaskQueueCore core_;
};

} // namespace tevra
