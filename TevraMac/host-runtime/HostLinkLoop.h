#pragma once

#include "TaskQueueCore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tevra {

// The read queue of a host link: a serial queue (the same core as SerialQueue) whose thread,
// between tasks, sleeps in epoll over its sockets, so an answer wakes it at once and no
// thread spins for it. Reading on the thread that runs the link's work saves a hand-over per
// message, and descriptors are only ever closed between two waits. The thread asks the
// scheduler for short slices, so that on a busy machine an answer gets it onto a CPU at once.
// Several owners may share one loop (the links a supervisor makes one after another on its
// own queue, so that what they read is handled where it was asked for): each watches its own
// descriptors with its own handler, keyed by an owner of its choosing.
class HostLinkLoop {
public:
    using Task = TaskQueueCore::Task;
    using Clock = TaskQueueCore::Clock;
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
    // Runs the task after `seconds` (none when not positive; far-off ones are capped).
    void asyncAfter(double seconds, Task task);
    // Runs the task on the loop and waits for it; inline when called from the loop. False
    // when the loop was shut down before the task could run.
    bool sync(const Task& task);
    bool isCurrent() const { return core_.isCurrent(); }
    // Stops the loop: a running task finishes, queued ones are dropped. Idempotent; safe
    // from the loop's own tasks.
    void shutdown();

    // What to do with a readable descriptor of `owner`; set before its first watch().
    void setReady(const void* owner, Ready ready);
    // The descriptors `owner` waits for from now on. A descriptor closed since the last call
    // may come back under the same number, for this owner or another: it is watched afresh.
    // `edge`, when it is one of them, is reported when data arrives rather than while any is
    // left: its handler reads until a read comes back short, or makes sure it reads again
    // later. That spares the wait a second look at a socket that was just read empty.
    void watch(const void* owner, std::vector<int> fds, int edge = -1);
    // Drops `owner`'s descriptors and handler.
    void forget(const void* owner);
    // The same for the loop's sole owner.
    void setReady(Ready ready) { setReady(nullptr, std::move(ready)); }
    void watch(std::vector<int> fds, int edge = -1) { watch(nullptr, std::move(fds), edge); }
    // From any thread: the loop stops or resumes waiting for `fd` without being woken, while
    // another thread reads it. A paused descriptor stays paused across watch() until resumed;
    // resuming one that is readable wakes the loop at once.
    void pause(int fd);
    void resume(int fd);

private:
    class EpollIdle;

    // Owned by core_ (whose thread may outlive this object when shut down from a task).
    EpollIdle* idle_;
    TaskQueueCore core_;
};

} // namespace tevra
