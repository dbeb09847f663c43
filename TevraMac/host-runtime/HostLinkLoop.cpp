#include "HostLinkLoop.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tevra {

struct HostLinkLoop::State {
    std::mutex mutex;
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> tasks;
    std::uint64_t sequence = 0;
    bool stopping = false;
    // While the thread waits in poll(): until when (max() for no time-out).
    bool sleeping = false;
    Clock::time_point sleepUntil = Clock::time_point::max();
    int wakeFD = -1;

    // Touched on the loop's thread only.
    std::vector<int> watched;
    Ready ready;
    std::function<bool()> spinWanted;
    std::chrono::microseconds spinFor{0};

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFD, &one, sizeof one);
    }

    bool enqueue(Clock::time_point due, Task task) {
        bool wakeUp = false;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return false;
            tasks.emplace(std::make_pair(due, sequence++), std::move(task));
            // Only a sleeping thread that would wake too late needs the syscall.
            wakeUp = sleeping && due < sleepUntil;
            if (wakeUp)
                sleepUntil = due;
        }
        if (wakeUp)
            wake();
        return true;
    }

    ~State() {
        if (wakeFD >= 0)
            ::close(wakeFD);
    }
};

HostLinkLoop::HostLinkLoop(std::string label) : state_(std::make_shared<State>()) {
    state_->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFD < 0)
        throw std::runtime_error("eventfd failed");
    worker_ = std::thread([state = state_] { run(state); });
    workerId_ = worker_.get_id();
    if (!label.empty())
        pthread_setname_np(worker_.native_handle(), label.substr(0, 15).c_str());
}

HostLinkLoop::~HostLinkLoop() {
    shutdown();
}

void HostLinkLoop::async(Task task) {
    if (task)
        state_->enqueue(Clock::now(), std::move(task));
}

void HostLinkLoop::asyncAt(Clock::time_point due, Task task) {
    if (task)
        state_->enqueue(due, std::move(task));
}

bool HostLinkLoop::sync(const Task& task) {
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

bool HostLinkLoop::isCurrent() const {
    return std::this_thread::get_id() == workerId_;
}

void HostLinkLoop::shutdown() {
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake();
    dropped.clear(); // outside the lock: a dropped task's captures may do work when freed
    if (worker_.joinable()) {
        if (isCurrent())
            worker_.detach();
        else
            worker_.join();
    }
}

void HostLinkLoop::setReady(Ready ready) {
    sync([&] { state_->ready = std::move(ready); });
}

void HostLinkLoop::setSpin(std::function<bool()> wanted, std::chrono::microseconds upTo) {
    sync([&] {
        state_->spinWanted = std::move(wanted);
        state_->spinFor = upTo;
    });
}

void HostLinkLoop::nudge() {
    bool wakeUp = false;
    {
        std::lock_guard lock(state_->mutex);
        wakeUp = state_->sleeping;
        state_->sleeping = false; // one wake-up is enough
    }
    if (wakeUp)
        state_->wake();
}

void HostLinkLoop::watch(std::vector<int> fds) {
    state_->watched = std::move(fds);
}

void HostLinkLoop::run(const std::shared_ptr<State>& state) {
    std::vector<pollfd> fds;
    std::vector<Task> batch;
    for (;;) {
        // The tasks due now, run in order; what they queue waits for the next round, so
        // sockets are looked at between rounds even while tasks keep coming.
        Clock::time_point next = Clock::time_point::max();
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

        fds.clear();
        fds.push_back(pollfd{state->wakeFD, POLLIN, 0});
        for (int fd : state->watched)
            fds.push_back(pollfd{fd, POLLIN, 0});
        int timeout = -1;
        {
            std::lock_guard lock(state->mutex);
            if (state->stopping)
                return;
            if (!state->tasks.empty())
                next = state->tasks.begin()->first.first;
            const auto now = Clock::now();
            if (next <= now) {
                timeout = 0;
            } else if (next != Clock::time_point::max()) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
                timeout = static_cast<int>(std::min<long long>(wait, 24LL * 3600 * 1000));
            }
            state->sleeping = timeout != 0;
            state->sleepUntil = next;
        }
        int ready = 0;
        if (timeout != 0 && state->spinFor.count() > 0 && state->spinWanted && state->spinWanted()) {
            // A short look without sleeping first; a task queued meanwhile ends it too.
            {
                std::lock_guard lock(state->mutex);
                state->sleeping = false;
            }
            const auto until = Clock::now() + state->spinFor;
            bool taskQueued = false;
            do {
                ready = ::poll(fds.data(), fds.size(), 0);
                if (ready != 0)
                    break;
                std::lock_guard lock(state->mutex);
                taskQueued = state->stopping ||
                             (!state->tasks.empty() && state->tasks.begin()->first.first <= Clock::now());
            } while (!taskQueued && Clock::now() < until);
            if (ready == 0 && !taskQueued) {
                // Back to sleep, unless a task came in the meantime that is due before the
                // planned wake-up (it did not wake us, as we were not asleep).
                std::lock_guard lock(state->mutex);
                if (!state->tasks.empty() && state->tasks.begin()->first.first < state->sleepUntil)
                    timeout = 0;
                else
                    state->sleeping = true;
            } else {
                timeout = 0; // something is there: no waiting
            }
        }
        if (ready == 0) {
            do {
                ready = ::poll(fds.data(), fds.size(), timeout);
            } while (ready < 0 && errno == EINTR);
        }
        {
            std::lock_guard lock(state->mutex);
            state->sleeping = false;
        }
        if (ready <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] auto n = ::read(state->wakeFD, &drained, sizeof drained);
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].revents & POLLNVAL) {
                // Closed without being unwatched: stop waiting for it rather than spin.
                std::erase(state->watched, fds[i].fd);
                continue;
            }
            {
                std::lock_guard lock(state->mutex);
                if (state->stopping)
                    return;
            }
            // The handler may change what is watched; a descriptor it dropped is skipped.
            if (state->ready &&
                std::find(state->watched.begin(), state->watched.end(), fds[i].fd) != state->watched.end())
                state->ready(fds[i].fd);
        }
    }
}

} // namespace tevra
