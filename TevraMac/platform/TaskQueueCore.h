#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace tevra {

// The core of a serial queue: one worker thread that runs tasks one at a time in the order
// they were queued, delayed tasks at or after their time (those due at the same time in
// their order), and sleeps in between in a way its owner chooses (a condition variable, a
// poll over sockets). SerialQueue and the host link's read loop are both made of it.
class TaskQueueCore {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // How the worker waits between rounds of tasks. Both run only while the core lives.
    class Idle {
    public:
        virtual ~Idle() = default;
        // On the worker: waits until `until` (max() for no time-out) or a wake(), whichever
        // comes first; `until` in the past means only a look at whatever it waits for. What
        // it runs of its own is followed by a return: tasks that queues need no wake-up.
        virtual void wait(Clock::time_point until) = 0;
        // From any thread: ends the worker's current or next wait().
        virtual void wake() = 0;
    };

    // Starts the worker thread, named after `label` where there is one.
    TaskQueueCore(std::string label, std::unique_ptr<Idle> idle);
    // Stops the worker like shutdown().
    ~TaskQueueCore();

    TaskQueueCore(const TaskQueueCore&) = delete;
    TaskQueueCore& operator=(const TaskQueueCore&) = delete;

    // False when the queue is shut down (the task is dropped).
    bool enqueue(Clock::time_point due, Task task);
    // The same for a task due now: it runs after every task queued before it that is due by
    // then, and needs no place among the delayed ones.
    bool enqueue(Task task);
    // Runs the task on the worker and waits for it; inline when called from the worker, so
    // nested calls cannot deadlock. False when the queue shut down before it could run.
    bool sync(const Task& task);
    bool isCurrent() const { return std::this_thread::get_id() == workerId_; }
    // The running task finishes, pending ones are dropped. Idempotent; safe from a task.
    void shutdown();
    // True once shutdown() began; a long job of the worker can end early on it.
    bool stopping() const;

private:
    struct State;
    // With the state's mutex held: whether a task due at `due` must wake the worker.
    bool needsWakeUp(Clock::time_point due);
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
    std::thread::id workerId_;
};

} // namespace tevra
