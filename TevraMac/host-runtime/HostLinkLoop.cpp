#include "HostLinkLoop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tevra {

// Waits in epoll over an eventfd (the wake-up) and the watched sockets, and hands each
// readable socket to the loop's handler before the next round of tasks. Unlike poll(), the
// set can change from another thread while the loop waits, which lets a thread that waits
// for its own answer take a socket over without waking the loop.
class HostLinkLoop::EpollIdle final : public TaskQueueCore::Idle {
public:
    EpollIdle()
        : wakeFD_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), epollFD_(::epoll_create1(EPOLL_CLOEXEC)) {
        if (wakeFD_ < 0 || epollFD_ < 0)
            throw std::runtime_error("eventfd or epoll_create1 failed");
        add(wakeFD_, kReadable);
    }
    ~EpollIdle() override {
        ::close(epollFD_);
        ::close(wakeFD_);
    }

    void wait(Clock::time_point until) override {
        int timeout = -1;
        if (until != Clock::time_point::max()) {
            const auto now = Clock::now();
            const auto wait =
                until <= now ? 0 : std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            timeout = static_cast<int>(std::min<long long>(wait, 24LL * 3600 * 1000));
        }
        std::array<epoll_event, 16> events;
        int ready = 0;
        do {
            ready = ::epoll_wait(epollFD_, events.data(), static_cast<int>(events.size()), timeout);
        } while (ready < 0 && errno == EINTR);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wakeFD_) {
                std::uint64_t drained = 0;
                [[maybe_unused]] auto n = ::read(wakeFD_, &drained, sizeof drained);
                continue;
            }
            if (stopped.load(std::memory_order_acquire))
                return;
            if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                hungUp(fd);
            // The handler may change what is watched; a descriptor dropped or paused since
            // the wait is skipped.
            if (const auto ready = readyFor(fd))
                (*ready)(fd);
        }
    }

    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFD_, &one, sizeof one);
    }

    void setReady(const void* owner, Ready ready) {
        std::lock_guard lock(mutex_);
        owners_[owner].ready = std::make_shared<const Ready>(std::move(ready));
    }

    void watch(const void* owner, std::vector<int> fds, int edge) {
        std::lock_guard lock(mutex_);
        Owner& own = owners_[owner];
        for (int fd : own.fds) {
            if (std::find(fds.begin(), fds.end(), fd) == fds.end())
                drop(fd);
        }
        // A number another owner still lists was closed there and has been given out again:
        // it is this owner's now, not paused for the old one.
        for (auto& [key, other] : owners_) {
            if (key == owner)
                continue;
            std::erase_if(other.fds, [&](int fd) {
                if (std::find(fds.begin(), fds.end(), fd) == fds.end())
                    return false;
                std::erase(paused_, fd);
                std::erase(hungUp_, fd);
                return true;
            });
            if (std::find(fds.begin(), fds.end(), other.edge) != fds.end())
                other.edge = -1;
        }
        const int formerEdge = own.edge;
        own.edge = std::find(fds.begin(), fds.end(), edge) != fds.end() ? edge : -1;
        // Added again even when already there: a closed descriptor left the set by itself,
        // and a new one may carry its number.
        for (int fd : fds) {
            // One that stays in the set keeps what it asks for unless it changes its kind.
            if (!add(fd, eventsFor(fd)) && own.edge != formerEdge && (fd == own.edge || fd == formerEdge))
                modify(fd, eventsFor(fd));
        }
        own.fds = std::move(fds);
    }

    void forget(const void* owner) {
        std::lock_guard lock(mutex_);
        const auto found = owners_.find(owner);
        if (found == owners_.end())
            return;
        for (int fd : found->second.fds)
            drop(fd);
        owners_.erase(found);
    }

    // The peer of an edge descriptor has closed its end. When its last data came with the
    // end, the handler's short read takes the data and no edge ever reports the end: from now
    // on the descriptor is reported while readable, so the end is read too.
    void hungUp(int fd) {
        std::lock_guard lock(mutex_);
        if (std::find(hungUp_.begin(), hungUp_.end(), fd) != hungUp_.end())
            return;
        for (const auto& [key, owner] : owners_) {
            if (owner.edge == fd) {
                hungUp_.push_back(fd);
                if (!isPaused(fd))
                    modify(fd, kReadable);
                return;
            }
        }
    }

    // A paused descriptor stays in the set, asking for nothing but its hang-up or error
    // (which epoll always reports), and those only once: changing what it asks for is
    // cheaper than taking it out and putting it back.
    void pause(int fd) {
        std::lock_guard lock(mutex_);
        if (isPaused(fd))
            return;
        paused_.push_back(fd);
        if (ownerOf(fd))
            modify(fd, kPaused);
    }

    void resume(int fd) {
        std::lock_guard lock(mutex_);
        if (!isPaused(fd))
            return;
        std::erase(paused_, fd);
        // Also reports it at once when data came while it was paused, edge or not.
        if (ownerOf(fd))
            modify(fd, eventsFor(fd));
    }

    std::atomic<bool> stopped{false};

private:
    static constexpr std::uint32_t kReadable = EPOLLIN;
    static constexpr std::uint32_t kEdge = EPOLLIN | EPOLLRDHUP | EPOLLET;
    static constexpr std::uint32_t kPaused = EPOLLET;

    struct Owner {
        std::vector<int> fds;
        int edge = -1;
        std::shared_ptr<const Ready> ready;
    };

    // The owner watching `fd`, if any (a number is watched by one owner at a time).
    const Owner* ownerOf(int fd) const {
        for (const auto& [key, owner] : owners_) {
            if (std::find(owner.fds.begin(), owner.fds.end(), fd) != owner.fds.end())
                return &owner;
        }
        return nullptr;
    }
    // Takes `fd` out of the set (a number is in one owner's list at a time).
    void drop(int fd) {
        ::epoll_ctl(epollFD_, EPOLL_CTL_DEL, fd, nullptr); // fails harmlessly once closed
        std::erase(paused_, fd);
        std::erase(hungUp_, fd);
    }
    std::uint32_t eventsFor(int fd) const {
        if (isPaused(fd))
            return kPaused;
        if (std::find(hungUp_.begin(), hungUp_.end(), fd) != hungUp_.end())
            return kReadable;
        for (const auto& [key, owner] : owners_) {
            if (owner.edge == fd)
                return kEdge;
        }
        return kReadable;
    }
    // False when it was there already (EEXIST), which leaves what it asks for unchanged.
    bool add(int fd, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return ::epoll_ctl(epollFD_, EPOLL_CTL_ADD, fd, &event) == 0 || errno != EEXIST;
    }
    void modify(int fd, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        ::epoll_ctl(epollFD_, EPOLL_CTL_MOD, fd, &event);
    }
    bool isPaused(int fd) const { return std::find(paused_.begin(), paused_.end(), fd) != paused_.end(); }
    // The handler for a readable `fd`; none when it is no longer watched or is paused.
    std::shared_ptr<const Ready> readyFor(int fd) {
        std::lock_guard lock(mutex_);
        const Owner* owner = ownerOf(fd);
        if (!owner || isPaused(fd))
            return nullptr;
        return owner->ready;
    }

    const int wakeFD_;
    const int epollFD_;
    std::mutex mutex_;
    std::map<const void*, Owner> owners_;
    std::vector<int> paused_;
    std::vector<int> hungUp_; // edge descriptors whose peer has closed: reported while readable
};

namespace {

// The scheduler's attributes of a thread (struct sched_attr, which glibc does not declare).
struct SchedulingAttributes {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime; // for a normal thread: the slice it asks for, in nanoseconds
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilMin;
    std::uint32_t utilMax;
};

constexpr std::uint64_t kResetOnFork = 0x01;
// The shortest slice the scheduler grants, and still far longer than the few microseconds
// the loop works per message.
constexpr std::uint64_t kShortSliceNs = 100000;

// Tells the scheduler that the calling thread runs in short bursts. On a busy machine a
// thread with the usual slice that wakes for an answer may wait behind a CPU-bound thread
// until that one's slice ends (milliseconds); a short slice lets it run at once, while its
// share of the CPU stays what it was. Kernels without custom slices ignore it; the thread's
// policy and nice value stay as they are.
void askForShortSlices() {
    SchedulingAttributes attributes{};
    if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0 ||
        attributes.policy != SCHED_OTHER)
        return;
    attributes.size = sizeof attributes;
    attributes.flags &= kResetOnFork;
    attributes.runtime = kShortSliceNs;
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

} // namespace

HostLinkLoop::HostLinkLoop(std::string label)
    : idle_(new EpollIdle), core_(std::move(label), std::unique_ptr<TaskQueueCore::Idle>(idle_)) {
    async(askForShortSlices);
}

HostLinkLoop::~HostLinkLoop() {
    shutdown();
}

void HostLinkLoop::async(Task task) {
    if (task)
        core_.enqueue(std::move(task));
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

void HostLinkLoop::asyncAfter(double seconds, Task task) {
    if (!(seconds > 0))
        seconds = 0;
    seconds = std::min(seconds, 1e9); // far-off delays must not overflow the clock
    asyncAt(Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
            std::move(task));
}

void HostLinkLoop::setReady(const void* owner, Ready ready) {
    idle_->setReady(owner, std::move(ready));
}

void HostLinkLoop::watch(const void* owner, std::vector<int> fds, int edge) {
    idle_->watch(owner, std::move(fds), edge);
}

void HostLinkLoop::forget(const void* owner) {
    idle_->forget(owner);
}

void HostLinkLoop::pause(int fd) {
    idle_->pause(fd);
}

void HostLinkLoop::resume(int fd) {
    idle_->resume(fd);
}

} // namespace tevra
