#include "HostLinkLoop.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using tevra::HostLinkLoop;
using tevra::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The CPU time the calling thread has used so far.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The CPU time the loop's thread uses over `ms` milliseconds.
std::chrono::nanoseconds loopCpuTimeOver(HostLinkLoop& loop, int ms) {
    std::chrono::nanoseconds before{}, after{};
    loop.sync([&] { before = threadCpuTime(); });
    QThread::msleep(ms);
    loop.sync([&] { after = threadCpuTime(); });
    return after - before;
}

// Socket pairs whose first ends the loop watches; a byte written to the second end makes
// the first readable. Each ready call takes the byte and is counted per descriptor.
struct Watched {
    std::mutex mutex;
    std::map<int, int> ready;
    std::atomic<bool> offLoop{false};

    void attach(HostLinkLoop& loop) {
        loop.setReady([this, &loop](int fd) {
            if (!loop.isCurrent())
                offLoop = true;
            char byte;
            while (::recv(fd, &byte, 1, MSG_DONTWAIT) == 1) {
            }
            std::lock_guard lock(mutex);
            ++ready[fd];
        });
    }
    int count(int fd) {
        std::lock_guard lock(mutex);
        return ready[fd];
    }
};

std::array<int, 2> socketPair() {
    std::array<int, 2> pair{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
    return pair;
}

void poke(int fd) {
    EXPECT_EQ(::send(fd, "x", 1, MSG_NOSIGNAL), 1);
}

TEST(HostLinkLoopTest, PausedDescriptorsWaitAndReusedNumbersAreWatchedAfresh) {
    HostLinkLoop loop("loop-test");
    Watched watched;
    watched.attach(loop);
    const auto a = socketPair();
    auto b = socketPair();
    loop.watch({a[0], b[0]});

    poke(a[1]);
    ASSERT_TRUE(waitUntil([&] { return watched.count(a[0]) == 1; }));
    EXPECT_FALSE(watched.offLoop.load());

    // Paused: readable, yet the loop neither reads it nor spins on it.
    loop.pause(b[0]);
    poke(b[1]);
    EXPECT_LT(loopCpuTimeOver(loop, 200), std::chrono::milliseconds(40))
        << "the loop spun on a paused descriptor";
    EXPECT_EQ(watched.count(b[0]), 0);
    // Still paused after the set is given again; resuming a readable one wakes the loop.
    loop.watch({a[0], b[0]});
    QThread::msleep(20);
    EXPECT_EQ(watched.count(b[0]), 0);
    loop.resume(b[0]);
    ASSERT_TRUE(waitUntil([&] { return watched.count(b[0]) == 1; }));

    // A descriptor closed without being dropped leaves the set by itself; a new socket with
    // its number must be watched when the set is given again.
    const int number = b[0];
    ::close(b[0]);
    ::close(b[1]);
    b = socketPair();
    ASSERT_EQ(b[0], number); // the lowest free number
    loop.watch({a[0], b[0]});
    poke(b[1]);
    EXPECT_TRUE(waitUntil([&] { return watched.count(number) == 2; }));

    // Dropped from the set: no longer read.
    loop.watch({a[0]});
    poke(b[1]);
    poke(a[1]);
    ASSERT_TRUE(waitUntil([&] { return watched.count(a[0]) == 2; }));
    QThread::msleep(20);
    EXPECT_EQ(watched.count(number), 2);

    // A paused descriptor whose other end hangs up does not make the loop spin either.
    auto c = socketPair();
    loop.watch({a[0], c[0]});
    loop.pause(c[0]);
    ::close(c[1]);
    EXPECT_LT(loopCpuTimeOver(loop, 200), std::chrono::milliseconds(40)) << "the loop spun on a hang-up";
    EXPECT_EQ(watched.count(c[0]), 0);
    loop.resume(c[0]);
    EXPECT_TRUE(waitUntil([&] { return watched.count(c[0]) >= 1; }));
    loop.watch({a[0]}); // the handler above only drains, so the ended socket stays readable

    loop.shutdown();
    for (int fd : {a[0], a[1], b[0], b[1], c[0]})
        ::close(fd);
}

// Ready calls that leave the data in place, so a descriptor stays readable.
struct Counted {
    std::mutex mutex;
    std::map<int, int> ready;
    void attach(HostLinkLoop& loop) {
        loop.setReady([this](int fd) {
            std::lock_guard lock(mutex);
            ++ready[fd];
        });
    }
    int count(int fd) {
        std::lock_guard lock(mutex);
        return ready[fd];
    }
};

TEST(HostLinkLoopTest, AnEdgeDescriptorIsReportedWhenDataArrives) {
    HostLinkLoop loop("loop-test");
    Counted counted;
    counted.attach(loop);
    const auto a = socketPair();
    const auto b = socketPair();
    // Both are watched as level descriptors first, as a connection waits for its hello.
    loop.watch({a[0], b[0]});
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return counted.count(b[0]) >= 3; }))
        << "a level descriptor is reported while readable";

    // Made the edge one while readable: once for what is there, then only for what arrives.
    loop.watch({a[0], b[0]}, b[0]);
    QThread::msleep(30);
    const int settled = counted.count(b[0]);
    EXPECT_LT(loopCpuTimeOver(loop, 200), std::chrono::milliseconds(40))
        << "the loop spun on an edge descriptor";
    EXPECT_EQ(counted.count(b[0]), settled);
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return counted.count(b[0]) == settled + 1; }));
    QThread::msleep(30);
    EXPECT_EQ(counted.count(b[0]), settled + 1);

    // Paused and resumed with data waiting: reported again at once.
    loop.pause(b[0]);
    poke(b[1]);
    QThread::msleep(30);
    EXPECT_EQ(counted.count(b[0]), settled + 1);
    loop.resume(b[0]);
    ASSERT_TRUE(waitUntil([&] { return counted.count(b[0]) == settled + 2; }));

    // The other descriptor is still a level one; and the edge one turns level when the set
    // is given without it as the edge.
    poke(a[1]);
    ASSERT_TRUE(waitUntil([&] { return counted.count(a[0]) >= 3; }));
    loop.watch({b[0]});
    const int before = counted.count(b[0]);
    EXPECT_TRUE(waitUntil([&] { return counted.count(b[0]) >= before + 3; }));

    loop.shutdown();
    for (int fd : {a[0], a[1], b[0], b[1]})
        ::close(fd);
}

// A handler of an edge descriptor reads once per report and stops at a short read. When the
// peer's last data and its end are both there before that read, the end must still be
// reported: else a host that writes a line and exits goes unnoticed.
TEST(HostLinkLoopTest, AnEdgeDescriptorsEndIsReportedWhenItCameWithTheLastData) {
    HostLinkLoop loop("loop-test");
    std::mutex mutex;
    std::map<int, std::string> read;
    std::set<int> ended;
    loop.setReady([&](int fd) {
        char chunk[64];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        std::lock_guard lock(mutex);
        if (got > 0)
            read[fd].append(chunk, static_cast<size_t>(got));
        else if (got == 0 && ended.insert(fd).second)
            loop.watch({}); // as a link does at the end: it stops watching
    });
    const auto seen = [&](int fd) {
        std::lock_guard lock(mutex);
        return std::make_pair(read[fd], ended.contains(fd));
    };
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "data and end came while paused" : "data and end in one go");
        const auto pair = socketPair();
        {
            std::lock_guard lock(mutex);
            read.clear(); // the numbers of the pass before come again
            ended.clear();
        }
        loop.watch({pair[0]}, pair[0]);
        if (paused)
            loop.pause(pair[0]);
        ASSERT_EQ(::send(pair[1], "last", 4, MSG_NOSIGNAL), 4);
        ::shutdown(pair[1], SHUT_WR);
        if (paused) {
            QThread::msleep(30);
            EXPECT_EQ(seen(pair[0]), std::make_pair(std::string(), false));
            loop.resume(pair[0]);
        }
        EXPECT_TRUE(waitUntil([&] { return seen(pair[0]).second; }, 2000));
        EXPECT_EQ(seen(pair[0]).first, "last");
        loop.sync([] {});
        ::close(pair[0]);
        ::close(pair[1]);
    }
    loop.shutdown();
}

TEST(HostLinkLoopTest, TasksDueNowAndDelayedOnesRunInTheOrderTheyFallDue) {
    using Clock = HostLinkLoop::Clock;
    HostLinkLoop loop("loop-test");
    std::promise<void> gate;
    loop.async([held = gate.get_future().share()] { held.wait(); });
    std::vector<std::string> order; // the loop's thread only
    const auto add = [&](std::string name) { return [&order, name] { order.push_back(name); }; };

    const auto t0 = Clock::now();
    loop.asyncAt(t0 + 2ms, add("delayed, due first"));
    std::this_thread::sleep_until(t0 + 5ms);
    loop.async(add("now"));
    loop.asyncAt(t0 + 3ms, add("delayed, queued later but due before now"));
    const auto dueAfter = Clock::now() + 60ms;
    loop.asyncAt(dueAfter, add("delayed, due after the second now"));
    loop.async(add("second now"));
    loop.asyncAt(Clock::now() + 1h, add("not due"));
    std::this_thread::sleep_until(dueAfter + 10ms);
    gate.set_value();
    loop.sync([] {});

    EXPECT_EQ(order,
              (std::vector<std::string>{"delayed, due first", "delayed, queued later but due before now",
                                        "now", "second now", "delayed, due after the second now"}));
    loop.shutdown();
}

TEST(HostLinkLoopTest, ATaskThatShutsTheLoopDownEndsItsRound) {
    auto loop = std::make_shared<HostLinkLoop>("loop-test");
    std::promise<void> gate;
    loop->async([held = gate.get_future().share()] { held.wait(); });
    std::atomic<bool> stopped{false};
    std::atomic<int> after{0};
    // All three are due in the same round; the two after the shut-down are dropped.
    loop->async([&] {
        loop->shutdown();
        stopped = true;
    });
    loop->async([&] { ++after; });
    loop->asyncAt(HostLinkLoop::Clock::now(), [&] { ++after; });
    std::this_thread::sleep_for(2ms);
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(after.load(), 0);
    EXPECT_FALSE(loop->sync([&] { ++after; }));
    EXPECT_EQ(after.load(), 0);
}

} // namespace
