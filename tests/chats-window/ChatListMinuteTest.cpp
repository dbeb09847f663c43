/*
 * Drives a chat list of one row with a hand-moved clock and checks when its labels change. The hub
 * gets its chat from a scripted runtime, the list reads the clock through the hub, and its time is
 * the clock cut down to the whole minute. That is why the redraw comes at the minute's edge and
 * not a minute after the list was made.
 */
#include "ChatHub.h"
#include "ChatList.h"
#include "ManualScheduler.h"
#include "ModelCheck.h"
#include "ScriptedRuntime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::ManualScheduler;
using tevra::test::ScriptedRuntime;

TEST(ChatListMinuteTest, EveryMinuteTheRowsGetTheNewMinute) {
    // 30 s into a minute.
    auto clock =
        std::make_shared<ManualScheduler>(QDateTime::fromMSecsSinceEpoch(1'700'000'070'000, Qt::UTC));
    ChatHub hub(nullptr, clock);
    auto runtime = std::make_shared<ScriptedRuntime>();
    // The message is from second 030 of this clock, ten seconds before the minute the list starts
    // with (040), so its label begins as "now".
    const double aMomentAgo = double(clock->now().toMSecsSinceEpoch() - 40'000);
    runtime->answerEveryCall = CallResult::success(
        QJsonObject{{"storeId", "s"},
                    {"workspace", QJsonObject{}},
                    {"chats", QJsonArray{QJsonObject{{"sessionId", "a"}, {"lastMessageAt", aMomentAgo}}}}});
    hub.attachHost("/w/App", "/w/App", true, runtime);
    hub.hostEvent("/w/App", RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    ChatList list(&hub, ChatFilter::all(), false, ChatList::Actions{});
    const tevra::test::ModelCheck check(list.model());
    ASSERT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.now(), QDateTime::fromMSecsSinceEpoch(1'700'000'040'000, Qt::UTC))
        << "the start of the minute";
    EXPECT_EQ(list.model()->row(0).view.timeLabel(), QStringLiteral("now"));

    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    // The clock goes from 070 to 090, short of the edge at 100; the 15 seconds after it reach 105
    // and cross it, which leaves the message 70 seconds old by the list's time.
    clock->advance(20);
    EXPECT_EQ(changed.size(), 0) << "nothing before the minute is over";
    clock->advance(15);
    ASSERT_EQ(changed.size(), 1) << "one redraw of every row";
    EXPECT_EQ(list.model()->row(0).view.now, QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC));
    EXPECT_NE(list.model()->row(0).view.timeLabel(), QStringLiteral("now"));
    clock->advance(60);
    EXPECT_EQ(changed.size(), 2) << "and again a minute later";
}
