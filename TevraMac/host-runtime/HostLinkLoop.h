#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tevra {

// The read queue of a host link: one thread that runs tasks one at a time in the order they
// were queued (delayed tasks at or after their time, like SerialQueue) and, between tasks,
// waits for its sockets to become readable. Reading on the thread that runs the link's work
// saves a hand-over per message, and descriptors are only ever closed between two waits.
class HostLinkLoop {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    // Called on the loop for each watched descriptor that is readable (or at its end).
    using Ready = std::function<void(int fd)>;

    explicit HostLinkLoop(std::string label = {});
    // Stops the thread; what is still queued is dropped.
    ~HostLinkLoop();

    HostLinkLoop(const HostLinkLoop&) = delete;
    HostLinkLoop& operator=(const HostLinkLoop&) = delete;

    void async(Task task);
    // Runs the task at `due` or later. A task due after the loop's next planned wake-up
    // does not wake it.
    void asyncAt(Clock::time_point due, Task task);
    // Runs the task on the loop and waits for it; inline when called from the loop. False
    // when the loop was shut down before the task could run.
    bool sync(const Task& task);
    bool isCurrent() const;
    // Stops the loop: a running task finishes, queued ones are dropped. Idempotent; safe
    // from the loop's own tasks.
    void shutdown();

    // What to do with a readable descriptor; set once, before the first watch().
    void setReady(Ready ready);
    // While `wanted` holds (an answer is due), the loop looks at its sockets without
    // sleeping for up to `upTo` before it waits, so a quick answer costs no wake-up. Set once.
    void setSpin(std::function<bool()> wanted, std::chrono::microseconds upTo);
    // Wakes the loop when it sleeps, so that it looks again whether to spin; from any thread.
    void nudge();
    // On the loop only: the descriptors to wait for from now on.
    void watch(std::vector<int> fds);

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread worker_;
    std::thread::id workerId_;
};

} // namespace tevra
