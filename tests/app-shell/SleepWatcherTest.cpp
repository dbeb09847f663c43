/*
 * Checks that the system's sleep signal becomes willSleep and didWake, in order and only from the
 * right sender. The test claims logind's bus name on a private connection, sends the signal with
 * true and then false, and waits for the watcher's Qt signals to arrive. The name has to be
 * registered before the watcher is made, and is given up at the end.
 */
#include "SleepWatcher.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

using namespace tevra;
using namespace tevra::test;

// logind's signal, sent by a stand-in that owns logind's name on the session bus.
TEST(SleepWatcherTest, PrepareForSleepFromLogindBecomesSleepAndWake) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/headless-session)";
    // A named connection of its own has a different unique bus name from the shared session
    // connection the watcher listens on, so the two act as separate peers.
    QDBusConnection logind =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind"));
    ASSERT_TRUE(logind.isConnected());
    // Fails if something else already owns the name; the test then skips, as it could not pass for
    // logind.
    if (!logind.registerService(QStringLiteral("org.freedesktop.login1")))
        GTEST_SKIP() << "the session bus does not let this test own logind's name";

    SleepWatcher watcher(QDBusConnection::sessionBus());
    ASSERT_TRUE(watcher.isWatching());
    QStringList seen;
    QObject::connect(&watcher, &SleepWatcher::willSleep, [&] { seen << QStringLiteral("sleep"); });
    QObject::connect(&watcher, &SleepWatcher::didWake, [&] { seen << QStringLiteral("wake"); });

    // The signal's one boolean tells the direction: true before sleeping, false after waking.
    auto prepare = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        ASSERT_TRUE(logind.send(signal));
    };
    prepare(true);
    // Delivery passes through the bus and needs the event loop, so each step is awaited before the
    // next is sent.
    EXPECT_TRUE(waitUntil([&] { return seen.size() == 1; }, 5000));
    prepare(false);
    EXPECT_TRUE(waitUntil([&] { return seen.size() == 2; }, 5000));
    EXPECT_EQ(seen, (QStringList{"sleep", "wake"}));

    // The same signal from anyone else is not logind's and is ignored.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    forged << true;
    ASSERT_TRUE(other.send(forged));
    prepare(false); // a real one after it, to know the forged one had its chance
    EXPECT_TRUE(waitUntil([&] { return seen.size() >= 3; }, 5000));
    EXPECT_EQ(seen.last(), QStringLiteral("wake"));
    // Sleep, wake, wake. Had the forged signal been accepted, a second sleep would make it four.
    EXPECT_EQ(seen.size(), 3);

    // The named connections live in a process-wide table, so leaving them and the name behind
    // would reach into later tests.
    logind.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}
