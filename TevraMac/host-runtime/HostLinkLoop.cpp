#include "HostLinkLoop.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tevra {

// Waits in poll() over an eventfd (the wake-up) and the watched sockets, and hands each
// readable socket to the loop's handler before the next round of tasks.
class HostLinkLoop::PollIdle final : public TaskQueueCore::Idle {
public:
    PollIdle() : wakeFD_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wakeFD_ < 0)
            throw std::runtime_error("eventfd failed");
    }
    ~PollIdle() override { ::close(wakeFD_); }

    void wait(Clock::time_point until) override {
        int timeout = -1;
        if (until != Clock::time_point::max()) {
            const auto now = Clock::now();
            const auto wait =
                until <= now ? 0 : std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            timeout = static_cast<int>(std::min<long long>(wait, 24LL * 3600 * 1000));
        }
        fds_.clear();
        fds_.push_back(pollfd{wakeFD_, POLLIN, 0});
        for (int fd : watched)
            fds_.push_back(pollfd{fd, POLLIN, 0});
        int ready = 0;
        do {
            ready = ::poll(fds_.data(), fds_.size(), timeout);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return;
        if (fds_[0].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] auto n = ::read(wakeFD_, &drained, sizeof drained);
        }
        for (size_t i = 1; i < fds_.size(); ++i) {
            if (!fds_[i].revents)
                continue;
            if (fds_[i].revents & POLLNVAL) {
                // Closed without being unwatched: stop waiting for it rather than spin.
                std::erase(watched, fds_[i].fd);
                continue;
            }
            if (stopped.load(std::memory_order_acquire))
                return;
            // The handler may change what is watched; a descriptor it dropped is skipped.
            if (ready_ && std::find(watched.begin(), watched.end(), fds_[i].fd) != watched.end())
                ready_(fds_[i].fd);
        }
    }

    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFD_, &one, sizeof one);
    }

    // Touched on the loop's thread only.
    std::vector<int> watched;
    Ready ready_;
    std::atomic<bool> stopped{false};

private:
    const int wakeFD_;
    std::vector<pollfd> fds_;
};

HostLinkLoop::HostLinkLoop(std::string label)
    : idle_(new PollIdle), core_(std::move(label), std::unique_ptr<TaskQueueCore::Idle>(idle_)) {}

HostLinkLoop::~HostLinkLoop() {
    shutdown();
}

void HostLinkLoop::async(Task task) {
    if (task)
        core_.enqueue(Clock::now(), std::move(task));
}

void HostLinkLoop::asyncAt(Clock::time_point due, Task task) {
    if (task)
        core_.enqueue(due, std::move(task));
}

bool HostLinkLoop::sync(const Task& task) {
    return core_.sync(task);
}

void HostLinkLoop::shutdown() {
    idle_->stopped.store(true, std::memory_order_release);
    core_.shutdown();
}

void HostLinkLoop::setReady(Ready ready) {
    sync([&] { idle_->ready_ = std::move(ready); });
}

void HostLinkLoop::watch(std::vector<int> fds) {
    idle_->watched = std::move(fds);
}

} // namespace tevra
