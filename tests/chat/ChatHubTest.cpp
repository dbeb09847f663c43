#include "ChatHub.h"
#include "ChatHubError.h"
#include "HostLinkError.h"
#include "InvitationLedger.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

class RecordingInvitations : public InvitationWork {
public:
    void reconcile() override { steps << QStringLiteral("reconcile"); }
    void revokePending(const QString& hostId) override { steps << QStringLiteral("revoke ") + hostId; }
    void flushLinkedInvites(const QString& hostId) override { steps << QStringLiteral("flush ") + hostId; }
    void settleRevocations() override { steps << QStringLiteral("settle"); }
    void reset() override { steps << QStringLiteral("reset"); }
    QStringList steps;
};

const QString kChats = QStringLiteral("tevra.desktop.chats");
const QString kMessages = QStringLiteral("tevra.desktop.chatMessages");
const QString kDraft = QStringLiteral("tevra.desktop.setDraft");

void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QJsonObject obj(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject chat(const QString& id, double at, const QString& title = {}) {
    return QJsonObject{{QStringLiteral("sessionId"), id},
                       {QStringLiteral("lastMessageAt"), at},
                       {QStringLiteral("title"), title}};
}

QJsonObject chatsReply(const QJsonArray& chats,
                       const std::optional<QString>& storeId = QStringLiteral("store")) {
    QJsonObject reply{{QStringLiteral("chats"), chats}, {QStringLiteral("workspace"), QJsonObject{}}};
    if (storeId)
        reply.insert(QStringLiteral("storeId"), *storeId);
    return reply;
}

QJsonObject wireMessage(const QString& id, double at, const QString& role = QStringLiteral("assistant"),
                        const QString& text = QStringLiteral("hi")) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("createdAt"), at},
                       {QStringLiteral("role"), role},
                       {QStringLiteral("text"), text}};
}

QJsonObject liveMessage(const QString& session, const QJsonObject& message) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                       {QStringLiteral("sessionId"), session},
                       {QStringLiteral("message"), message}};
}

QJsonObject page(const QJsonArray& messages, bool more) {
    return QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), more}};
}

class ChatHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        scheduler = std::make_shared<ManualScheduler>();
        hub = std::make_unique<ChatHub>(nullptr, scheduler);
        runtime = std::make_shared<ScriptedRuntime>();
    }

    // A ready primary host whose first chat list has been answered.
    void attachReady(const QJsonArray& chats = {}, const QString& id = QStringLiteral("/w/App"),
                     std::shared_ptr<ScriptedRuntime> rt = nullptr) {
        if (!rt)
            rt = runtime;
        hub->attachHost(id, id, id == QStringLiteral("/w/App"), rt);
        hub->hostEvent(id, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        const auto open = rt->open(kChats);
        ASSERT_EQ(open.size(), 1);
        rt->reply(open.first(), chatsReply(chats));
        drain();
    }

    void answerChats(const QJsonObject& reply, std::shared_ptr<ScriptedRuntime> rt = nullptr) {
        if (!rt)
            rt = runtime;
        const auto open = rt->open(kChats);
        ASSERT_FALSE(open.isEmpty());
        rt->reply(open.first(), reply);
        drain();
    }

    void answerNewest(const QJsonObject& reply) {
        const auto open = runtime->open(kMessages);
        ASSERT_FALSE(open.isEmpty());
        runtime->reply(open.last(), reply);
        drain();
    }

    QStringList sessionIds(const QString& hostId = QStringLiteral("/w/App")) const {
        QStringList out;
        if (auto c = hub->connection(hostId)) {
            for (const auto& s : c->chats)
                out << s.sessionId;
        }
        return out;
    }

    const QString host = QStringLiteral("/w/App");
    std::shared_ptr<ManualScheduler> scheduler;
    std::unique_ptr<ChatHub> hub;
    std::shared_ptr<ScriptedRuntime> runtime;
};

} // namespace

TEST_F(ChatHubTest, AttachBuildsConnectionsInOrder) {
    auto extra = std::make_shared<ScriptedRuntime>();
    hub->attachHost(QStringLiteral("/w/Extra"), QStringLiteral("/w/Extra"), false, extra);
    hub->attachHost(host, host, true, runtime);
    hub->attachHost(QString(), QStringLiteral("/x"), false, extra);
    ASSERT_EQ(hub->connections().size(), 2);
    EXPECT_EQ(hub->connections()[0].id, host);
    EXPECT_EQ(hub->connections()[0].name, QStringLiteral("App"));
    EXPECT_TRUE(hub->connections()[0].hasWorkspace);
    EXPECT_FALSE(hub->connections()[0].persistent);
    EXPECT_EQ(hub->connections()[0].hostState, RuntimeState::starting());
    EXPECT_EQ(hub->primaryHostId(), host);

    // Re-attaching keeps path and name; a new primary replaces the old one.
    hub->attachHost(host, QStringLiteral("/elsewhere/Other"), true, runtime);
    EXPECT_EQ(hub->connection(host)->name, QStringLiteral("App"));
    hub->attachHost(QStringLiteral("/w/Second"), QStringLiteral("/w/Second"), true, extra);
    EXPECT_FALSE(hub->connection(host));
    EXPECT_EQ(hub->connections()[0].id, QStringLiteral("/w/Second"));

    // Turning an attached extra folder primary replaces the old primary too: one primary,
    // in front.
    hub->attachHost(QStringLiteral("/w/Third"), QStringLiteral("/w/Third"), false, extra);
    hub->attachHost(QStringLiteral("/w/Extra"), QStringLiteral("/w/Extra"), true, extra);
    ASSERT_EQ(hub->connections().size(), 2);
    EXPECT_EQ(hub->connections()[0].id, QStringLiteral("/w/Extra"));
    EXPECT_TRUE(hub->connections()[0].isPrimary);
    EXPECT_EQ(hub->connections()[1].id, QStringLiteral("/w/Third"));
    EXPECT_FALSE(hub->connections()[1].isPrimary);
    EXPECT_FALSE(hub->connection(QStringLiteral("/w/Second")));
    EXPECT_EQ(hub->primaryHostId(), QStringLiteral("/w/Extra"));

    // Named by the last path component, as a file path reads it.
    hub->attachHost(QStringLiteral("/w/Trail/"), QStringLiteral("/w/Trail/"), false, extra);
    hub->attachHost(QStringLiteral("/"), QStringLiteral("/"), false, extra);
    EXPECT_EQ(hub->connection(QStringLiteral("/w/Trail/"))->name, QStringLiteral("Trail"));
    EXPECT_EQ(hub->connection(QStringLiteral("/"))->name, QStringLiteral("/"));
}

TEST_F(ChatHubTest, CallToDetachedHostFailsWithHostGone) {
    std::optional<CallResult> result;
    hub->call(QStringLiteral("/nope"), kChats, {}, 30, [&](CallResult r) { result = r; });
    drain();
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->error);
    EXPECT_EQ(result->error->description, QStringLiteral("That connection was removed."));

    hub->attachHost(host, host, true, runtime);
    std::optional<CallResult> nil;
    hub->call(host, QStringLiteral("x"), {}, 5, [&](CallResult r) { nil = r; });
    runtime->reply(0, QJsonValue(QJsonValue::Null));
    drain();
    ASSERT_TRUE(nil);
    EXPECT_TRUE(nil->ok());
    EXPECT_FALSE(nil->value);
}

TEST_F(ChatHubTest, ReadyHostAsksForItsChatsOnce) {
    hub->attachHost(host, host, true, runtime);
    EXPECT_EQ(runtime->count(kChats), 0);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    ASSERT_EQ(runtime->count(kChats), 1);
    EXPECT_TRUE(runtime->calls[0].args.isEmpty());
    EXPECT_EQ(runtime->calls[0].timeout, 30);
    answerChats(chatsReply({chat(QStringLiteral("a"), 5)}));
    EXPECT_TRUE(hub->connection(host)->chatsLoaded);
    EXPECT_EQ(sessionIds(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(hub->connection(host)->hostState, RuntimeState::ready());
}

TEST_F(ChatHubTest, ChatsChangedBurstGivesOneRequestAfterTheDebounce) {
    attachReady();
    const QJsonObject changed = obj(R"({"type":"chats_changed"})");
    hub->desktopEvent(host, changed);
    scheduler->advance(0.1);
    hub->desktopEvent(host, changed);
    scheduler->advance(0.1);
    hub->desktopEvent(host, changed);
    scheduler->advance(0.09);
    EXPECT_EQ(runtime->count(kChats), 1);
    scheduler->advance(0.02);
    EXPECT_EQ(runtime->count(kChats), 2);
    scheduler->advance(1);
    EXPECT_EQ(runtime->count(kChats), 2);
}

TEST_F(ChatHubTest, RefreshesDuringARequestAddUpToOneRerun) {
    attachReady();
    hub->refreshChats(host);
    hub->refreshChats(host);
    hub->refreshChats(host);
    EXPECT_EQ(runtime->count(kChats), 2);
    answerChats(chatsReply({}));
    EXPECT_EQ(runtime->count(kChats), 3);
    answerChats(chatsReply({}));
    EXPECT_EQ(runtime->count(kChats), 3);
    // A failure also ends the request and runs the wanted re-run.
    hub->refreshChats(host);
    hub->refreshChats(host);
    runtime->failCall(runtime->open(kChats).first(), HostLinkError::timeout().toAppError());
    drain();
    EXPECT_EQ(runtime->count(kChats), 5);
    EXPECT_EQ(hub->connection(host)->loadError,
              QStringLiteral("The request timed out. Check the connection and try again."));
    answerChats(chatsReply({}));
    EXPECT_FALSE(hub->connection(host)->loadError);
}

TEST_F(ChatHubTest, ReplyWithoutAChatsArrayChangesNothing) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->userTyped(QStringLiteral("draft of a"));
    hub->select(ChatKey{host, QStringLiteral("b")});
    const auto before = hub->connection(host);
    // Without a chats array, or with chats of which not one reads: a list this app does not
    // understand, which must not forget every chat.
    for (const QJsonObject& bad :
         {QJsonObject{{QStringLiteral("storeId"), QStringLiteral("store")}},
          QJsonObject{{QStringLiteral("storeId"), QStringLiteral("store")},
                      {QStringLiteral("chats"), QStringLiteral("none")}},
          chatsReply({QJsonObject{{QStringLiteral("id"), QStringLiteral("a")}}, 5, QStringLiteral("b")}),
          chatsReply({QJsonObject{{QStringLiteral("sessionId"), 7}},
                      QJsonObject{{QStringLiteral("sessionId"), ""}}})}) {
        SCOPED_TRACE(QJsonDocument(bad).toJson().toStdString());
        hub->refreshChats(host);
        answerChats(bad);
        const auto after = hub->connection(host);
        EXPECT_EQ(after->chats, before->chats);
        EXPECT_EQ(after->loadError, ChatHubError::badReply(QStringLiteral("chats")).errorDescription());
        EXPECT_EQ(hub->selection(), (ChatKey{host, QStringLiteral("b")}));
        EXPECT_EQ(hub->draftTexts().value(ChatKey{host, QStringLiteral("a")}), QStringLiteral("draft of a"));
        EXPECT_FALSE(hub->notice());
    }
    hub->refreshChats(host);
    answerChats(QJsonObject{{QStringLiteral("chats"), 5}});
    EXPECT_EQ(sessionIds(), (QStringList{"a", "b"}));
    hub->refreshChats(host);
    runtime->reply(runtime->open(kChats).first(), QJsonValue(QStringLiteral("text")));
    drain();
    EXPECT_EQ(sessionIds(), (QStringList{"a", "b"}));
    // One readable chat makes the list understood, even a deleted one.
    hub->refreshChats(host);
    answerChats(chatsReply({5,
                            QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("a")},
                                        {QStringLiteral("lastMessageAt"), 5},
                                        {QStringLiteral("deletedAt"), 9}},
                            chat(QStringLiteral("b"), 4)}));
    EXPECT_EQ(sessionIds(), (QStringList{"b"}));
    EXPECT_FALSE(hub->connection(host)->loadError);
}

TEST_F(ChatHubTest, MergeReadsFlagsAndDropsDeletedChats) {
    attachReady();
    hub->refreshChats(host);
    QJsonObject reply = chatsReply(
        {chat(QStringLiteral("a"), 5),
         QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("gone")}, {QStringLiteral("deletedAt"), 3}},
         QJsonObject{{QStringLiteral("title"), QStringLiteral("no id")}}});
    reply.insert(QStringLiteral("persistent"), QStringLiteral("yes"));
    reply.insert(QStringLiteral("workspace"), obj(R"({"name":"Renamed"})"));
    answerChats(reply);
    auto c = hub->connection(host);
    EXPECT_EQ(sessionIds(), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(c->persistent);
    EXPECT_EQ(c->name, QStringLiteral("Renamed"));
    EXPECT_TRUE(c->hasWorkspace);
    hub->refreshChats(host);
    answerChats(QJsonObject{{QStringLiteral("chats"), QJsonArray{}},
                            {QStringLiteral("persistent"), true},
                            {QStringLiteral("workspace"), obj(R"({"name":""})")}});
    c = hub->connection(host);
    EXPECT_EQ(c->persistent, true);
    EXPECT_EQ(c->name, QStringLiteral("Renamed"));
    hub->refreshChats(host);
    answerChats(QJsonObject{{QStringLiteral("chats"), QJsonArray{}}});
    EXPECT_FALSE(hub->connection(host)->hasWorkspace);
}

TEST_F(ChatHubTest, OrderingWithTies) {
    auto other = std::make_shared<ScriptedRuntime>();
    attachReady({chat(QStringLiteral("b"), 5), chat(QStringLiteral("a"), 5), chat(QStringLiteral("c"), 9)});
    attachReady({chat(QStringLiteral("a"), 5)}, QStringLiteral("/w/Aaa"), other);
    EXPECT_EQ(sessionIds(), (QStringList{"c", "a", "b"}));
    QStringList order;
    for (const auto& e : hub->allChats())
        order << e.key.hostId + QLatin1Char('|') + e.key.sessionId;
    EXPECT_EQ(order, (QStringList{"/w/App|c", "/w/Aaa|a", "/w/App|a", "/w/App|b"}));
    EXPECT_EQ(hub->allChats()[1].place, QStringLiteral("Aaa"));
}

// Folders' lists merged into one: the same order a sort of every chat gives (newest first,
// then folder, then session id), for one to five folders with many equal times.
TEST_F(ChatHubTest, AllChatsAreInTheOrderOfOneSortForAnyNumberOfFolders) {
    const QStringList hosts{"/w/App", "/w/Bee", "/w/Aaa", "/w/Zed", "/w/Mid"};
    for (qsizetype folders = 1; folders <= hosts.size(); ++folders) {
        hub = std::make_unique<ChatHub>(nullptr, scheduler);
        runtime = std::make_shared<ScriptedRuntime>();
        QList<std::tuple<double, QString, QString>> expected;
        for (qsizetype h = 0; h < folders; ++h) {
            QJsonArray chats;
            for (int i = 0; i < 40; ++i) {
                const double at = double((i * 7 + h * 3) % 9); // many ties, within and across folders
                const QString id = QStringLiteral("s%1").arg((i * 13) % 40, 2, 10, QLatin1Char('0'));
                chats.append(chat(id, at));
                expected.append({at, hosts[h], id});
            }
            attachReady(chats, hosts[h], h == 0 ? runtime : std::make_shared<ScriptedRuntime>());
        }
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            if (std::get<0>(a) != std::get<0>(b))
                return std::get<0>(a) > std::get<0>(b);
            return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
        });
        QStringList want, got;
        for (const auto& [at, host, id] : expected)
            want << host + QLatin1Char('|') + id;
        for (const ChatListEntry& e : hub->allChats())
            got << e.key.hostId + QLatin1Char('|') + e.key.sessionId;
        EXPECT_EQ(got, want) << folders << " folders";
        hub->setSearchText(QStringLiteral("no such chat"));
        EXPECT_TRUE(hub->allChats().isEmpty());
    }
}

TEST_F(ChatHubTest, SearchMatchesTitlePreviewAndDraft) {
    QJsonObject codex{{QStringLiteral("sessionId"), QStringLiteral("codex-1")},
                      {QStringLiteral("lastMessageAt"), 3}};
    QJsonObject drafted = chat(QStringLiteral("d"), 2);
    drafted.insert(QStringLiteral("draft"), obj(R"({"text":"secret plan","origin":"phone","updatedAt":1})"));
    attachReady({chat(QStringLiteral("a"), 5, QStringLiteral("Fix the Parser")), codex, drafted});
    hub->setSearchText(QStringLiteral("  parser\t"));
    EXPECT_TRUE(hub->isSearching());
    ASSERT_EQ(hub->allChats().size(), 1);
    EXPECT_EQ(hub->allChats()[0].key.sessionId, QStringLiteral("a"));
    hub->setSearchText(QStringLiteral("CODEX CHAT"));
    ASSERT_EQ(hub->visibleChats(*hub->connection(host)).size(), 1);
    hub->setSearchText(QStringLiteral("secret"));
    ASSERT_EQ(hub->allChats().size(), 1);
    EXPECT_EQ(hub->allChats()[0].key.sessionId, QStringLiteral("d"));
    hub->setSearchText(QStringLiteral("  "));
    EXPECT_FALSE(hub->isSearching());
    EXPECT_EQ(hub->allChats().size(), 3);
}

TEST_F(ChatHubTest, ChatDeletedElsewhereClearsSelectionOnlyWithTheSameStore) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    // Another store: the list is replaced, nothing is forgotten, the selection stays.
    hub->refreshChats(host);
    answerChats(chatsReply({chat(QStringLiteral("b"), 4)}, QStringLiteral("other")));
    EXPECT_EQ(hub->selection(), (ChatKey{host, QStringLiteral("a")}));
    EXPECT_FALSE(hub->notice());
    // Back with a full list under the new store, then the selected chat vanishes.
    hub->refreshChats(host);
    answerChats(
        chatsReply({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)}, QStringLiteral("other")));
    hub->refreshChats(host);
    answerChats(chatsReply({chat(QStringLiteral("b"), 4)}, QStringLiteral("other")));
    EXPECT_FALSE(hub->selection());
    EXPECT_FALSE(hub->thread());
    EXPECT_EQ(hub->notice(), QStringLiteral("That chat was deleted on another device."));
}

TEST_F(ChatHubTest, FirstReplyKeepsSelectionAndVanishedChatsLoseTheirState) {
    hub->attachHost(host, host, true, runtime);
    hub->select(ChatKey{host, QStringLiteral("x")});
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    answerChats(chatsReply({chat(QStringLiteral("b"), 4)}));
    EXPECT_EQ(hub->selection(), (ChatKey{host, QStringLiteral("x")}));
    EXPECT_FALSE(hub->notice());

    hub->select(std::nullopt);
    hub->refreshChats(host);
    answerChats(chatsReply({chat(QStringLiteral("b"), 4), chat(QStringLiteral("c"), 3)}));
    hub->desktopEvent(host, liveMessage(QStringLiteral("c"), wireMessage(QStringLiteral("m1"), 10)));
    EXPECT_EQ(hub->unreadCount(host), 1);
    hub->refreshChats(host);
    answerChats(chatsReply({chat(QStringLiteral("b"), 4)}));
    EXPECT_EQ(hub->unreadCount(host), 0);
    EXPECT_FALSE(hub->notice());
    // The message id is no longer remembered: the chat starts afresh.
    hub->refreshChats(host);
    answerChats(chatsReply({chat(QStringLiteral("b"), 4), chat(QStringLiteral("c"), 3)}));
    hub->desktopEvent(host, liveMessage(QStringLiteral("c"), wireMessage(QStringLiteral("m1"), 10)));
    EXPECT_EQ(hub->unreadCount(host), 1);
}

TEST_F(ChatHubTest, UnreadCountsAnswersOnceAndNotOfTheShownChat) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    const ChatKey b{host, QStringLiteral("b")};
    hub->select(b);
    QJsonObject sync = wireMessage(QStringLiteral("s1"), 11);
    sync.insert(QStringLiteral("origin"), QStringLiteral("sync"));
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("m1"), 10)));
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("m1"), 10)));
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), sync));
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("u1"), 12, "user")));
    hub->desktopEvent(host, liveMessage(QStringLiteral("b"), wireMessage(QStringLiteral("shown"), 13)));
    EXPECT_EQ(hub->unread().value(a), 1);
    EXPECT_FALSE(hub->unread().contains(b));
    EXPECT_EQ(hub->totalUnread(), 1);
    EXPECT_EQ(hub->unreadCount(QStringLiteral("/w/none")), 0);
    // Seen while shown: never counted later.
    hub->select(a);
    EXPECT_EQ(hub->totalUnread(), 0);
    hub->desktopEvent(host, liveMessage(QStringLiteral("b"), wireMessage(QStringLiteral("shown"), 13)));
    EXPECT_EQ(hub->totalUnread(), 0);
}

TEST_F(ChatHubTest, CountedIdsResetAfterFiveThousand) {
    attachReady({chat(QStringLiteral("a"), 5)});
    const ChatKey a{host, QStringLiteral("a")};
    for (int i = 0; i < 5001; ++i)
        hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QString::number(i), 10)));
    EXPECT_EQ(hub->unread().value(a), 5001);
    // Only the newest id is remembered now: an old id counts again, the newest does not.
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("5000"), 10)));
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("0"), 10)));
    EXPECT_EQ(hub->unread().value(a), 5002);
}

TEST_F(ChatHubTest, LiveMessagesReachShownAndCachedThreadsAndTheList) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    const ChatKey b{host, QStringLiteral("b")};
    hub->select(b);
    answerNewest(page({wireMessage(QStringLiteral("b1"), 1)}, false));
    hub->select(a);
    answerNewest(page({wireMessage(QStringLiteral("a1"), 1)}, false));

    hub->desktopEvent(host,
                      liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("a2"), 20, "assistant",
                                                                   QStringLiteral("**new** answer"))));
    ASSERT_EQ(hub->thread()->messages().size(), 2);
    EXPECT_EQ(hub->thread()->messages()[1].id, QStringLiteral("a2"));
    EXPECT_EQ(hub->summary(a)->preview, QStringLiteral("new answer"));

    hub->desktopEvent(host, liveMessage(QStringLiteral("b"), wireMessage(QStringLiteral("b2"), 30)));
    EXPECT_EQ(sessionIds(), (QStringList{"b", "a"}));
    hub->select(b);
    ASSERT_EQ(hub->thread()->messages().size(), 2);
    EXPECT_EQ(hub->thread()->messages()[1].id, QStringLiteral("b2"));

    // A chat the list lacks refreshes the list 0.3 s later.
    const int before = runtime->count(kChats);
    hub->desktopEvent(host, liveMessage(QStringLiteral("new"), wireMessage(QStringLiteral("n1"), 40)));
    scheduler->advance(0.3);
    EXPECT_EQ(runtime->count(kChats), before + 1);
    // Malformed events are ignored.
    hub->desktopEvent(host, obj(R"({"type":"chat_message","sessionId":"a","message":{"text":"no id"}})"));
    hub->desktopEvent(host, obj(R"({"type":"chat_message","message":{"id":"x"}})"));
    EXPECT_EQ(hub->thread()->messages().size(), 2);
}

TEST_F(ChatHubTest, MistypedWireValuesAreIgnoredWithoutHarm) {
    attachReady({chat(QStringLiteral("a"), 5)});
    const ChatKey a{host, QStringLiteral("a")};
    hub->select(a);
    answerNewest(page({wireMessage(QStringLiteral("a1"), 1)}, false));
    const auto listed = hub->connection(host)->chats;
    const char* events[] = {
        R"({"type":5})",
        R"({"type":"chat_message","sessionId":7,"message":{"id":"x"}})",
        R"({"type":"chat_message","sessionId":"a","message":[{"id":"x"}]})",
        R"({"type":"chat_message","sessionId":"a","message":{"id":"","text":"no id"}})",
        R"({"type":"chat_working","sessionId":["a"],"working":true})",
        R"({"type":"chat_draft","sessionId":null,"text":"t"})",
        R"({"type":"chats_changed","history":1,"sessionId":{"x":1}})",
        R"({"type":"unknown_event","sessionId":"a"})",
    };
    for (const char* e : events) {
        SCOPED_TRACE(e);
        hub->desktopEvent(host, obj(e));
    }
    EXPECT_EQ(hub->thread()->messages().size(), 1);
    EXPECT_EQ(hub->connection(host)->chats, listed);
    EXPECT_TRUE(hub->draftTexts().isEmpty());

    hub->hostEvent(host,
                   RuntimeEvent{QStringLiteral("host.state"),
                                obj(R"({"relay":"up","devices":{"id":"p"},"pairing":[1],"workspace":"W"})")});
    const auto c = hub->connection(host);
    EXPECT_FALSE(c->relayConnected);
    EXPECT_TRUE(c->devices.isEmpty());
    EXPECT_FALSE(c->pairing);
    EXPECT_EQ(c->name, QStringLiteral("App"));

    // A page whose parts are mistyped: bad messages are skipped, "hasMore" reads false.
    hub->desktopEvent(host, obj(R"({"type":"chats_changed","history":true,"sessionId":"a"})"));
    scheduler->advance(0.3);
    answerNewest(
        obj(R"({"messages":[1,"x",null,{"id":3},{"id":"a1","createdAt":"1"},{"id":"a2","createdAt":2}],
        "hasMore":"yes"})"));
    ASSERT_EQ(hub->thread()->messages().size(), 2);
    EXPECT_EQ(hub->thread()->messages()[1].id, QStringLiteral("a2"));
    EXPECT_FALSE(hub->thread()->hasMore);
    hub->desktopEvent(host, obj(R"({"type":"chats_changed","history":true,"sessionId":"a"})"));
    scheduler->advance(0.3);
    answerNewest(QJsonObject{{QStringLiteral("messages"), QStringLiteral("none")}});
    EXPECT_EQ(hub->thread()->messages().size(), 2) << "a page without a message array is empty";
}

TEST_F(ChatHubTest, WorkingStateSetsAndClearsStatusText) {
    attachReady({chat(QStringLiteral("a"), 5)});
    hub->desktopEvent(
        host, obj(R"({"type":"chat_working","sessionId":"a","working":true,"statusText":"Reading"})"));
    EXPECT_TRUE(hub->summary(ChatKey{host, QStringLiteral("a")})->working);
    EXPECT_EQ(hub->summary(ChatKey{host, QStringLiteral("a")})->statusText, QStringLiteral("Reading"));
    hub->desktopEvent(host,
                      obj(R"({"type":"chat_working","sessionId":"a","working":false,"statusText":"x"})"));
    EXPECT_FALSE(hub->summary(ChatKey{host, QStringLiteral("a")})->working);
    EXPECT_EQ(hub->summary(ChatKey{host, QStringLiteral("a")})->statusText, QString());
    const int before = runtime->count(kChats);
    hub->desktopEvent(host, obj(R"({"type":"chat_working","sessionId":"zz","working":true})"));
    scheduler->advance(1);
    EXPECT_EQ(runtime->count(kChats), before);
}

TEST_F(ChatHubTest, SelectLoadsNewestPageAndDropsStaleReplies) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    hub->select(a);
    ASSERT_TRUE(hub->thread());
    EXPECT_TRUE(hub->thread()->loading);
    const int first = runtime->open(kMessages).first();
    EXPECT_EQ(runtime->calls[first].args, (QJsonArray{QStringLiteral("a"), QJsonObject{{"limit", 60}}}));
    EXPECT_EQ(runtime->calls[first].timeout, 30);
    const int focus = hub->composer()->focusToken();
    hub->select(a);
    EXPECT_EQ(hub->composer()->focusToken(), focus + 1);
    EXPECT_EQ(runtime->count(kMessages), 1);

    hub->select(ChatKey{host, QStringLiteral("b")});
    runtime->reply(first, page({wireMessage(QStringLiteral("a1"), 1)}, false));
    drain();
    EXPECT_TRUE(hub->thread()->messages().isEmpty());
    hub->select(a);
    EXPECT_TRUE(hub->thread()->messages().isEmpty()) << "the cached copy got a page it should not have";

    runtime->failCall(runtime->open(kMessages).last(), HostLinkError::notConnected().toAppError());
    drain();
    EXPECT_FALSE(hub->thread()->loading);
    EXPECT_EQ(hub->thread()->error, HostLinkError::notConnected().description());
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    answerNewest(page({wireMessage(QStringLiteral("a1"), 1)}, true));
    EXPECT_FALSE(hub->thread()->error);
    EXPECT_TRUE(hub->thread()->hasMore);
    hub->loadThread(a);
    runtime->reply(runtime->open(kMessages).last(), QJsonValue(5));
    drain();
    EXPECT_EQ(hub->thread()->error,
              ChatHubError::badReply(QStringLiteral("chatMessages")).errorDescription());
    EXPECT_EQ(hub->thread()->messages().size(), 1);
}

TEST_F(ChatHubTest, CacheKeepsTheEightMostRecentThreads) {
    QJsonArray chats;
    for (int i = 0; i < 10; ++i)
        chats.append(chat(QStringLiteral("c%1").arg(i), 100 - i));
    attachReady(chats);
    for (int i = 0; i < 10; ++i) {
        hub->select(ChatKey{host, QStringLiteral("c%1").arg(i)});
        answerNewest(page({wireMessage(QStringLiteral("m%1").arg(i), 1)}, false));
    }
    // Leaving c9 cached it and pushed out c1; c0 went when c8 was cached.
    hub->select(ChatKey{host, QStringLiteral("c0")});
    EXPECT_TRUE(hub->thread()->messages().isEmpty()) << "c0 fell out of the cache";
    EXPECT_TRUE(hub->thread()->loading);
    hub->select(ChatKey{host, QStringLiteral("c3")});
    ASSERT_EQ(hub->thread()->messages().size(), 1) << "c3 was still cached";
    EXPECT_TRUE(hub->thread()->loading);
    EXPECT_EQ(hub->thread()->messages()[0].id, QStringLiteral("m3"));
    // Eight threads cached (c2 the oldest): going back to c2 shows it, because it leaves the
    // cache before c3 goes in.
    hub->select(ChatKey{host, QStringLiteral("c2")});
    ASSERT_EQ(hub->thread()->messages().size(), 1) << "c2 was the oldest of eight cached threads";
    EXPECT_EQ(hub->thread()->messages()[0].id, QStringLiteral("m2"));
    // Leaving c2 for a chat that is not cached pushes out the oldest, now c4.
    hub->select(ChatKey{host, QStringLiteral("c1")});
    EXPECT_TRUE(hub->thread()->messages().isEmpty()) << "c1 fell out of the cache";
    hub->select(ChatKey{host, QStringLiteral("c4")});
    EXPECT_TRUE(hub->thread()->messages().isEmpty()) << "caching c2 pushed out c4";
    hub->select(ChatKey{host, QStringLiteral("c6")});
    EXPECT_EQ(hub->thread()->messages().size(), 1) << "c6 was the oldest again";
}

TEST_F(ChatHubTest, PagingBackAsksBeforeTheOldestKnownMessage) {
    attachReady({chat(QStringLiteral("a"), 5)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->loadEarlier();
    EXPECT_EQ(runtime->count(kMessages), 1) << "nothing to page while hasMore is false";
    answerNewest(page({wireMessage(QStringLiteral("m5"), 5), wireMessage(QStringLiteral("m6"), 6)}, true));
    hub->loadEarlier();
    hub->loadEarlier();
    ASSERT_EQ(runtime->count(kMessages), 2);
    EXPECT_TRUE(hub->thread()->loadingEarlier);
    const int i = runtime->open(kMessages).first();
    EXPECT_EQ(runtime->calls[i].args[1].toObject(),
              (QJsonObject{{"limit", 60}, {"beforeId", QStringLiteral("m5")}}));
    runtime->reply(i,
                   page({wireMessage(QStringLiteral("m3"), 3), wireMessage(QStringLiteral("m5"), 5)}, false));
    drain();
    ASSERT_EQ(hub->thread()->messages().size(), 3);
    EXPECT_EQ(hub->thread()->messages()[0].id, QStringLiteral("m3"));
    EXPECT_FALSE(hub->thread()->hasMore);
    EXPECT_FALSE(hub->thread()->loadingEarlier);
}

TEST_F(ChatHubTest, PagingBackWorksAgainForAThreadCachedMidPage) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    hub->select(a);
    answerNewest(page({wireMessage(QStringLiteral("m5"), 5)}, true));
    hub->loadEarlier();
    const int earlier = runtime->open(kMessages).first();
    hub->select(ChatKey{host, QStringLiteral("b")});
    runtime->reply(earlier, page({wireMessage(QStringLiteral("m1"), 1)}, false));
    drain();
    hub->select(a);
    EXPECT_FALSE(hub->thread()->loadingEarlier);
    answerNewest(page({wireMessage(QStringLiteral("m5"), 5)}, true));
    const int before = runtime->count(kMessages);
    hub->loadEarlier();
    EXPECT_EQ(runtime->count(kMessages), before + 1);
}

TEST_F(ChatHubTest, AnEarlierPageAskedForBeforeLeavingIsDroppedAfterComingBack) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    hub->select(a);
    answerNewest(page({wireMessage(QStringLiteral("m5"), 5)}, true));
    hub->loadEarlier();
    const int stale = runtime->open(kMessages).first();
    hub->select(ChatKey{host, QStringLiteral("b")});
    hub->select(a);
    answerNewest(page({wireMessage(QStringLiteral("m5"), 5)}, true));
    hub->loadEarlier();
    const int fresh = runtime->open(kMessages).last();
    ASSERT_NE(stale, fresh);

    runtime->reply(stale, page({wireMessage(QStringLiteral("old"), 1)}, false));
    drain();
    EXPECT_EQ(hub->thread()->messages().size(), 1);
    EXPECT_TRUE(hub->thread()->hasMore);
    EXPECT_TRUE(hub->thread()->loadingEarlier) << "the page asked for now is still on its way";

    runtime->reply(fresh, page({wireMessage(QStringLiteral("m4"), 4)}, false));
    drain();
    ASSERT_EQ(hub->thread()->messages().size(), 2);
    EXPECT_EQ(hub->thread()->messages()[0].id, QStringLiteral("m4"));
    EXPECT_FALSE(hub->thread()->loadingEarlier);
}

TEST_F(ChatHubTest, HistoryChangeReloadsShownChatOnceAndDropsOthersCache) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    hub->select(ChatKey{host, QStringLiteral("b")});
    answerNewest(page({wireMessage(QStringLiteral("b1"), 1)}, false));
    hub->select(ChatKey{host, QStringLiteral("a")});
    answerNewest(page({}, false));
    const int before = runtime->count(kMessages);
    const QJsonObject history = obj(R"({"type":"chats_changed","history":true,"sessionId":"a"})");
    hub->desktopEvent(host, history);
    scheduler->advance(0.1);
    hub->desktopEvent(host, history);
    hub->desktopEvent(host, obj(R"({"type":"chats_changed","history":"true","sessionId":"a"})"));
    scheduler->advance(0.25);
    EXPECT_EQ(runtime->count(kMessages), before + 1);
    EXPECT_FALSE(hub->thread()->loading) << "a debounced reload keeps the shown messages";

    hub->desktopEvent(host, obj(R"({"type":"chats_changed","history":true,"sessionId":"b"})"));
    hub->select(ChatKey{host, QStringLiteral("b")});
    EXPECT_TRUE(hub->thread()->messages().isEmpty());
}

TEST_F(ChatHubTest, DraftIsSentAfterTypingStops) {
    attachReady({chat(QStringLiteral("a"), 5)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->userTyped(QStringLiteral("h"));
    scheduler->advance(0.5);
    hub->userTyped(QStringLiteral("he"));
    scheduler->advance(0.79);
    EXPECT_EQ(runtime->count(kDraft), 0);
    scheduler->advance(0.02);
    ASSERT_EQ(runtime->count(kDraft), 1);
    const auto& call = runtime->calls[runtime->open(kDraft).first()];
    EXPECT_EQ(call.args, (QJsonArray{QStringLiteral("a"), QStringLiteral("he")}));
    EXPECT_EQ(call.timeout, 20);
    EXPECT_EQ(hub->composer()->text(), QStringLiteral("he"));
    runtime->reply(runtime->open(kDraft).first(), std::nullopt);
    drain();
    // Typing back to the synced text syncs nothing; the same text schedules nothing.
    hub->userTyped(QStringLiteral("hex"));
    hub->userTyped(QStringLiteral("he"));
    scheduler->advance(1);
    EXPECT_EQ(runtime->count(kDraft), 1);
    // The same text adds no work of its own.
    const size_t pending = scheduler->pendingCount();
    hub->userTyped(QStringLiteral("he"));
    EXPECT_EQ(scheduler->pendingCount(), pending);
}

TEST_F(ChatHubTest, DraftWaitsForAReadyHost) {
    attachReady({chat(QStringLiteral("a"), 5)});
    const ChatKey a{host, QStringLiteral("a")};
    hub->select(a);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    hub->userTyped(QStringLiteral("offline words"));
    scheduler->advance(1);
    hub->select(std::nullopt);
    EXPECT_EQ(runtime->count(kDraft), 0);
    EXPECT_EQ(hub->draftPreview(a, std::nullopt), QStringLiteral("offline words"));
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    ASSERT_EQ(runtime->count(kDraft), 1);
    // A failed sync stays unsynced and goes again at the next trigger.
    runtime->failCall(runtime->open(kDraft).first(), HostLinkError::timeout().toAppError());
    drain();
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    EXPECT_EQ(runtime->count(kDraft), 2);
}

TEST_F(ChatHubTest, LeavingAChatSendsItsPendingDraftAtOnce) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->userTyped(QStringLiteral("first line\nsecond"));
    hub->select(ChatKey{host, QStringLiteral("b")});
    EXPECT_EQ(runtime->count(kDraft), 1);
    scheduler->advance(1);
    EXPECT_EQ(runtime->count(kDraft), 1);
    EXPECT_EQ(hub->draftPreview(ChatKey{host, QStringLiteral("a")}, std::nullopt),
              QStringLiteral("first line"));
    EXPECT_FALSE(hub->draftPreview(ChatKey{host, QStringLiteral("b")}, std::nullopt));
    EXPECT_EQ(hub->composer()->text(), QString());
    hub->select(ChatKey{host, QStringLiteral("a")});
    EXPECT_EQ(hub->composer()->text(), QStringLiteral("first line\nsecond"));

    // A recorded note waits with its chat and comes back with it.
    const VoiceNote note{QStringLiteral("n1"), QStringLiteral("n1.wav"), 1200, {0.5}, 1};
    hub->composer()->setVoiceNote(note);
    hub->select(ChatKey{host, QStringLiteral("b")});
    EXPECT_FALSE(hub->composer()->voiceNote());
    hub->select(ChatKey{host, QStringLiteral("a")});
    EXPECT_EQ(hub->composer()->voiceNote(), note);
}

TEST_F(ChatHubTest, NewerDraftsFromOtherDevicesAreTakenOver) {
    attachReady({chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)});
    const ChatKey a{host, QStringLiteral("a")};
    const ChatKey b{host, QStringLiteral("b")};
    hub->select(a);
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"a","text":"from phone","updatedAt":10,
        "origin":"phone"})"));
    EXPECT_EQ(hub->composer()->text(), QStringLiteral("from phone"));
    EXPECT_EQ(hub->summary(a)->draft->text, QStringLiteral("from phone"));
    hub->desktopEvent(host,
                      obj(R"({"type":"chat_draft","sessionId":"a","text":"same time","updatedAt":10})"));
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"a","text":"mine","updatedAt":99,
        "origin":"desktop"})"));
    EXPECT_EQ(hub->composer()->text(), QStringLiteral("from phone"));

    // A local unsynced edit wins; the listed draft still shows the incoming text.
    hub->userTyped(QStringLiteral("local edit"));
    hub->desktopEvent(host,
                      obj(R"({"type":"chat_draft","sessionId":"a","text":"newer phone","updatedAt":20})"));
    EXPECT_EQ(hub->composer()->text(), QStringLiteral("local edit"));
    EXPECT_EQ(hub->summary(a)->draft->text, QStringLiteral("newer phone"));

    // Not shown: the list preview shows it; without "updatedAt" it counts as written now.
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"b","draftText":"\n\nfor b"})"));
    EXPECT_EQ(hub->draftTexts().value(b), QStringLiteral("\n\nfor b"));
    EXPECT_EQ(hub->summary(b)->draft->updatedAt, scheduler->nowMs());
    EXPECT_EQ(hub->draftPreview(b, std::nullopt), QStringLiteral("for b"));
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"b","text":"ignored"})"));
    EXPECT_EQ(hub->draftPreview(b, std::nullopt), QStringLiteral("for b")) << "written at the same moment";
    scheduler->advance(1);
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"b","text":"   \t\nlater"})"));
    EXPECT_FALSE(hub->draftPreview(b, std::nullopt));
    EXPECT_FALSE(hub->draftPreview(a, std::nullopt)) << "the shown chat has no preview";
    scheduler->advance(1);
    hub->desktopEvent(host,
                      obj("{\"type\":\"chat_draft\",\"sessionId\":\"b\",\"text\":\"\u00a0\\t\\nlater\"}"));
    EXPECT_FALSE(hub->draftPreview(b, std::nullopt)) << "a no-break space is a space too";
    scheduler->advance(1);
    hub->desktopEvent(host, obj(R"({"type":"chat_draft","sessionId":"b","text":" \u00a0kept"})"));
    EXPECT_EQ(hub->draftPreview(b, std::nullopt), QString::fromUtf8(" \u00a0kept"));
}

TEST_F(ChatHubTest, HostStateFillsTheConnectionAndStopMarksDevicesOffline) {
    hub->attachHost(host, host, true, runtime);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"),
                                      obj(R"({"relay":{"active":true,"connected":true,"url":"wss://r"},
        "devices":[{"id":"p1","status":"connected"},{"id":"p2"}],
        "pairing":{"pairingCode":"12","payload":"{}","sessionId":"s"},"workspace":{"name":"Work"}})")});
    auto c = hub->connection(host);
    EXPECT_TRUE(c->relayConnected);
    EXPECT_EQ(c->relayURL, QStringLiteral("wss://r"));
    EXPECT_EQ(c->devices.size(), 2);
    EXPECT_TRUE(c->pairing);
    EXPECT_EQ(c->name, QStringLiteral("Work"));
    EXPECT_EQ(c->statusLine(), QStringLiteral("1 phone connected"));
    EXPECT_TRUE(hub->anyPhonePaired());

    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.error"), QJsonObject{{"message", 3}}});
    c = hub->connection(host);
    EXPECT_EQ(c->hostState, RuntimeState::failed(QStringLiteral("The host stopped.")));
    EXPECT_FALSE(c->relayConnected);
    EXPECT_TRUE(c->relayActive);
    EXPECT_TRUE(c->pairing);
    EXPECT_EQ(c->devices[0].status, QStringLiteral("offline"));
    EXPECT_EQ(hub->notReadyHint(host), QStringLiteral("Work stopped: The host stopped."));

    QSignalSpy spy(hub.get(), &ChatHub::connectionsChanged);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.error"), QJsonObject{{"message", 3}}});
    EXPECT_EQ(spy.count(), 0) << "an update that changes nothing publishes nothing";
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("host.state"), obj(R"({"workspace":{"name":""}})")});
    c = hub->connection(host);
    EXPECT_EQ(c->name, QStringLiteral("Work"));
    EXPECT_FALSE(c->pairing);
    EXPECT_TRUE(c->devices.isEmpty());

    // Flags sent as 0 or 1 read as Booleans; other values read as false.
    hub->hostEvent(
        host, RuntimeEvent{QStringLiteral("runtime.ready"), obj(R"({"relay":{"active":1,"connected":1}})")});
    c = hub->connection(host);
    EXPECT_TRUE(c->relayActive);
    EXPECT_TRUE(c->relayConnected);
    hub->hostEvent(
        host, RuntimeEvent{QStringLiteral("host.state"), obj(R"({"relay":{"active":"yes","connected":2}})")});
    c = hub->connection(host);
    EXPECT_FALSE(c->relayActive);
    EXPECT_FALSE(c->relayConnected);
}

TEST_F(ChatHubTest, RemoteWorkspaceLoadsOnlyWhenReadyAndOnline) {
    const QString remote = QStringLiteral("remote:k1");
    auto rt = std::make_shared<ScriptedRuntime>();
    hub->attachRemote(remote, QStringLiteral("Laptop"), QStringLiteral("vscode"), rt, false);
    EXPECT_EQ(hub->remoteHostIds(), QStringList{remote});
    EXPECT_EQ(hub->notReadyHint(remote),
              QStringLiteral("Tevra is starting\u2026 you can type, and send once Laptop is online."));
    hub->setRemoteStatus(remote, QStringLiteral("online"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(rt->count(kChats), 0);
    EXPECT_FALSE(hub->isReady(remote));
    hub->hostEvent(remote, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    EXPECT_EQ(rt->count(kChats), 1);
    answerChats(chatsReply({}), rt);
    EXPECT_TRUE(hub->isReady(remote));
    EXPECT_EQ(hub->notReadyHint(remote), QString());
    hub->setRemoteStatus(remote, QStringLiteral("online"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(rt->count(kChats), 1);
    hub->setRemoteStatus(remote, QStringLiteral("waiting"), QStringLiteral("Add it"), std::nullopt, false);
    EXPECT_EQ(hub->notReadyHint(remote), QStringLiteral("Add it"));
    hub->setRemoteStatus(remote, QStringLiteral("online"), std::nullopt, std::nullopt, false);
    EXPECT_EQ(rt->count(kChats), 2);

    auto late = std::make_shared<ScriptedRuntime>();
    hub->attachRemote(QStringLiteral("remote:k2"), QStringLiteral("Desk"), std::nullopt, late, true);
    EXPECT_EQ(late->count(kChats), 1);
    hub->attachRemote(QStringLiteral("remote:k2"), QString(), QStringLiteral("desktop"), late, true);
    EXPECT_EQ(late->count(kChats), 1);
    EXPECT_EQ(hub->connection(QStringLiteral("remote:k2"))->name, QStringLiteral("Desk"));
    EXPECT_EQ(hub->connection(QStringLiteral("remote:k2"))->remote->hostKind, QStringLiteral("desktop"));
}

TEST_F(ChatHubTest, DetachDropsTheHostsChatStateAndSelection) {
    auto other = std::make_shared<ScriptedRuntime>();
    attachReady({chat(QStringLiteral("a"), 5)});
    attachReady({chat(QStringLiteral("x"), 5)}, QStringLiteral("/w/Other"), other);
    hub->select(ChatKey{QStringLiteral("/w/Other"), QStringLiteral("x")});
    hub->desktopEvent(host, liveMessage(QStringLiteral("a"), wireMessage(QStringLiteral("m"), 9)));
    hub->detachHost(host);
    EXPECT_TRUE(hub->selection()) << "detaching another host keeps the selection";
    EXPECT_EQ(hub->totalUnread(), 0);
    hub->detachHost(QStringLiteral("/w/Other"));
    EXPECT_FALSE(hub->selection());
    EXPECT_TRUE(hub->connections().isEmpty());
    // A reply that arrives for a detached host changes nothing.
    hub->attachHost(host, host, true, runtime);
    for (int i : runtime->open(kChats))
        runtime->reply(i, chatsReply({chat(QStringLiteral("late"), 1)}));
    drain();
    EXPECT_TRUE(sessionIds().isEmpty());
}

TEST_F(ChatHubTest, ResetForLogoutKeepsLocalHostsEmpty) {
    attachReady({chat(QStringLiteral("a"), 5)});
    hub->attachRemote(QStringLiteral("remote:k"), QStringLiteral("R"), std::nullopt,
                      std::make_shared<ScriptedRuntime>(), false);
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->userTyped(QStringLiteral("typing"));
    hub->setSearchText(QStringLiteral("q"));
    hub->setNotice(QStringLiteral("n"));
    hub->resetForLogout();
    scheduler->advance(2);
    EXPECT_EQ(runtime->count(kDraft), 0);
    ASSERT_EQ(hub->connections().size(), 1);
    EXPECT_TRUE(hub->connections()[0].chats.isEmpty());
    EXPECT_FALSE(hub->connections()[0].chatsLoaded);
    EXPECT_FALSE(hub->selection());
    EXPECT_EQ(hub->composer()->text(), QString());
    EXPECT_EQ(hub->searchText(), QString());
    EXPECT_FALSE(hub->notice());
    EXPECT_EQ(hub->connections()[0].hostState, RuntimeState::ready());
}

TEST_F(ChatHubTest, NotReadyHintsAndDefaultLinkHost) {
    EXPECT_FALSE(hub->defaultLinkHost());
    EXPECT_EQ(hub->notReadyHint(QStringLiteral("/x")),
              QStringLiteral("This folder is stopped. Start Tevra to send."));
    hub->attachHost(QStringLiteral("/w/Extra"), QStringLiteral("/w/Extra"), false, runtime);
    EXPECT_EQ(hub->defaultLinkHost(), QStringLiteral("/w/Extra"));
    EXPECT_EQ(hub->notReadyHint(QStringLiteral("/w/Extra")),
              QStringLiteral("Starting Extra\u2026 you can type, and send once it is ready."));
    hub->setState(QStringLiteral("/w/Extra"), RuntimeState::sleeping());
    EXPECT_EQ(hub->notReadyHint(QStringLiteral("/w/Extra")),
              QStringLiteral("Paused while the computer sleeps."));
    hub->attachHost(host, host, true, runtime);
    EXPECT_EQ(hub->defaultLinkHost(), host);
}

TEST_F(ChatHubTest, InvitationStepsFollowReadinessAndTheRelay) {
    RecordingInvitations invitations;
    hub->setInvitationWork(&invitations);
    hub->attachHost(host, host, true, runtime);
    hub->setInvitationFailure(host, QStringLiteral("p1"), 5);
    hub->setInvitationFailure(QStringLiteral("/w/Other"), QStringLiteral("p1"), 5);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    EXPECT_EQ(invitations.steps, QStringList{QStringLiteral("revoke ") + host});
    EXPECT_EQ(hub->invitationFailures().size(), 1);
    scheduler->advance(1.4);
    EXPECT_FALSE(invitations.steps.contains(QStringLiteral("reconcile")));
    scheduler->advance(0.2);
    EXPECT_EQ(invitations.steps.count(QStringLiteral("reconcile")), 1);

    invitations.steps.clear();
    hub->setInvitationFailure(host, QStringLiteral("p2"), 5);
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("host.state"), obj(R"({"relay":{"connected":true}})")});
    EXPECT_EQ(invitations.steps, (QStringList{QStringLiteral("flush ") + host, QStringLiteral("settle")}));
    EXPECT_FALSE(hub->invitationFailures().contains({host, QStringLiteral("p2")}))
        << "the relay just came up";
    scheduler->advance(1.5);
    EXPECT_EQ(invitations.steps.count(QStringLiteral("reconcile")), 1) << "the relay coming up asks for one";

    invitations.steps.clear();
    hub->hostEvent(host, RuntimeEvent{QStringLiteral("host.state"), obj(R"({"relay":{"connected":true}})")});
    scheduler->advance(1.5);
    EXPECT_FALSE(invitations.steps.contains(QStringLiteral("reconcile"))) << "nothing changed";

    hub->forgetHost(QStringLiteral("/w/Other"));
    EXPECT_TRUE(hub->invitationFailures().isEmpty());
}

TEST_F(ChatHubTest, DetachCancelsThePendingRefreshAndDraftSync) {
    attachReady({chat(QStringLiteral("a"), 5)});
    hub->select(ChatKey{host, QStringLiteral("a")});
    hub->userTyped(QStringLiteral("unsent"));
    hub->desktopEvent(host, obj(R"({"type":"chats_changed"})"));
    const int chats = runtime->count(kChats);
    hub->detachHost(host);
    scheduler->advance(2);
    EXPECT_EQ(runtime->count(kChats), chats);
    EXPECT_EQ(runtime->count(kDraft), 0);
    EXPECT_TRUE(hub->draftTexts().isEmpty());
}

namespace {

std::string describe(const QList<ChatSummary>& list) {
    std::string out;
    for (const ChatSummary& s : list) {
        out += s.sessionId.toStdString() + "@" + std::to_string(s.activityAt()) + "[" +
               s.title.toStdString() + "," + s.preview.toStdString() + "," + std::to_string(s.lastMessageAt) +
               "," + (s.working ? "w" : "") + s.statusText.toStdString() + "," +
               (s.draft ? s.draft->text.toStdString() : "-") + "] ";
    }
    return out;
}

// The list as the plain rules make it, for comparing with the hub's list kept in place:
// a reply is read whole and sorted; an event changes the first chat of its session and the
// list is sorted again (also after a draft, which the hub keeps in order too).
class ReferenceList {
public:
    void merge(const QJsonArray& chats) {
        list.clear();
        for (const QJsonValue& v : chats) {
            if (!v.isObject())
                continue;
            if (auto s = ChatSummary::fromJson(v.toObject()); s && !s->deletedAt)
                list.append(*s);
        }
        list = ChatSummary::sortedByActivity(list);
    }
    ChatSummary* find(const QString& sessionId) {
        for (ChatSummary& s : list) {
            if (s.sessionId == sessionId)
                return &s;
        }
        return nullptr;
    }
    void note(const QString& sessionId, const ChatMessage& m) {
        if (ChatSummary* s = find(sessionId)) {
            s->note(m);
            list = ChatSummary::sortedByActivity(list);
        }
    }
    void working(const QString& sessionId, bool working, const QString& text) {
        if (ChatSummary* s = find(sessionId)) {
            s->working = working;
            s->statusText = working ? text : QString();
        }
    }
    void draft(const QString& sessionId, const ChatDraft& d) {
        if (ChatSummary* s = find(sessionId)) {
            s->draft = d;
            list = ChatSummary::sortedByActivity(list);
        }
    }
    QList<ChatSummary> list;
};

} // namespace

// The hub merges replies and live events into its list in place; whatever the sequence, the
// list must be the one the plain rules give (read everything, sort everything).
TEST_F(ChatHubTest, ListKeptInPlaceMatchesReadingAndSortingEverything) {
    for (const int pool : {12, 150}) {
        for (unsigned seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE(testing::Message() << "pool " << pool << " seed " << seed);
            SetUp();
            std::mt19937 random(seed);
            auto pick = [&](int n) { return int(random() % unsigned(n)); };
            attachReady();
            ReferenceList reference;
            // Each session's object as the host would send it now.
            QHash<QString, QJsonObject> host;
            auto session = [&](int i) { return QStringLiteral("s%1").arg(i); };
            auto randomTime = [&] { return double(pick(8)) * 10; };
            auto rewrite = [&](const QString& id) {
                QJsonObject o{{QStringLiteral("sessionId"), id},
                              {QStringLiteral("title"), QStringLiteral("t%1").arg(pick(3))},
                              {QStringLiteral("createdAt"), randomTime()},
                              {QStringLiteral("lastMessageAt"), randomTime()},
                              {QStringLiteral("preview"), QStringLiteral("p%1").arg(pick(3))}};
                if (pick(4) == 0)
                    o.insert(QStringLiteral("draft"),
                             QJsonObject{{QStringLiteral("text"), QStringLiteral("d")},
                                         {QStringLiteral("updatedAt"), randomTime()},
                                         {QStringLiteral("origin"), QStringLiteral("phone")}});
                if (pick(10) == 0)
                    o.insert(QStringLiteral("deletedAt"), 1);
                host.insert(id, o);
            };
            for (int i = 0; i < pool / 2; ++i)
                rewrite(session(i));
            for (int step = 0; step < 120; ++step) {
                const int op = pick(10);
                const QString id = session(pick(pool));
                if (op < 3) {
                    // A reply: some chats changed, added or gone; sometimes reordered, with a
                    // duplicate or an unreadable object.
                    const int changes = pick(pool / 3 + 2);
                    for (int c = 0; c < changes; ++c) {
                        const QString which = session(pick(pool));
                        if (pick(5) == 0)
                            host.remove(which);
                        else
                            rewrite(which);
                    }
                    QStringList order = host.keys();
                    std::sort(order.begin(), order.end());
                    if (pick(4) == 0)
                        std::shuffle(order.begin(), order.end(), random);
                    QJsonArray chats;
                    for (const QString& s : order)
                        chats.append(host.value(s));
                    if (pick(6) == 0 && !order.isEmpty())
                        chats.append(host.value(order[pick(int(order.size()))]));
                    if (pick(6) == 0)
                        chats.insert(pick(int(chats.size()) + 1),
                                     QJsonObject{{QStringLiteral("title"), "x"}});
                    if (chats.isEmpty())
                        chats.append(QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("keep")}});
                    hub->refreshChats(this->host);
                    answerChats(chatsReply(chats));
                    reference.merge(chats);
                } else if (op < 7) {
                    const ChatMessage m = *ChatMessage::fromJson(
                        QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(step)},
                                    {QStringLiteral("createdAt"), randomTime() + double(pick(3)) * 40},
                                    {QStringLiteral("role"),
                                     pick(4) == 0 ? QStringLiteral("system") : QStringLiteral("assistant")},
                                    {QStringLiteral("origin"),
                                     pick(5) == 0 ? QStringLiteral("sync") : QStringLiteral("host")},
                                    {QStringLiteral("text"), QStringLiteral("live %1").arg(step)}});
                    hub->desktopEvent(this->host,
                                      liveMessage(id, QJsonObject{{QStringLiteral("id"), m.id},
                                                                  {QStringLiteral("createdAt"), m.createdAt},
                                                                  {QStringLiteral("role"), m.role},
                                                                  {QStringLiteral("origin"), m.origin},
                                                                  {QStringLiteral("text"), m.text}}));
                    reference.note(id, m);
                } else if (op < 8) {
                    const bool working = pick(2) == 0;
                    hub->desktopEvent(this->host,
                                      QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_working")},
                                                  {QStringLiteral("sessionId"), id},
                                                  {QStringLiteral("working"), working},
                                                  {QStringLiteral("statusText"), QStringLiteral("busy")}});
                    reference.working(id, working, QStringLiteral("busy"));
                } else {
                    // A newer draft from a phone; an older one changes nothing anywhere.
                    const double at = 1000.0 + step;
                    hub->desktopEvent(
                        this->host,
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_draft")},
                                    {QStringLiteral("sessionId"), id},
                                    {QStringLiteral("text"), QStringLiteral("phone %1").arg(step)},
                                    {QStringLiteral("updatedAt"), at},
                                    {QStringLiteral("origin"), QStringLiteral("phone")}});
                    reference.draft(
                        id, ChatDraft{QStringLiteral("phone %1").arg(step), at, QStringLiteral("phone")});
                }
                ASSERT_TRUE(hub->connection(this->host)->chats == reference.list)
                    << "after step " << step << " op " << op << " on " << id.toStdString()
                    << "\nhub: " << describe(hub->connection(this->host)->chats)
                    << "\nref: " << describe(reference.list);
                for (const ChatSummary& s : reference.list)
                    ASSERT_TRUE(hub->summary(ChatKey{this->host, s.sessionId}) ==
                                *reference.find(s.sessionId));
            }
        }
    }
}

TEST_F(ChatHubTest, AReplyThatChangesNothingPublishesNothing) {
    const QJsonArray chats{chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)};
    attachReady(chats);
    QSignalSpy published(hub.get(), &ChatHub::connectionsChanged);
    hub->refreshChats(host);
    answerChats(chatsReply(chats));
    EXPECT_EQ(published.count(), 0);

    // A live message changes the listed chat; the same reply again puts back what the host says.
    hub->desktopEvent(host, liveMessage(QStringLiteral("b"), wireMessage(QStringLiteral("b1"), 9)));
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(sessionIds(), (QStringList{"b", "a"}));
    hub->refreshChats(host);
    answerChats(chatsReply(chats));
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(sessionIds(), (QStringList{"a", "b"}));
    EXPECT_EQ(hub->summary(ChatKey{host, QStringLiteral("b")})->lastMessageAt, 4);
}

TEST_F(ChatHubTest, AReplyReadAgainstAnOlderListIsAskedForAgain) {
    // The reply is compared with the last reply as it was when asked for; logging out in
    // between empties the list. That reply is not merged against the emptied list: the list
    // is asked for again at once, and the next reply lists the same chats in full.
    const QJsonArray chats{chat(QStringLiteral("a"), 5), chat(QStringLiteral("b"), 4)};
    attachReady(chats);
    hub->refreshChats(host);
    hub->resetForLogout();
    EXPECT_TRUE(sessionIds().isEmpty());
    const int asked = runtime->count(kChats);
    answerChats(chatsReply(chats));
    EXPECT_EQ(runtime->count(kChats), asked + 1);
    EXPECT_FALSE(hub->connection(host)->loadError);
    answerChats(chatsReply(chats));
    EXPECT_EQ(sessionIds(), (QStringList{"a", "b"}));
    EXPECT_TRUE(hub->connection(host)->chatsLoaded);
    EXPECT_EQ(runtime->count(kChats), asked + 1);
}
