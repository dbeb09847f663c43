/*
 * Checks the hub against a host process that answers by itself, so requests, replies and change
 * events take their full path through the supervisor. Each test starts the supervisor, waits until
 * the host is ready and its first chat list is loaded, and then uses standin.chats commands to
 * seed chats, add messages, remove chats or script a reply. Changes arrive asynchronously, so a
 * check must follow a waitUntil() for the state it reads.
 */
#include "ChatHub.h"
#include "ChatHubError.h"
#include "StandInHub.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The real supervisor running the stand-in host, wired to a hub the way the app model does.
class ChatHubEndToEndTest : public ::testing::Test {
protected:
    // Goes to the host directly and not through a ChatHub method, so tests can change or query the
    // host behind the hub's back.
    CallResult command(const QString& name, const QJsonArray& args) {
        return stand.command(folder, name, args);
    }

    // Asks the host which calls it has seen and keeps those with the given name. A failed query
    // also gives an empty list, so callers wait for entries to appear or for the count to grow.
    QList<QJsonObject> received(const QString& name) {
        QList<QJsonObject> out;
        const CallResult r = command(QStringLiteral("standin.chats.received"), {});
        if (r.value) {
            for (const QJsonValue& v : r.value->toArray()) {
                if (v.toObject().value(QStringLiteral("command")).toString() == name)
                    out.append(v.toObject());
            }
        }
        return out;
    }

    std::optional<ChatSummary> listed(const QString& sessionId) const {
        return hub->summary(ChatKey{hostId, sessionId});
    }

    // Must stay the first member: the references below point into it and are bound in the order of
    // declaration.
    StandInHub stand;
    StandInFolder& folder = stand.attach(true);
    StandInPlace& place = folder.place;
    std::shared_ptr<RuntimeSupervisor>& supervisor = folder.supervisor;
    std::unique_ptr<ChatHub>& hub = stand.hub;
    const QString hostId = folder.id;
};

} // namespace

TEST_F(ChatHubEndToEndTest, ListSelectPageBackLiveMessageAndDraft) {
    // start() yields something only when it fails, so false is the good result.
    ASSERT_FALSE(supervisor->start());
    // Waiting for the first list as well makes sure that a chat seeded afterwards has to arrive
    // through a change event and not with the initial load.
    ASSERT_TRUE(
        waitUntil([&] { return hub->isReady(hostId) && hub->connection(hostId)->chatsLoaded; }, 20000));

    ASSERT_TRUE(
        command(QStringLiteral("standin.chats.seed"), {QStringLiteral("s1"), 70, QStringLiteral("Seeded")})
            .ok());
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("s1")).has_value(); }, 10000))
        << "chats_changed did not bring the new chat into the list";
    EXPECT_EQ(listed(QStringLiteral("s1"))->displayTitle(), QStringLiteral("Seeded"));
    EXPECT_EQ(listed(QStringLiteral("s1"))->messageCount, 70);

    const ChatKey key{hostId, QStringLiteral("s1")};
    hub->select(key);
    ASSERT_TRUE(waitUntil([&] { return hub->thread() && !hub->thread()->loading; }, 10000));
    ASSERT_FALSE(hub->thread()->error) << hub->thread()->error->toStdString();
    EXPECT_EQ(hub->thread()->messages().size(), 60);
    EXPECT_TRUE(hub->thread()->hasMore);
    // The 70 seeded messages are m0 to m69. The first page holds the newest 60, so it begins at 70
    // - 60 = m10.
    EXPECT_EQ(hub->thread()->messages().first().id, QStringLiteral("m10"));

    hub->loadEarlier();
    // Relies on loadEarlier() setting the flag before it returns; otherwise this wait would end at
    // once. The second page brings the remaining ten, m0 to m9.
    ASSERT_TRUE(waitUntil([&] { return !hub->thread()->loadingEarlier; }, 10000));
    EXPECT_EQ(hub->thread()->messages().size(), 70);
    EXPECT_EQ(hub->thread()->messages().first().id, QStringLiteral("m0"));
    EXPECT_FALSE(hub->thread()->hasMore);

    ASSERT_TRUE(
        command(QStringLiteral("standin.chats.say"), {QStringLiteral("s1"), QStringLiteral("From the host")})
            .ok());
    ASSERT_TRUE(waitUntil(
        [&] { return hub->thread()->messages().last().text == QStringLiteral("From the host"); }, 10000));
    EXPECT_EQ(hub->thread()->messages().size(), 71);
    // The thread and the list entry are separate state, so the preview gets a wait of its own.
    EXPECT_TRUE(
        waitUntil([&] { return listed(QStringLiteral("s1"))->preview == QStringLiteral("From the host"); }));
    EXPECT_EQ(hub->totalUnread(), 0) << "the shown chat counts nothing";

    hub->userTyped(QStringLiteral("a draft for the phone"));
    ASSERT_TRUE(
        waitUntil([&] { return !received(QStringLiteral("tevra.desktop.setDraft")).isEmpty(); }, 10000));
    const auto drafts = received(QStringLiteral("tevra.desktop.setDraft"));
    // One edit leads to one call, which carries the session id and the whole text.
    ASSERT_EQ(drafts.size(), 1);
    EXPECT_EQ(drafts[0].value(QStringLiteral("args")).toArray(),
              (QJsonArray{QStringLiteral("s1"), QStringLiteral("a draft for the phone")}));
}

TEST_F(ChatHubEndToEndTest, AFailedListKeepsTheChatsAndShowsTheHostsError) {
    ASSERT_FALSE(supervisor->start());
    ASSERT_TRUE(
        waitUntil([&] { return hub->isReady(hostId) && hub->connection(hostId)->chatsLoaded; }, 20000));
    ASSERT_TRUE(command(QStringLiteral("standin.chats.seed"), {QStringLiteral("s1"), 1, QString()}).ok());
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("s1")).has_value(); }, 10000));

    // A script replaces the reply to one call only: further down, a refresh without a new script
    // gets the real list again.
    ASSERT_TRUE(
        command(QStringLiteral("standin.chats.script"),
                {QStringLiteral("tevra.desktop.chats"), QJsonObject{{"error", "The store is locked."}}})
            .ok());
    hub->refreshChats(hostId);
    ASSERT_TRUE(waitUntil([&] { return hub->connection(hostId)->loadError.has_value(); }, 10000));
    EXPECT_EQ(hub->connection(hostId)->loadError, QStringLiteral("The store is locked."));
    EXPECT_TRUE(listed(QStringLiteral("s1")));

    // This call succeeds, but its reply has no "chats" field. That must not be read as a host with
    // no chats.
    ASSERT_TRUE(command(QStringLiteral("standin.chats.script"),
                        {QStringLiteral("tevra.desktop.chats"), QJsonObject{{"reply", QJsonObject{}}}})
                    .ok());
    hub->refreshChats(hostId);
    // Waits only for the old text to go, and leaves open what takes its place.
    ASSERT_TRUE(waitUntil(
        [&] { return hub->connection(hostId)->loadError != QStringLiteral("The store is locked."); }, 10000));
    EXPECT_TRUE(listed(QStringLiteral("s1"))) << "a reply without chats must not empty the list";

    // Chats of which not one reads, under the host's own store id: not understood either.
    hub->refreshChats(hostId);
    // The error has to be cleared first, or the later wait for an error would be met by the old
    // one.
    ASSERT_TRUE(waitUntil([&] { return !hub->connection(hostId)->loadError; }, 10000));
    const CallResult real = command(QStringLiteral("tevra.desktop.chats"), {});
    ASSERT_TRUE(real.value && real.value->isObject());
    // The scripted reply reuses the host's real store id, so a change of store cannot be what
    // decides the outcome.
    const QString storeId = real.value->toObject().value(QStringLiteral("storeId")).toString();
    ASSERT_FALSE(storeId.isEmpty());
    // Neither entry can be read: the object has "id" where "sessionId" is needed, and 7 is not an
    // object at all.
    ASSERT_TRUE(
        command(QStringLiteral("standin.chats.script"),
                {QStringLiteral("tevra.desktop.chats"),
                 QJsonObject{{"reply", QJsonObject{{"storeId", storeId},
                                                   {"chats", QJsonArray{QJsonObject{{"id", "s1"}}, 7}}}}}})
            .ok());
    hub->refreshChats(hostId);
    ASSERT_TRUE(waitUntil([&] { return hub->connection(hostId)->loadError.has_value(); }, 10000));
    EXPECT_EQ(hub->connection(hostId)->loadError,
              ChatHubError::badReply(QStringLiteral("chats")).errorDescription());
    EXPECT_TRUE(listed(QStringLiteral("s1"))) << "unreadable chats must not empty the list";
}

TEST_F(ChatHubEndToEndTest, ListChangesMergeInPlaceInActivityOrder) {
    ASSERT_FALSE(supervisor->start());
    ASSERT_TRUE(
        waitUntil([&] { return hub->isReady(hostId) && hub->connection(hostId)->chatsLoaded; }, 20000));
    for (const char* id : {"s1", "s2", "s3"}) {
        ASSERT_TRUE(
            command(QStringLiteral("standin.chats.seed"), {QString::fromLatin1(id), 2, QString()}).ok());
        // Each chat must be listed before the next is seeded, so all three are known before the
        // order is read.
        ASSERT_TRUE(waitUntil([&] { return listed(QString::fromLatin1(id)).has_value(); }, 10000));
    }
    auto order = [&] {
        QStringList ids;
        const auto c = hub->connection(hostId);
        for (const ChatSummary& s : c->chats)
            ids << s.sessionId;
        return ids;
    };
    // The oldest chat gets an answer: it moves to the top, live and after the host's list.
    const QString oldest = order().last();
    // Counted before the message is sent, so the wait below can only be met by a list request that
    // came after it.
    const qsizetype lists = received(QStringLiteral("tevra.desktop.chats")).size();
    ASSERT_TRUE(command(QStringLiteral("standin.chats.say"), {oldest, QStringLiteral("Back on top")}).ok());
    ASSERT_TRUE(waitUntil([&] { return listed(oldest)->preview == QStringLiteral("Back on top"); }, 10000));
    EXPECT_EQ(order().first(), oldest);
    // The host answers in order: once it has seen the list asked for again, that list has
    // been merged by the time a later answer arrives.
    ASSERT_TRUE(
        waitUntil([&] { return received(QStringLiteral("tevra.desktop.chats")).size() > lists; }, 10000));
    // The received() call that ended the wait is itself the later answer, so this check sees the
    // order after the merge and not just the live update.
    EXPECT_EQ(order().first(), oldest);
    EXPECT_EQ(listed(oldest)->preview, QStringLiteral("Back on top"));

    // A chat deleted on another device leaves the list; the others keep their order.
    const QStringList before = order();
    // Removes the middle chat, so the one behind it moves from position 2 to 1.
    ASSERT_TRUE(command(QStringLiteral("standin.chats.remove"), {before[1]}).ok());
    ASSERT_TRUE(waitUntil([&] { return !listed(before[1]).has_value(); }, 10000));
    EXPECT_EQ(order(), (QStringList{before[0], before[2]}));
    const auto c = hub->connection(hostId);
    // Looks up each remaining chat by its key. A lookup still using the positions from before the
    // removal would return the wrong chat or run past the end.
    for (const ChatSummary& s : c->chats)
        EXPECT_EQ(hub->summary(ChatKey{hostId, s.sessionId})->sessionId, s.sessionId);
}
