/*
 * Drives a queue that runs its tasks one at a time on a worker thread, and checks order, delays,
 * blocking calls and shutdown. An empty sync serves as a barrier: it returns after the work queued
 * before it, so results can then be read from the test thread. It does not wait for delayed tasks
 * that are not yet due, which is why the delay tests sleep first.
 */
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tevra;
using namespace std::chrono_literals;

namespace {

// Tasks add on the worker while the test reads on its own thread, so both go through the mutex.
// get returns a copy, so no reference to the vector outlives the lock.
struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    void add(int v) {
        std::lock_guard lock(mutex);
        order.push_back(v);
    }
    std::vector<int> get() {
        std::lock_guard lock(mutex);
        return order;
    }
};

} // namespace

TEST(SerialQueue, RunsTasksInOrderOneAtATime) {
    SerialQueue queue("test");
    Recorder rec;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            // fetch_add returns the value before the addition: anything but 0 means another task
            // is still between here and the fetch_sub.
            if (running.fetch_add(1) != 0)
                overlapped = true;
            rec.add(i);
            running.fetch_sub(1);
        });
    }
    queue.sync([] {});
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i)
        expected[i] = i;
    EXPECT_EQ(rec.get(), expected);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, DelayedTasksRunLateAndInOrder) {
    SerialQueue queue;
    Recorder rec;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ranAt;
    // Queued first but due last, so running in queueing order would put 3 in front.
    queue.asyncAfter(0.15, [&] {
        ranAt = std::chrono::steady_clock::now();
        rec.add(3);
    });
    queue.asyncAfter(0.05, [&] { rec.add(1); });
    queue.asyncAfter(0.05, [&] { rec.add(2); }); // same delay: after the one queued first
    queue.async([&] { rec.add(0); });
    // Outlasts the longest delay, 150 ms. The sync after it also orders the worker's write to the
    // plain variable ranAt before the read below.
    std::this_thread::sleep_for(300ms);
    queue.sync([] {});
    EXPECT_EQ(rec.get(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(ranAt - start, 150ms);
}

// A worker asleep until a far-off task wakes for one due sooner; absurd delays neither
// overflow the clock nor hold up what comes after them.
TEST(SerialQueue, SoonerTaskWakesAWorkerSleepingUntilALaterOne) {
    SerialQueue queue;
    std::atomic<bool> farRan{false};
    queue.asyncAfter(30, [&] { farRan = true; });
    queue.asyncAfter(1e300, [&] { farRan = true; });
    // Whether this task runs is left unchecked; the delay only must not hold up later work.
    queue.asyncAfter(std::numeric_limits<double>::quiet_NaN(), [] {});
    std::this_thread::sleep_for(50ms); // the worker is asleep until the 30 s task by now
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> soonRan{false};
    queue.asyncAfter(0.01, [&] { soonRan = true; });
    queue.sync([] {});
    // The bound is wide enough for a slow machine yet far below 30 s, so a sync held up by the
    // far-off task would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    std::this_thread::sleep_for(100ms);
    queue.sync([] {});
    EXPECT_TRUE(soonRan);
    EXPECT_FALSE(farRan);
}

TEST(SerialQueue, SyncFromAnotherThreadWaitsForEarlierWork) {
    SerialQueue queue;
    std::atomic<int> value{0};
    queue.async([&] {
        std::this_thread::sleep_for(50ms);
        value = 1;
    });
    int seen = -1;
    std::thread other([&] { queue.sync([&] { seen = value.load(); }); });
    other.join();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(queue.syncResult([] { return 42; }), 42);
}

TEST(SerialQueue, NestedSyncRunsInline) {
    SerialQueue queue;
    bool inner = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // Waiting its turn here would deadlock, because the running task would wait for itself to
        // end. The inner block therefore runs at once on the same thread.
        queue.sync([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestroyingDropsPendingWorkWithoutRunningIt) {
    // The sum tells which tasks ran: each immediate one would add 7 and the delayed one 1000, so
    // 14 would mean two of the immediate ones.
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto state = std::make_shared<int>(7);
    std::weak_ptr<int> weakState = state;
    {
        SerialQueue queue;
        // Keeps the worker busy so that the tasks after it are still pending when the scope ends.
        queue.async([] { std::this_thread::sleep_for(50ms); });
        for (int i = 0; i < 10; ++i)
            queue.async([ran, state] { ran->fetch_add(*state); });
        queue.asyncAfter(10, [ran] { ran->fetch_add(1000); });
        // Gives up the test's own reference. From here only the queued closures keep the value
        // alive, so the weak pointer expires only once they are destroyed.
        state.reset();
    }
    // Dropped tasks are released with the queue, and none of them ran.
    EXPECT_EQ(ran->load(), 0);
    EXPECT_TRUE(weakState.expired());
}

TEST(SerialQueue, SyncAfterShutdownRunsNothingAndReturns) {
    SerialQueue queue;
    queue.shutdown();
    bool ran = false;
    // The result tells whether the block ran, so a caller can notice a queue that has stopped.
    EXPECT_FALSE(queue.sync([&] { ran = true; }));
    queue.async([&] { ran = true; });
    EXPECT_FALSE(ran);
    queue.shutdown(); // twice is fine
}

TEST(SerialQueue, SyncWaiterWakesWhenQueueShutsDownUnderIt) {
    auto queue = std::make_unique<SerialQueue>();
    std::atomic<bool> release{false};
    // Holds the worker so that the waiter's block stays queued. The pauses below let the waiter
    // queue up and then the shutdown begin; releasing earlier could let the block run and give 1.
    queue->async([&] {
        while (!release)
            std::this_thread::sleep_for(1ms);
    });
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = queue->sync([] {}) ? 1 : 0; });
    std::this_thread::sleep_for(30ms);
    std::thread stopper([&] { queue->shutdown(); });
    std::this_thread::sleep_for(20ms);
    release = true;
    stopper.join();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(SerialQueue, ShutdownFromItsOwnTaskIsSafe) {
    auto queue = std::make_shared<SerialQueue>();
    std::atomic<bool> done{false};
    queue->async([&] {
        // This runs on the worker itself, so shutdown cannot wait for that thread to end without
        // blocking forever.
        queue->shutdown();
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(done);
    // The task captured this pointer by reference, so it is reset only after done shows that the
    // task has finished using it.
    queue.reset();
}
