/*
 * Tests the fleet that keeps one host runtime per extra folder, keyed by the folder's path. Most
 * tests drive it through a fixture whose factory hands out scripted runtimes: the test calls sync,
 * restart or remove, raises runtime events by hand, and then checks the member states and the
 * recorded callbacks. Stops and restarts that the fleet defers land in a queue that moves only
 * when the test runs a job. The last test swaps the scripted runtimes for real supervisors and
 * checks process ids instead.
 */
#include "HostFleet.h"
#include "RuntimeSupervisor.h"
#include "ScriptedRuntime.h"
#include "StandInHost.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>

using namespace tevra;
using namespace tevra::test;

namespace {

class HostFleetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders have to exist on disk, since a launch checks for its folder and turns the
        // slot to failed when it is gone.
        for (const char* name : {"a", "b", "c"})
            QDir().mkpath(dir(name));
        // Every report is kept as a full member list, so the size of changes counts the reports
        // and its last entry is the newest picture of the fleet.
        fleet.onChange = [this](const QList<HostFleet::Member>& m) { changes.append(m); };
        fleet.onEvent = [this](const QString& id, const RuntimeEvent& e) { events.append({id, e.method}); };
        fleet.onDesktopEvent = [this](const QString& id, const QJsonObject& e) {
            desktop.append({id, e.value("type").toString()});
        };
    }
    QString dir(const char* name) const { return root.path() + "/" + name; }
    NativeSettings settings(const QStringList& extra) const {
        NativeSettings s;
        s.workspacePath = root.path();
        s.extraFolders = extra;
        return s;
    }
    // The cast is unchecked; it holds because the fixture's factory makes nothing but
    // ScriptedRuntime objects.
    std::shared_ptr<ScriptedRuntime> fake(const QString& id) {
        return std::static_pointer_cast<ScriptedRuntime>(fleet.runtime(id));
    }
    QList<RuntimeState::Kind> states() const {
        QList<RuntimeState::Kind> kinds;
        for (const auto& m : fleet.members())
            kinds.append(m.state.kind);
        return kinds;
    }

    QTemporaryDir root;
    // A test can look at the fleet between the moment a job is queued and the moment it runs, and
    // isEmpty() proves that nothing was deferred.
    QList<std::function<void()>> work; // runs when the test says so
    HostFleet fleet{[](const NativeSettings& s, bool localServer) {
                        EXPECT_FALSE(localServer);
                        // Records what the fleet asks of it; every call succeeds at once.
                        auto runtime = std::make_shared<ScriptedRuntime>(s);
                        runtime->answerEveryCall = CallResult::success();
                        return runtime;
                    },
                    [this](std::function<void()> job) { work.append(std::move(job)); }};
    QList<QList<HostFleet::Member>> changes;
    QList<QPair<QString, QString>> events;
    QList<QPair<QString, QString>> desktop;
};

} // namespace

TEST_F(HostFleetTest, FoldersAreNormalisedDistinctAndNeverTheMainFolder) {
    QDir().mkpath(root.path() + "/main");
    ASSERT_EQ(::symlink(QFile::encodeName(root.path() + "/main").constData(),
                        QFile::encodeName(root.path() + "/alias").constData()),
              0);
    NativeSettings s;
    s.workspacePath = root.path() + "/main/";
    // Seven entries shrink to three: the padded one with a trailing slash equals a, the empty one
    // is dropped, "main" and its symlink "alias" are both the main folder, and b/../b resolves to
    // b.
    s.extraFolders = {dir("a"),
                      " " + dir("a") + "/ ",
                      "",
                      root.path() + "/main",
                      root.path() + "/alias",
                      dir("b") + "/../b",
                      dir("c")};
    EXPECT_EQ(HostFleet::folders(s), (QStringList{dir("a"), dir("b"), dir("c")}));
}

TEST_F(HostFleetTest, PerFolderSettingsCarryTheSharedFieldsOnly) {
    // The base gets an extra folder and the set-up flag so that the empty list and the false flag
    // expected below differ from what a plain copy would give.
    NativeSettings base = settings({dir("a")});
    base.relayEnabled = true;
    base.relayURL = "wss://r";
    base.relayToken = "t";
    base.cliPaths = {{"claude", "/usr/bin/claude"}};
    base.defaultFolderSetUp = true;
    const NativeSettings s = HostFleet::slotSettings(dir("a"), base);
    EXPECT_EQ(s.workspacePath, dir("a"));
    EXPECT_TRUE(s.relayEnabled);
    EXPECT_EQ(s.relayURL, "wss://r");
    EXPECT_EQ(s.relayToken, "t");
    EXPECT_EQ(s.cliPaths, base.cliPaths);
    EXPECT_TRUE(s.extraFolders.isEmpty());
    EXPECT_FALSE(s.defaultFolderSetUp);
}

TEST_F(HostFleetTest, SyncLaunchesReportsOnceAndLeavesRunningSlotsAlone) {
    // With false as the second argument the slots are made but not launched, hence stopped and
    // zero starts.
    fleet.sync(settings({dir("a"), dir("b")}), false);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(states(),
              (QList<RuntimeState::Kind>{RuntimeState::Kind::stopped, RuntimeState::Kind::stopped}));
    EXPECT_EQ(fake(dir("a"))->starts, 0);

    fleet.sync(settings({dir("a"), dir("b")}), false);
    EXPECT_EQ(changes.size(), 2) << "an unchanged sync still reports once";

    fleet.sync(settings({dir("a"), dir("b")}), true);
    EXPECT_EQ(changes.size(), 3) << "its own launches are not reported one by one";
    EXPECT_EQ(states(),
              (QList<RuntimeState::Kind>{RuntimeState::Kind::starting, RuntimeState::Kind::starting}));
    fake(dir("a"))->raise({"runtime.ready", {}});
    ASSERT_TRUE(waitUntil([&] { return fleet.members()[0].state.isReady(); }));
    // The message is a number, not text, so the state falls back to "The host stopped."
    fake(dir("b"))->raise({"runtime.error", {{"message", 3}}});
    ASSERT_TRUE(waitUntil([&] { return fleet.members()[1].state.isFailed(); }));
    EXPECT_EQ(fleet.members()[1].state.message, "The host stopped.");

    fleet.sync(settings({dir("a"), dir("b")}), true);
    EXPECT_EQ(fake(dir("a"))->starts, 1) << "a ready slot is left alone";
    EXPECT_EQ(fake(dir("b"))->starts, 2) << "a failed slot is launched again";
    // Relaunching a failed slot from sync goes straight to start and queues no job, unlike
    // restart().
    EXPECT_TRUE(work.isEmpty());
}

TEST_F(HostFleetTest, ChangedSettingsAreAppliedAndARunningSlotRestarted) {
    fleet.sync(settings({dir("a")}), true);
    fake(dir("a"))->raise({"runtime.ready", {}});
    ASSERT_TRUE(waitUntil([&] { return fleet.members()[0].state.isReady(); }));
    NativeSettings changed = settings({dir("a")});
    changed.relayEnabled = true;
    // No launch is asked for here, yet the slot restarts, because it was running when its settings
    // changed.
    fleet.sync(changed, false);
    auto a = fake(dir("a"));
    EXPECT_EQ(a->applies, 1);
    EXPECT_TRUE(a->settings.relayEnabled);
    // The slot already counts as starting while the job that stops and starts the runtime still
    // waits in the queue.
    EXPECT_TRUE(fleet.members()[0].state.isStarting());
    ASSERT_EQ(work.size(), 1);
    // Set before the job runs, so that the start inside it fails and its message ends up in the
    // slot's state.
    a->startError = AppError{"SupervisorError", 0, {}, "Bundled Node is missing at /x"};
    work.takeFirst()();
    EXPECT_EQ(a->stops, 1);
    ASSERT_TRUE(waitUntil([&] { return fleet.members()[0].state.isFailed(); }));
    EXPECT_EQ(fleet.members()[0].state.message, "Bundled Node is missing at /x");
}

TEST_F(HostFleetTest, RetiredAndRemovedSlotsStopAndTheirEventsAreIgnored) {
    fleet.sync(settings({dir("a"), dir("b"), dir("c")}), true);
    // Held here because the fleet lets go of both slots below, and the test still needs their
    // counters and must raise events on them afterwards.
    auto b = fake(dir("b"));
    auto c = fake(dir("c"));
    fleet.sync(settings({dir("a"), dir("c")}), false);
    EXPECT_FALSE(b->wired());
    // A slot retired by sync is stopped through the queue, while remove() further down stops its
    // runtime before it returns.
    ASSERT_EQ(work.size(), 1);
    work.takeFirst()();
    EXPECT_EQ(b->stops, 1);
    b->raise({"runtime.ready", {}});
    b->desktop({{"type", "chat_message"}});

    fleet.remove(dir("c"));
    EXPECT_EQ(c->stops, 1) << "removal stops on the calling thread";
    EXPECT_FALSE(c->wired());
    fleet.remove("/no/such/slot");

    fake(dir("a"))->desktop({{"type", "chats_changed"}});
    ASSERT_TRUE(waitUntil([&] { return !desktop.isEmpty(); }));
    // The condition can't come true, so this simply waits, giving a late event from b time to show
    // up before the lists are compared.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(desktop, (QList<QPair<QString, QString>>{{dir("a"), "chats_changed"}}));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(fleet.members().size(), 1);
}

TEST_F(HostFleetTest, MissingFolderFailsWithoutStartingAndRestartRelaunches) {
    fleet.sync(settings({dir("a")}), false);
    QDir(dir("a")).removeRecursively();
    fleet.restart(dir("a")); // stopped: launched, which checks the folder
    // The whole state is compared, so the wording with the folder's path is part of what is
    // checked.
    EXPECT_EQ(fleet.members()[0].state,
              RuntimeState::failed("The folder " + dir("a") + " is not there any more."));
    EXPECT_EQ(fake(dir("a"))->starts, 0);

    fleet.restart(dir("a")); // failed: restarted through the work, without the folder check
    ASSERT_EQ(work.size(), 1);
    work.takeFirst()();
    EXPECT_EQ(fake(dir("a"))->starts, 1);
    EXPECT_TRUE(fleet.members()[0].state.isStarting());
}

TEST_F(HostFleetTest, EventThatKeepsTheStateIsPassedOnWithoutAChange) {
    fleet.sync(settings({dir("a")}), true);
    fake(dir("a"))->raise({"runtime.ready", {}});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    const int changesAfterReady = changes.size();
    fake(dir("a"))->raise({"runtime.ready", {}});
    // Three events arrive in total, but the slot was ready after the first, so the change count
    // must stay where it was.
    fake(dir("a"))->raise({"host.state", {}});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(changes.size(), changesAfterReady);
}

TEST_F(HostFleetTest, PollAsksReadySlotsOnlyAndDetachAllEmptiesTheFleet) {
    fleet.sync(settings({dir("a"), dir("b")}), true);
    fake(dir("a"))->raise({"runtime.ready", {}});
    ASSERT_TRUE(waitUntil([&] { return fleet.members()[0].state.isReady(); }));
    fleet.startPolling(0.02);
    auto a = fake(dir("a"));
    auto b = fake(dir("b"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard g(a->mutex);
        return a->requests.size() >= 2;
    }));
    {
        // b was never made ready and is still starting; by now a has been asked twice, so a poll
        // that included b would have shown.
        std::lock_guard g(b->mutex);
        EXPECT_TRUE(b->requests.isEmpty());
    }
    EXPECT_EQ(a->requests.first(), "state");

    // Ownership passes to the caller: the runtimes come back unwired but not stopped, and stopping
    // them is the caller's job, as the live test below does.
    const auto runtimes = fleet.detachAll();
    EXPECT_EQ(runtimes.size(), 2);
    EXPECT_FALSE(a->wired());
    EXPECT_EQ(a->stops, 0);
    EXPECT_TRUE(changes.last().isEmpty());
    EXPECT_FALSE(fleet.isPolling());
    EXPECT_TRUE(fleet.detachAll().isEmpty());
}

// Three real stand-in hosts; dropping one folder from the settings stops exactly that one.
TEST(HostFleetLive, ThreeFoldersThreeHostsAndRemovalStopsOne) {
    StandInPlace place;
    // Keeps the runtimes reachable after the fleet drops them, in the order they were made; the
    // pids indexes below rely on that being the folder order.
    QList<std::shared_ptr<RuntimeSupervisor>> made;
    {
        HostFleet fleet([&](const NativeSettings& s, bool localServer) {
            auto runtime =
                std::make_shared<RuntimeSupervisor>(place.profile, s, localServer, nullptr, false,
                                                    RuntimeSupervisor::Options{standInLayout(), {}, {}});
            made.append(runtime);
            return runtime;
        });
        QList<QString> logs;
        fleet.onLog = [&](const QString& id, const QString& line) { logs.append(id + ": " + line); };
        NativeSettings settings;
        QStringList folders;
        for (const char* name : {"one", "two", "three"}) {
            folders.append(place.root.path() + "/" + name);
            QDir().mkpath(folders.last());
        }
        settings.extraFolders = folders;
        fleet.sync(settings, true);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto members = fleet.members();
                return std::all_of(members.begin(), members.end(),
                                   [](const auto& m) { return m.state.isReady(); });
            },
            15000));
        QList<qint64> pids;
        for (const auto& runtime : made)
            pids.append(runtime->hostProcessId().value_or(-1));
        // A set drops duplicates, so three entries mean that no two runtimes share a process id.
        EXPECT_EQ(QSet<qint64>(pids.begin(), pids.end()).size(), 3);
        EXPECT_TRUE(logs.contains(folders[1] + ": Starting Tevra host for " + folders[1]));

        settings.extraFolders = {folders[0], folders[2]};
        fleet.sync(settings, true);
        // The stop may still be under way when sync returns, so the end of the second host is
        // waited for; the other two are checked only after that.
        ASSERT_TRUE(waitUntil([&] { return !processAlive(pids[1]); }, 10000));
        EXPECT_TRUE(processAlive(pids[0]));
        EXPECT_TRUE(processAlive(pids[2]));
        EXPECT_EQ(fleet.members().size(), 2);

        // stop() must not return before the process is gone, as the checks after the loop don't
        // wait.
        for (const auto& runtime : fleet.detachAll())
            runtime->stop();
        EXPECT_FALSE(processAlive(pids[0]));
        EXPECT_FALSE(processAlive(pids[2]));
    }
    made.clear();
}
