#include "AnsweringRuntime.h"
#include "ChatHub.h"
#include "ChatList.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

using namespace tevra;
using tevra::test::AnsweringRuntime;

namespace {

// Time moves only when the test says so; due work runs then.
class SteppedClock : public ChatScheduling {
public:
    QDateTime now() const override { return at_; }
    std::shared_ptr<ChatScheduledWork> schedule(double seconds, std::function<void()> work) override {
        const int id = next_++;
        due_.insert({id, {at_.addMSecs(qint64(seconds * 1000)), std::move(work)}});
        return std::make_shared<ChatScheduledWork>([this, id] { due_.erase(id); });
    }
    void advance(int seconds) {
        at_ = at_.addSecs(seconds);
        for (auto it = due_.begin(); it != due_.end();) {
            if (it->second.first <= at_) {
                auto work = std::move(it->second.second);
                it = due_.erase(it);
                work();
            } else {
                ++it;
            }
        }
    }

private:
    QDateTime at_ = QDateTime::fromMSecsSinceEpoch(1'700'000'070'000, Qt::UTC); // 30 s into a minute
    int next_ = 0;
    std::map<int, std::pair<QDateTime, std::function<void()>>> due_;
};

} // namespace

TEST(ChatListMinuteTest, EveryMinuteTheRowsGetTheNewMinute) {
    auto clock = std::make_shared<SteppedClock>();
    ChatHub hub(clock);
    auto runtime = std::make_shared<AnsweringRuntime>();
    const double aMomentAgo = double(clock->now().toMSecsSinceEpoch() - 40'000);
    runtime->reply =
        QJsonObject{{"storeId", "s"},
                    {"workspace", QJsonObject{}},
                    {"chats", QJsonArray{QJsonObject{{"sessionId", "a"}, {"lastMessageAt", aMomentAgo}}}}};
    hub.attachHost("/w/App", "/w/App", true, runtime);
    hub.hostEvent("/w/App", RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    ChatList list(&hub, ChatFilter::all(), false, ChatList::Actions{});
    ASSERT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(list.now(), QDateTime::fromMSecsSinceEpoch(1'700'000'040'000, Qt::UTC))
        << "the start of the minute";
    EXPECT_EQ(list.model()->row(0).view.timeLabel(), QStringLiteral("now"));

    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    clock->advance(20);
    EXPECT_EQ(changed.size(), 0) << "nothing before the minute is over";
    clock->advance(15);
    ASSERT_EQ(changed.size(), 1) << "one redraw of every row";
    EXPECT_EQ(list.model()->row(0).view.now, QDateTime::fromMSecsSinceEpoch(1'700'000'100'000, Qt::UTC));
    EXPECT_NE(list.model()->row(0).view.timeLabel(), QStringLiteral("now"));
    clock->advance(60);
    EXPECT_EQ(changed.size(), 2) << "and again a minute later";
}
