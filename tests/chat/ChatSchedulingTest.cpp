/*
 * Runs work through the scheduler on the Qt event loop and checks the words and equality of the
 * chat errors. The scheduler tests count runs in captured locals and poll with a 2000 limit, so
 * the locals must outlive the wait. The error test builds each value through its factory and
 * compares the whole sentence, so a change of wording has to be made here too.
 */
#include "ChatHubError.h"
#include "HostLinkError.h"
#include "LiveChatScheduler.h"

#include "TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tevra;

TEST(LiveChatSchedulerTest, ZeroDelayRunsInALaterTurn) {
    LiveChatScheduler scheduler;
    int runs = 0;
    // A negative delay is accepted, and even then schedule() returns before the work runs, so runs
    // is still 0 below.
    auto work = scheduler.schedule(-1, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(test::waitUntil([&] { return runs == 1; }, 2000));
    work->cancel(); // after the work ran: nothing happens
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(LiveChatSchedulerTest, CancelledWorkNeverRunsAndReleasedWorkStillRuns) {
    LiveChatScheduler scheduler;
    int cancelled = 0;
    int released = 0;
    auto work = scheduler.schedule(0.01, [&] { ++cancelled; });
    work->cancel();
    work->cancel();
    scheduler.schedule(0.01, [&] { ++released; }); // handle dropped at once
    // The cancelled work was scheduled first with the same delay, so once the released work has
    // run, a count of 0 means something.
    EXPECT_TRUE(test::waitUntil([&] { return released == 1; }, 2000));
    EXPECT_EQ(cancelled, 0);
}

TEST(ChatHubErrorTest, SentencesAndEquality) {
    EXPECT_EQ(ChatHubError::badReply(QStringLiteral("chats")).errorDescription(),
              QStringLiteral(
                  "Tevra answered chats in a way this app does not understand. Update Tevra and try again."));
    EXPECT_EQ(ChatHubError::hostNotReady(QStringLiteral("Notes")).errorDescription(),
              QStringLiteral("Notes is not running yet. Try again in a moment."));
    EXPECT_EQ(ChatHubError::hostGone().errorDescription(), QStringLiteral("That connection was removed."));
    EXPECT_EQ(ChatHubError::unknownChat().errorDescription(),
              QStringLiteral("That chat is not on this computer."));
    EXPECT_EQ(ChatHubError::refused().errorDescription(),
              QStringLiteral("Tevra did not accept that change."));
    EXPECT_EQ(ChatHubError::hostNotReady(QStringLiteral("Notes")),
              ChatHubError::hostNotReady(QStringLiteral("Notes")));
    // The name is compared with its case.
    EXPECT_NE(ChatHubError::hostNotReady(QStringLiteral("Notes")),
              ChatHubError::hostNotReady(QStringLiteral("notes")));
    // Different kinds stay unequal even when they carry the same name.
    EXPECT_NE(ChatHubError::hostNotReady(QStringLiteral("Notes")),
              ChatHubError::badReply(QStringLiteral("Notes")));
}
