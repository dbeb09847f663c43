/*
 * Runs one thread that polls up to two sockets plus an eventfd and passes readiness to a callback.
 * Each round copies the descriptors under the mutex, polls unlocked, hands over the result and
 * sleeps until the token given with it is destroyed. Changing the descriptors or stopping updates
 * the shared state and writes the eventfd, which ends a poll in progress. The phase tells a
 * stopping caller when no poll can still be using its descriptors.
 */
#include "HostLinkPoller.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tevra {

struct HostLinkPoller::State {
    enum class Phase { Polling, Handing, Waiting, Stopped };

    std::mutex mutex;
    std::condition_variable changed;
    int wakeFD = -1;
    int listenFD = -1;
    int connectionFD = -1;
    bool stopping = false;
    bool workOutstanding = false;
    // Starts as Waiting, so a stop() that comes before the thread's first round returns at once;
    // that round then sees stopping and never polls.
    Phase phase = Phase::Waiting;

    void wake() const {
        const std::uint64_t one = 1;
        // The eventfd adds up its writes, so several wakes before the next read end in a single
        // wake-up, and one sent between polls is still pending at the next.
        [[maybe_unused]] auto n = ::write(wakeFD, &one, sizeof one);
    }

    ~State() {
        if (wakeFD >= 0)
            ::close(wakeFD);
    }
};

namespace {

// Released by the read queue when the handed-over work is done or dropped.
struct WorkDone {
    explicit WorkDone(std::function<void()> r) : release(std::move(r)) {}
    ~WorkDone() { release(); }
    WorkDone(const WorkDone&) = delete;
    WorkDone& operator=(const WorkDone&) = delete;
    std::function<void()> release;
};

} // namespace

HostLinkPoller::HostLinkPoller(Post post) : state_(std::make_shared<State>()) {
    state_->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFD < 0)
        throw std::runtime_error("eventfd failed");
    // The thread holds its own reference to the state and never touches the poller object.
    thread_ = std::thread([state = state_, post = std::move(post)] { run(state, post); });
}

HostLinkPoller::~HostLinkPoller() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

void HostLinkPoller::watch(int listenFD, int connectionFD) {
    {
        std::lock_guard lock(state_->mutex);
        state_->listenFD = listenFD;
        state_->connectionFD = connectionFD;
    }
    state_->wake();
}

void HostLinkPoller::stop() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake();
    state_->changed.notify_all();
    // Waiting is enough to return: the thread polls again only after checking stopping under this
    // mutex. Requiring Stopped would make a caller that holds the done token wait for itself.
    state_->changed.wait(lock, [this] {
        return state_->phase == State::Phase::Waiting || state_->phase == State::Phase::Stopped;
    });
}

void HostLinkPoller::run(const std::shared_ptr<State>& state, const Post& post) {
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = pollfd{state->wakeFD, POLLIN, 0};
        const int listenFD = state->listenFD;
        const int connectionFD = state->connectionFD;
        // Slots shift when a descriptor is absent: with listenFD -1 and connectionFD 7, the
        // connection gets slot 1 and count is 2.
        int listenSlot = -1;
        int connectionSlot = -1;
        if (listenFD >= 0) {
            listenSlot = static_cast<int>(count);
            fds[count++] = pollfd{listenFD, POLLIN, 0};
        }
        if (connectionFD >= 0) {
            connectionSlot = static_cast<int>(count);
            fds[count++] = pollfd{connectionFD, POLLIN, 0};
        }
        state->phase = State::Phase::Polling;
        lock.unlock();
        const int ready = ::poll(fds, count, -1);
        // Saved before locking, which may overwrite errno.
        const int pollError = ready < 0 ? errno : 0;
        lock.lock();
        if (state->stopping)
            break;
        if (ready < 0) {
            if (pollError == EINTR) {
                continue;
            }
            break;
        }
        // Left undrained, the eventfd would stay readable and each later poll would return at
        // once.
        if (fds[0].revents & POLLIN) {
            std::uint64_t drained = 0;
            [[maybe_unused]] auto n = ::read(state->wakeFD, &drained, sizeof drained);
        }
        const short readable = POLLIN | POLLHUP | POLLERR;
        const bool listenReady = listenSlot >= 0 && (fds[listenSlot].revents & readable);
        const bool connectionReady = connectionSlot >= 0 && (fds[connectionSlot].revents & readable);
        const bool invalid = (listenSlot >= 0 && (fds[listenSlot].revents & POLLNVAL)) ||
                             (connectionSlot >= 0 && (fds[connectionSlot].revents & POLLNVAL));
        if (invalid)
            break; // a descriptor closed under us: polling it again would spin
        if (!listenReady && !connectionReady)
            continue;
        state->phase = State::Phase::Handing;
        // Set before post, because the read queue may finish and release the token before post
        // returns.
        state->workOutstanding = true;
        lock.unlock();
        // A token kept for long must not keep the state and its eventfd alive.
        std::weak_ptr<State> weakState = state;
        auto done = std::make_shared<WorkDone>([weakState] {
            if (auto s = weakState.lock()) {
                {
                    std::lock_guard guard(s->mutex);
                    s->workOutstanding = false;
                }
                s->changed.notify_all();
            }
        });
        // The token is moved away, so this thread keeps no reference that would hold up its
        // release.
        post(listenReady, connectionReady, std::move(done));
        lock.lock();
        state->phase = State::Phase::Waiting;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return !state->workOutstanding || state->stopping; });
    }
    state->phase = State::Phase::Stopped;
    state->changed.notify_all();
}

} // namespace tevra
