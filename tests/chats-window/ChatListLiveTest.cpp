// Live changes to one chat, and list replies that change a few, move rows in place; the rows
// must stay what building the list afresh gives, for every kind of change and in both filters.
#include "ChatHub.h"
#include "ChatList.h"
#include "ChatListView.h"
#include "ManualScheduler.h"
#include "ModelCheck.h"
#include "ScriptedRuntime.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tevra;
using tevra::test::ScriptedRuntime;

namespace {

using tevra::test::ManualScheduler;

const QString kApp = QStringLiteral("/w/App");
// More rows than the list model re-indexes after a move, so rows are also found by their order.
constexpr int kAppChats = 300;
constexpr int kSiteChats = 120;
const QString kSite = QStringLiteral("/w/Site");

// Few distinct times, so chats of both folders often tie and the order falls to the ids.
double timeOf(int slot) {
    return 1'699'000'000'000.0 + slot * 1000.0;
}

QJsonObject listReply(const QString& prefix, int count) {
    QJsonArray chats;
    for (int i = 0; i < count; ++i) {
        chats.append(QJsonObject{{"sessionId", prefix + QString::number(i)},
                                 {"title", QStringLiteral("Chat %1%2").arg(prefix).arg(i)},
                                 {"createdAt", timeOf(0)},
                                 {"lastMessageAt", timeOf(i % 7)}});
    }
    return QJsonObject{{"storeId", "store-" + prefix}, {"workspace", QJsonObject{}}, {"chats", chats}};
}

struct Fixture {
    Fixture() : hub(std::make_shared<ManualScheduler>()) {
        app->answerEveryCall = CallResult::success(listReply(QStringLiteral("a"), kAppChats));
        site->answerEveryCall = CallResult::success(listReply(QStringLiteral("b"), kSiteChats));
        hub.attachHost(kApp, kApp, true, app);
        hub.attachHost(kSite, kSite, false, site);
        hub.hostEvent(kApp, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        hub.hostEvent(kSite, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    ChatHub hub;
    std::shared_ptr<ScriptedRuntime> app = std::make_shared<ScriptedRuntime>();
    std::shared_ptr<ScriptedRuntime> site = std::make_shared<ScriptedRuntime>();
};

// What the list would show if it were made now.
QList<ChatListModel::Row> fresh(ChatHub& hub, const ChatFilter& filter) {
    ChatList list(&hub, filter, false, ChatList::Actions{});
    return list.model()->rows();
}

QString describe(const QList<ChatListModel::Row>& rows) {
    QStringList keys;
    for (const auto& r : rows)
        keys << r.key.hostId.section('/', -1) + ":" + r.key.sessionId;
    return keys.join(' ');
}

QJsonObject liveEvent(QRandomGenerator& random, int step, QString* host) {
    const bool app = random.bounded(2) == 0;
    *host = app ? kApp : kSite;
    const QString id = (app ? QStringLiteral("a%1") : QStringLiteral("b%1"))
                           .arg(random.bounded(app ? kAppChats : kSiteChats));
    switch (random.bounded(3)) {
    case 0:
        // Older, equal or newer than what the chat shows.
        return QJsonObject{{"type", "chat_message"},
                           {"sessionId", id},
                           {"message", QJsonObject{{"id", QStringLiteral("m%1").arg(step)},
                                                   {"role", "assistant"},
                                                   {"text", QStringLiteral("Answer %1").arg(step)},
                                                   {"createdAt", timeOf(int(random.bounded(12)))}}}};
    case 1:
        return QJsonObject{{"type", "chat_working"},
                           {"sessionId", id},
                           {"working", random.bounded(2) == 0},
                           {"statusText", QStringLiteral("Step %1").arg(step)}};
    default:
        return QJsonObject{
            {"type", "chat_draft"},
            {"sessionId", id},
            {"text", random.bounded(3) == 0 ? QString() : QStringLiteral("Draft %1").arg(step)},
            {"updatedAt", timeOf(int(random.bounded(12)))}};
    }
}

// A list reply in which a few chats changed; now and then one comes or goes as well.
void refreshSome(Fixture& f, QRandomGenerator& random, int step) {
    const bool app = random.bounded(2) == 0;
    ScriptedRuntime& runtime = app ? *f.app : *f.site;
    QJsonObject reply = runtime.answerEveryCall->value->toObject();
    QJsonArray chats = reply.value("chats").toArray();
    const int changes = 1 + int(random.bounded(3));
    for (int c = 0; c < changes && !chats.isEmpty(); ++c) {
        const int at = int(random.bounded(chats.size()));
        QJsonObject chat = chats[at].toObject();
        chat.insert("lastMessageAt", timeOf(int(random.bounded(14))));
        chat.insert("title", QStringLiteral("Renamed %1").arg(step));
        chats[at] = chat;
    }
    if (random.bounded(8) == 0)
        chats.append(QJsonObject{{"sessionId", QStringLiteral("%1new%2").arg(app ? "a" : "b").arg(step)},
                                 {"createdAt", timeOf(int(random.bounded(14)))}});
    else if (random.bounded(8) == 0 && chats.size() > 1)
        chats.removeAt(int(random.bounded(chats.size())));
    reply.insert("chats", chats);
    runtime.answerEveryCall = CallResult::success(reply);
    f.hub.refreshChats(app ? kApp : kSite);
}

// One of the changes the random tests make between checks, by kind: a live change (0, 1), a
// reply with a few chats changed (2), a selection (3), a search for `query` or none (4).
// False for any other kind, which is the caller's own.
bool changeSomething(Fixture& f, QRandomGenerator& random, int step, int kind, const QString& query) {
    switch (kind) {
    case 0:
    case 1: {
        QString host;
        const QJsonObject event = liveEvent(random, step, &host);
        f.hub.desktopEvent(host, event);
        return true;
    }
    case 2:
        refreshSome(f, random, step);
        return true;
    case 3:
        f.hub.select(
            ChatKey{random.bounded(2) ? kApp : kSite,
                    QStringLiteral("%1%2").arg(random.bounded(2) ? "a" : "b").arg(random.bounded(9))});
        return true;
    case 4:
        f.hub.setSearchText(random.bounded(2) ? query : QString());
        return true;
    default:
        return false;
    }
}

} // namespace

TEST(ChatListLiveTest, RowsMovedByLiveChangesAreTheRowsOfAFreshList) {
    for (const bool oneFolder : {false, true}) {
        SCOPED_TRACE(oneFolder ? "one folder" : "all folders");
        Fixture f;
        const ChatFilter filter = oneFolder ? ChatFilter::connection(kSite) : ChatFilter::all();
        ChatList list(&f.hub, filter, false, ChatList::Actions{});
        const tevra::test::ModelCheck check(list.model());
        ASSERT_EQ(list.model()->rowCount(), oneFolder ? kSiteChats : kAppChats + kSiteChats);
        QSignalSpy resets(list.model(), &QAbstractItemModel::modelReset);
        QSignalSpy moves(list.model(), &QAbstractItemModel::rowsMoved);

        QRandomGenerator random(oneFolder ? 7 : 11);
        for (int step = 0; step < 400; ++step) {
            // Sometimes two chats change in one turn of the loop.
            const int changes = random.bounded(4) == 0 ? 2 : 1;
            for (int c = 0; c < changes; ++c) {
                QString host;
                const QJsonObject event = liveEvent(random, step * 2 + c, &host);
                f.hub.desktopEvent(host, event);
            }
            // And sometimes the hosts' lists are read again.
            if (random.bounded(5) == 0)
                refreshSome(f, random, step);
            Fixture::settle();
            const auto expected = fresh(f.hub, filter);
            ASSERT_EQ(list.model()->rows(), expected)
                << "after step " << step << "\n shown: " << describe(list.model()->rows()).toStdString()
                << "\n fresh: " << describe(expected).toStdString();
            for (int i = 0; i < list.model()->rowCount(); ++i)
                ASSERT_EQ(list.model()->rowOf(list.model()->row(i).key), i) << "the key index at row " << i;
        }
        EXPECT_LE(resets.size(), 40) << "live changes and small replies move rows; only a chat that comes or "
                                        "goes builds the list again";
        EXPECT_GT(moves.size(), 20);
    }
}

TEST(ChatListLiveTest, ALiveChangeBesideOtherChangesOrDuringASearchIsStillRight) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    const tevra::test::ModelCheck check(list.model());

    // A live message and a chat that vanishes from the next list reply, in one turn.
    QJsonObject reply = listReply(QStringLiteral("a"), kAppChats);
    QJsonArray chats = reply.value("chats").toArray();
    chats.removeAt(3);
    reply.insert("chats", chats);
    f.app->answerEveryCall = CallResult::success(reply);
    f.hub.desktopEvent(kSite, QJsonObject{{"type", "chat_message"},
                                          {"sessionId", "b4"},
                                          {"message", QJsonObject{{"id", "x"},
                                                                  {"role", "assistant"},
                                                                  {"text", "Late"},
                                                                  {"createdAt", timeOf(30)}}}});
    f.hub.refreshChats(kApp);
    Fixture::settle();
    EXPECT_EQ(list.model()->rows(), fresh(f.hub, ChatFilter::all()));
    EXPECT_EQ(list.model()->rowCount(), kAppChats + kSiteChats - 1);
    EXPECT_EQ(list.model()->row(0).key, (ChatKey{kSite, "b4"}));

    // While searching, a live change can make a chat match or stop matching.
    f.hub.setSearchText(QStringLiteral("Answer"));
    Fixture::settle();
    EXPECT_EQ(list.model()->rowCount(), 0);
    f.hub.desktopEvent(kApp, QJsonObject{{"type", "chat_message"},
                                         {"sessionId", "a9"},
                                         {"message", QJsonObject{{"id", "y"},
                                                                 {"role", "assistant"},
                                                                 {"text", "Answer found"},
                                                                 {"createdAt", timeOf(31)}}}});
    Fixture::settle();
    EXPECT_EQ(list.model()->rows(), fresh(f.hub, ChatFilter::all()));

    // The search cleared and then a live change, in one turn: every chat is listed again.
    f.hub.setSearchText(QString());
    Fixture::settle();
    f.hub.setSearchText(QStringLiteral("chat a1"));
    Fixture::settle();
    QSignalSpy updates(&f.hub, &ChatHub::chatUpdated);
    f.hub.setSearchText(QString());
    f.hub.desktopEvent(kApp, QJsonObject{{"type", "chat_working"},
                                         {"sessionId", "a20"},
                                         {"working", true},
                                         {"statusText", "Reading"}});
    Fixture::settle();
    EXPECT_EQ(list.model()->rows(), fresh(f.hub, ChatFilter::all()));
    EXPECT_EQ(list.model()->rowCount(), kAppChats + kSiteChats - 1);
    EXPECT_EQ(updates.size(), 1); // the change patched in place

    // A live change and another chat chosen in one turn: the row left is no longer selected.
    f.hub.select(ChatKey{kApp, "a21"});
    Fixture::settle();
    f.hub.desktopEvent(
        kApp,
        QJsonObject{{"type", "chat_working"}, {"sessionId", "a20"}, {"working", false}, {"statusText", ""}});
    f.hub.select(ChatKey{kSite, "b22"});
    Fixture::settle();
    EXPECT_EQ(updates.size(), 2);
    EXPECT_EQ(list.model()->rows(), fresh(f.hub, ChatFilter::all()));
    EXPECT_FALSE(list.model()->row(*list.model()->rowOf(ChatKey{kApp, "a21"})).view.selected);
}

namespace {

// An answer, newest in its chat or (late) older than what the chat shows: then only the
// chat's unread count changes.
QJsonObject answerIn(const QString& sessionId, int n, bool late) {
    return QJsonObject{{"type", "chat_message"},
                       {"sessionId", sessionId},
                       {"message", QJsonObject{{"id", QStringLiteral("t%1").arg(n)},
                                               {"role", "assistant"},
                                               {"text", QStringLiteral("Answer %1").arg(n)},
                                               {"createdAt", late ? timeOf(-1) : timeOf(50 + n)}}}};
}

// The hub's unread counts added up by folder, as the folder rail shows them.
void expectUnreadSums(const ChatHub& hub) {
    QHash<QString, int> byHost;
    int total = 0;
    for (auto it = hub.unread().cbegin(); it != hub.unread().cend(); ++it) {
        byHost[it.key().hostId] += it.value();
        total += it.value();
    }
    EXPECT_EQ(hub.totalUnread(), total);
    for (const QString& host : {kApp, kSite})
        EXPECT_EQ(hub.unreadCount(host), byHost.value(host)) << host.toStdString();
}

} // namespace

// The list marks only the chats whose unread count, draft or selection changed since it last
// marked its rows. Chats read, left, typed in and answered in one turn, in either order,
// are marked as a list made afresh marks them.
TEST(ChatListLiveTest, MarksChangedInOneTurnAreTheMarksOfAFreshList) {
    using Step = std::function<void(Fixture&)>;
    const auto answer = [](const QString& host, const QString& chat, bool late = false) {
        static int n = 0;
        return Step([=](Fixture& f) { f.hub.desktopEvent(host, answerIn(chat, ++n, late)); });
    };
    const auto late = [&answer](const QString& host, const QString& chat) {
        return answer(host, chat, true);
    };
    const auto choose = [](const QString& host, const QString& chat) {
        return Step([=](Fixture& f) { f.hub.select(ChatKey{host, chat}, false); });
    };
    const auto type = [](const QString& text) { return Step([=](Fixture& f) { f.hub.userTyped(text); }); };
    const auto remoteDraft = [](const QString& host, const QString& chat, const QString& text) {
        static int n = 0;
        return Step([=](Fixture& f) {
            f.hub.desktopEvent(host, QJsonObject{{"type", "chat_draft"},
                                                 {"sessionId", chat},
                                                 {"text", text},
                                                 {"updatedAt", timeOf(80 + ++n)}});
        });
    };
    const auto detach = [](const QString& host) {
        return Step([=](Fixture& f) {
            f.hub.detachHost(host);
            f.hub.attachHost(host, host, host == kApp, host == kApp ? f.app : f.site);
            f.hub.hostEvent(host, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        });
    };
    struct Turn {
        const char* what;
        QList<Step> steps;
    };
    const QList<Turn> turns{
        {"answered, then read", {answer(kApp, "a1"), late(kApp, "a1"), choose(kApp, "a1")}},
        {"read, then answered", {choose(kSite, "b2"), late(kSite, "b2"), answer(kSite, "b2")}},
        {"answered, read, left and answered again",
         {late(kApp, "a3"), choose(kApp, "a3"), choose(kSite, "b3"), late(kApp, "a3")}},
        {"answered elsewhere, then that chat read",
         {late(kSite, "b4"), choose(kSite, "b4"), late(kApp, "a1")}},
        {"late answers only", {late(kSite, "b6"), late(kApp, "a2"), late(kApp, "a2")}},
        {"typed in, left for an answered chat",
         {type("Half a thought"), choose(kApp, "a5"), late(kSite, "b4")}},
        {"the typed chat answered and chosen back",
         {late(kSite, "b4"), choose(kSite, "b4"), choose(kApp, "a6"), late(kSite, "b4")}},
        {"drafts written on another device, one for the chat shown",
         {remoteDraft(kSite, "b5", "From the phone"), remoteDraft(kApp, "a5", "Shown here"),
          choose(kSite, "b5")}},
        {"a folder's chats answered, then the folder attached again",
         {late(kSite, "b7"), late(kApp, "a7"), detach(kSite)}},
        {"none selected after answers",
         {late(kApp, "a8"), Step([](Fixture& f) { f.hub.select(std::nullopt); })}},
    };
    for (const ChatFilter& filter : {ChatFilter::all(), ChatFilter::connection(kSite)}) {
        Fixture f;
        ChatList list(&f.hub, filter, false, ChatList::Actions{});
        const tevra::test::ModelCheck check(list.model());
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::string(turn.what) + (filter.isAll() ? ", all folders" : ", one folder"));
            for (const Step& step : turn.steps)
                step(f);
            Fixture::settle();
            const QList<ChatListModel::Row> expected = fresh(f.hub, filter);
            ASSERT_EQ(list.model()->rows(), expected);
            expectUnreadSums(f.hub);
            if (const auto selected = f.hub.selection()) {
                EXPECT_EQ(f.hub.unread().value(*selected), 0);
            }
            // The row the keys move from.
            std::optional<int> drawnSelected;
            for (int i = 0; i < expected.size() && !drawnSelected; ++i) {
                if (expected[i].view.selected)
                    drawnSelected = i;
            }
            EXPECT_EQ(list.model()->selectedRow(), drawnSelected);
        }
    }
}

// Typing a search narrows the rows the list holds instead of asking the hub again: at every
// keystroke (longer, shorter, another case, another word), with a selected chat, in both
// filters, the rows are those a list made afresh from the hub shows.
TEST(ChatListLiveTest, SearchKeystrokesShowTheRowsOfAFreshList) {
    Fixture f;
    f.hub.desktopEvent(kSite,
                       QJsonObject{{"type", "chat_message"},
                                   {"sessionId", "b7"},
                                   {"message", QJsonObject{{"id", "z"},
                                                           {"role", "assistant"},
                                                           {"text", QStringLiteral("Straße und ÄRGER")},
                                                           {"createdAt", timeOf(40)}}}});
    // The Kelvin sign folds to an ASCII k: "key" finds it.
    f.hub.desktopEvent(kApp,
                       QJsonObject{{"type", "chat_message"},
                                   {"sessionId", "a5"},
                                   {"message", QJsonObject{{"id", "k"},
                                                           {"role", "assistant"},
                                                           {"text", QStringLiteral("The \u212Aey point")},
                                                           {"createdAt", timeOf(41)}}}});
    // Drafts typed here and left: the hub holds their texts, which a search also matches.
    for (const ChatKey& key : {ChatKey{kApp, "a7"}, ChatKey{kSite, "b3"}, ChatKey{kApp, "a250"}}) {
        f.hub.select(key);
        f.hub.userTyped(QStringLiteral("Plan the zebra crossing for ") + key.sessionId);
    }
    f.hub.select(ChatKey{kApp, "a12"});
    Fixture::settle();
    ASSERT_EQ(f.hub.draftTexts().size(), 3);
    for (const ChatFilter& filter : {ChatFilter::all(), ChatFilter::connection(kApp)}) {
        ChatList list(&f.hub, filter, false, ChatList::Actions{});
        f.hub.select(ChatKey{kApp, "a12"});
        Fixture::settle();
        const QStringList typed{"c",     "ch",   "chat a1", "chat a12", "CHAT A1", "  chat a2\t",
                                "ärger", "ÄR",   "straße",  "b",        "",        "a3",
                                "zzz",   "a",    "key",     "KEY",      "zebra",   "ZEBRA cr",
                                "",      "zebr", "zebra c", "a2"};
        for (const QString& query : typed) {
            f.hub.setSearchText(query);
            Fixture::settle();
            const QList<ChatListModel::Row> expected = fresh(f.hub, filter);
            EXPECT_EQ(list.model()->rows(), expected)
                << query.toStdString() << ": " << describe(list.model()->rows()).toStdString() << " vs "
                << describe(expected).toStdString();
            if (query.startsWith(QStringLiteral("zebr"), Qt::CaseInsensitive)) {
                EXPECT_TRUE(list.model()->rowOf(ChatKey{kApp, "a7"})) << query.toStdString();
            }
        }
        // Another chat chosen and a key typed in one turn: the rows found are marked too.
        f.hub.setSearchText(QStringLiteral("chat"));
        Fixture::settle();
        f.hub.select(ChatKey{kApp, "a3"});
        f.hub.setSearchText(QStringLiteral("chat a"));
        Fixture::settle();
        EXPECT_EQ(list.model()->rows(), fresh(f.hub, filter));
        ASSERT_TRUE(list.model()->rowOf(ChatKey{kApp, "a3"}));
        EXPECT_TRUE(list.model()->row(*list.model()->rowOf(ChatKey{kApp, "a3"})).view.selected);
        f.hub.select(ChatKey{kApp, "a12"});
        f.hub.setSearchText(QString());
        Fixture::settle();
        EXPECT_EQ(list.model()->rows(), fresh(f.hub, filter));
    }
}

// Switching the filter moves the rows the list holds (the other folders' rows are put aside
// and merged back): between switches, live changes, replies, a selection and a search change
// what the put-aside rows stand for; every switch still shows what a fresh list shows.
TEST(ChatListLiveTest, FilterSwitchesBetweenChangesShowTheRowsOfAFreshList) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    const tevra::test::ModelCheck check(list.model());
    const QList<ChatFilter> filters{ChatFilter::all(), ChatFilter::connection(kApp), ChatFilter::all(),
                                    ChatFilter::connection(kSite)};
    QRandomGenerator random(23);
    for (int step = 0; step < 160; ++step) {
        const ChatFilter filter = filters[int(random.bounded(filters.size()))];
        list.setFilter(filter);
        // Changes not yet shown are shown at the next turn of the loop, with the switch or after it.
        Fixture::settle();
        const QList<ChatListModel::Row> expected = fresh(f.hub, filter);
        ASSERT_EQ(list.model()->rows(), expected)
            << "switch at step " << step << "\n shown: " << describe(list.model()->rows()).toStdString()
            << "\n fresh: " << describe(expected).toStdString();
        for (int i = 0; i < list.model()->rowCount(); ++i)
            ASSERT_EQ(list.model()->rowOf(list.model()->row(i).key), i) << "the key index at row " << i;
        // Otherwise switched again with nothing changed.
        changeSomething(f, random, step, int(random.bounded(6)), QStringLiteral("chat b1"));
        if (random.bounded(3) != 0)
            Fixture::settle();
    }
}

namespace {

// The list's rows as drawn on screen.
QImage drawn(ChatList& list) {
    QWidget* viewport = list.listView()->viewport();
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    // At the screen's resolution, as the rows were drawn there.
    image.setDotsPerMeterX(qRound(viewport->logicalDpiX() / 0.0254));
    image.setDotsPerMeterY(qRound(viewport->logicalDpiY() / 0.0254));
    image.fill(Qt::white);
    viewport->render(&image);
    return image;
}

// A list made now, scrolled as `shown` is.
QImage drawnFresh(ChatHub& hub, const ChatFilter& filter, ChatList& shown) {
    ChatList list(&hub, filter, false, ChatList::Actions{});
    list.resize(shown.size());
    list.show();
    Fixture::settle();
    list.listView()->verticalScrollBar()->setValue(shown.listView()->verticalScrollBar()->value());
    return drawn(list);
}

} // namespace

// Rows drawn again keep what they drew until they change: after every kind of change, and
// after switching the filter and back, the list looks as a list drawn afresh does.
TEST(ChatListLiveTest, RowsDrawnAgainLookAsRowsDrawnAfresh) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    list.resize(300, 500);
    list.show();
    Fixture::settle();
    QRandomGenerator random(5);
    const QList<ChatFilter> filters{ChatFilter::all(), ChatFilter::connection(kApp)};
    for (int step = 0; step < 24; ++step) {
        const ChatFilter filter = filters[step % 2];
        list.setFilter(filter);
        Fixture::settle();
        ASSERT_EQ(drawn(list), drawnFresh(f.hub, filter, list)) << "at step " << step;
        // A chat on screen changes (never set working: its spinner turns with the time the
        // list has been shown).
        const ChatKey shown = list.model()->row(int(random.bounded(4))).key;
        switch (step % 4) {
        case 0:
            f.hub.desktopEvent(
                shown.hostId,
                QJsonObject{{"type", "chat_message"},
                            {"sessionId", shown.sessionId},
                            {"message", QJsonObject{{"id", QStringLiteral("d%1").arg(step)},
                                                    {"role", "assistant"},
                                                    {"text", QStringLiteral("Drawn %1").arg(step)},
                                                    {"createdAt", timeOf(20 + step)}}}});
            break;
        case 1: {
            ScriptedRuntime& runtime = shown.hostId == kApp ? *f.app : *f.site;
            QJsonObject reply = runtime.answerEveryCall->value->toObject();
            QJsonArray chats = reply.value("chats").toArray();
            for (qsizetype i = 0; i < chats.size(); ++i) {
                QJsonObject chat = chats[i].toObject();
                if (chat.value("sessionId").toString() == shown.sessionId) {
                    chat.insert("title", QStringLiteral("Renamed on screen %1").arg(step));
                    chats[i] = chat;
                }
            }
            reply.insert("chats", chats);
            runtime.answerEveryCall = CallResult::success(reply);
            f.hub.refreshChats(shown.hostId);
            break;
        }
        case 2:
            f.hub.select(shown);
            break;
        default:
            f.hub.desktopEvent(shown.hostId, QJsonObject{{"type", "chat_draft"},
                                                         {"sessionId", shown.sessionId},
                                                         {"text", QStringLiteral("Draft %1").arg(step)},
                                                         {"updatedAt", timeOf(20 + step)}});
            break;
        }
        Fixture::settle();
        ASSERT_EQ(drawn(list), drawnFresh(f.hub, filter, list)) << "after change " << step;
    }
}

// A chat set working by a live change turns its spinner, whether it is the only change of
// its turn or comes after a move; once it stops, the row stays still.
TEST(ChatListLiveTest, AWorkingChatsSpinnerTurnsUntilItStops) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    list.resize(300, 500);
    list.show();
    Fixture::settle();
    const auto turnsFor = [&](int ms) {
        const QImage before = drawn(list);
        QTest::qWait(ms);
        return drawn(list) != before;
    };
    const ChatKey top = list.model()->row(0).key;
    const auto working = [&](const ChatKey& key, bool on) {
        f.hub.desktopEvent(key.hostId, QJsonObject{{"type", "chat_working"},
                                                   {"sessionId", key.sessionId},
                                                   {"working", on},
                                                   {"statusText", on ? "Reading" : ""}});
        Fixture::settle();
    };
    EXPECT_FALSE(turnsFor(300));
    working(top, true);
    EXPECT_TRUE(turnsFor(300));
    working(top, false);
    QTest::qWait(200);
    EXPECT_FALSE(turnsFor(300));

    // A chat low in the list gets a message (moving it to the top), then starts working.
    const ChatKey low = list.model()->row(list.model()->rowCount() - 1).key;
    f.hub.desktopEvent(low.hostId, QJsonObject{{"type", "chat_message"},
                                               {"sessionId", low.sessionId},
                                               {"message", QJsonObject{{"id", "lifted"},
                                                                       {"role", "assistant"},
                                                                       {"text", "Lifted"},
                                                                       {"createdAt", timeOf(40)}}}});
    Fixture::settle();
    ASSERT_EQ(list.model()->row(0).key, low);
    working(low, true);
    EXPECT_TRUE(turnsFor(300));
}

namespace {

// Where the view puts rows down the list: the scroll range, and each sampled row's top,
// height and the row found at its middle, scrolled to `scroll`. (How wide Qt makes rows
// depends on the room it had at earlier layouts, in a fresh list too.)
std::string placesOf(ChatList& list, int scroll) {
    ChatListView* view = list.listView();
    view->verticalScrollBar()->setValue(scroll);
    const int n = list.model()->rowCount();
    // Without rows the view is hidden, its range left as it was.
    if (n == 0)
        return "no rows";
    QStringList out{QStringLiteral("rows %1 range %2").arg(n).arg(view->verticalScrollBar()->maximum())};
    for (const int row : {0, 1, n / 3, n / 2, n - 2, n - 1}) {
        if (row < 0 || row >= n)
            continue;
        const QRect r = view->visualRect(list.model()->index(row));
        out << QStringLiteral("%1: top %2 height %3, row %4 at its centre")
                   .arg(row)
                   .arg(r.y())
                   .arg(r.height())
                   .arg(view->indexAt(QPoint(view->viewport()->width() / 2, r.center().y())).row());
    }
    return out.join(QStringLiteral("; ")).toStdString();
}

} // namespace

// Rows laid out once keep their places through changes that lay nothing out again: after
// live changes, replies, selections, searches and filter switches, every row stands where
// a list made now puts it.
TEST(ChatListLiveTest, RowsStandWhereAFreshListPutsThem) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    list.resize(300, 500);
    list.show();
    Fixture::settle();
    const QList<ChatFilter> filters{ChatFilter::all(), ChatFilter::connection(kApp),
                                    ChatFilter::connection(kSite)};
    QRandomGenerator random(31);
    for (int step = 0; step < 120; ++step) {
        const int kind = int(random.bounded(6));
        if (!changeSomething(f, random, step, kind, QStringLiteral("chat a1")))
            list.setFilter(filters[int(random.bounded(filters.size()))]);
        Fixture::settle();
        ChatList fresh(&f.hub, list.filter(), false, ChatList::Actions{});
        fresh.resize(list.size());
        fresh.show();
        Fixture::settle();
        const int scroll = int(random.bounded(list.listView()->verticalScrollBar()->maximum() + 1));
        ASSERT_EQ(placesOf(list, scroll), placesOf(fresh, scroll)) << "at step " << step << " " << kind;
    }
}

// Queries typed and taken back between changes, and in the same turn as them: each shows
// what a fresh list shows, also where a shorter query was searched before the change.
TEST(ChatListLiveTest, QueriesTypedAndTakenBackBetweenChangesShowTheRowsOfAFreshList) {
    Fixture f;
    const QString letters = QStringLiteral("chat a1b2 rn");
    for (const ChatFilter& filter : {ChatFilter::all(), ChatFilter::connection(kApp)}) {
        ChatList list(&f.hub, filter, false, ChatList::Actions{});
        Fixture::settle();
        QRandomGenerator random(41);
        QString query;
        for (int step = 0; step < 240; ++step) {
            if (query.isEmpty() || (random.bounded(3) != 0 && query.size() < 9))
                query += letters[int(random.bounded(letters.size()))];
            else
                query.chop(1 + int(random.bounded(std::min<qsizetype>(3, query.size()))));
            f.hub.setSearchText(query);
            if (random.bounded(2) == 0)
                Fixture::settle();
            switch (random.bounded(8)) {
            case 0: {
                QString host;
                const QJsonObject event = liveEvent(random, step, &host);
                f.hub.desktopEvent(host, event);
                break;
            }
            case 1:
                refreshSome(f, random, step);
                break;
            case 2:
                f.hub.select(ChatKey{kApp, QStringLiteral("a%1").arg(random.bounded(kAppChats))});
                f.hub.userTyped(random.bounded(2) ? QStringLiteral("chat b2 %1").arg(step) : QString());
                break;
            case 3:
                f.hub.select(ChatKey{kSite, QStringLiteral("b%1").arg(random.bounded(kSiteChats))});
                break;
            default:
                break;
            }
            Fixture::settle();
            const QList<ChatListModel::Row> expected = fresh(f.hub, filter);
            ASSERT_EQ(list.model()->rows(), expected)
                << "\"" << query.toStdString() << "\" at step " << step
                << "\n shown: " << describe(list.model()->rows()).toStdString()
                << "\n fresh: " << describe(expected).toStdString();
        }
        // A query found in a title, grown into one found only in the preview. (Searched in
        // the rows held without a search: a change during a search lists the hub's matches.)
        f.hub.setSearchText(QString());
        Fixture::settle();
        f.hub.desktopEvent(
            kApp, QJsonObject{{"type", "chat_message"},
                              {"sessionId", "a3"},
                              {"message", QJsonObject{{"id", "an"},
                                                      {"role", "assistant"},
                                                      {"text", QStringLiteral("Planning the answer")},
                                                      {"createdAt", timeOf(60)}}}});
        Fixture::settle();
        for (const QString& query : {QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("ans"),
                                     QStringLiteral("a"), QStringLiteral("pla"), QStringLiteral("plan")}) {
            f.hub.setSearchText(query);
            Fixture::settle();
            EXPECT_EQ(list.model()->rows(), fresh(f.hub, filter)) << query.toStdString();
            EXPECT_TRUE(list.model()->rowOf(ChatKey{kApp, "a3"})) << query.toStdString();
        }
        // A draft typed in the same turn as the key that narrows to it, and as the key that
        // takes back to a query searched before it.
        for (const QString& key : {QStringLiteral("a5"), QStringLiteral("a6")}) {
            f.hub.setSearchText(QString());
            Fixture::settle();
            f.hub.setSearchText(QStringLiteral("zeb"));
            Fixture::settle();
            f.hub.setSearchText(QStringLiteral("zebr"));
            Fixture::settle();
            f.hub.select(ChatKey{kApp, key});
            f.hub.userTyped(QStringLiteral("zebra ") + key);
            // Left for another chat: a draft of the chat shown is not searched.
            f.hub.select(ChatKey{kApp, QStringLiteral("a0")});
            f.hub.setSearchText(key == QStringLiteral("a5") ? QStringLiteral("zebra")
                                                            : QStringLiteral("zeb"));
            Fixture::settle();
            EXPECT_EQ(list.model()->rows(), fresh(f.hub, filter)) << key.toStdString();
            EXPECT_TRUE(list.model()->rowOf(ChatKey{kApp, key})) << key.toStdString();
        }
        f.hub.setSearchText(QString());
        Fixture::settle();
    }
}

// Rows span the list's whole width however the room changed: a wider or narrower column,
// and a filter switch that hides or shows the scroll bar.
TEST(ChatListLiveTest, RowsSpanTheWidthTheListHas) {
    Fixture f;
    ChatList list(&f.hub, ChatFilter::all(), false, ChatList::Actions{});
    list.resize(300, 500);
    list.show();
    Fixture::settle();
    const auto widths = [&] {
        ChatListView* view = list.listView();
        QStringList out;
        for (int row = 0; row < std::min(list.model()->rowCount(), 4); ++row)
            out << QString::number(view->visualRect(list.model()->index(row)).width());
        return QStringLiteral("viewport %1, rows %2")
            .arg(view->viewport()->width())
            .arg(out.join(' '))
            .toStdString();
    };
    const auto expected = [&] {
        const int w = list.listView()->viewport()->width();
        QStringList out;
        for (int row = 0; row < std::min(list.model()->rowCount(), 4); ++row)
            out << QString::number(w);
        return QStringLiteral("viewport %1, rows %2").arg(w).arg(out.join(' ')).toStdString();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"wider", [&] { list.resize(420, 500); }},
        {"narrower", [&] { list.resize(260, 500); }},
        {"one match, the scroll bar gone", [&] { f.hub.setSearchText(QStringLiteral("chat b119")); }},
        {"every row, the scroll bar back", [&] { f.hub.setSearchText(QString()); }},
        {"one folder", [&] { list.setFilter(ChatFilter::connection(kSite)); }},
        {"one match in it", [&] { f.hub.setSearchText(QStringLiteral("chat b119")); }},
        {"wider with one match", [&] { list.resize(380, 500); }},
        {"all rows again",
         [&] {
             f.hub.setSearchText(QString());
             list.setFilter(ChatFilter::all());
         }},
    };
    for (const Step& step : steps) {
        step.act();
        Fixture::settle();
        EXPECT_EQ(widths(), expected()) << step.what;
    }
}
