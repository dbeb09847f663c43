/*
 * Drives a chat thread through single messages, pages and send results, then checks the order, ids
 * and row keys it ends with. A sent text starts as a local pending bubble; a host copy, a settle
 * or a failure later decides what becomes of it, while the row key stays with the row so a view
 * can follow it through a change of id. The small tests pin one rule each with hand-picked times.
 * The two long ones run random operations and compare the thread with a freshly built one or with
 * its own earlier states.
 */
#include "ChatThread.h"

#include <gtest/gtest.h>

#include <random>

using namespace tevra;

namespace {

// The id doubles as the row key, and both times are equal. A test that needs an older or newer
// revision must therefore set updatedAt itself afterwards.
ChatMessage msg(const QString& id, double at, const QString& role = QStringLiteral("assistant"),
                const QString& text = QStringLiteral("t")) {
    ChatMessage m;
    m.id = id;
    m.rowKey = id;
    m.role = role;
    m.text = text;
    m.createdAt = at;
    m.updatedAt = at;
    return m;
}

// The form in which a sent text comes back from the host: role user, origin desktop and an id of
// its own. Nothing in it names the bubble, so the tests that pair the two rely on text and time.
ChatMessage hostCopy(const QString& id, double at, const QString& text) {
    ChatMessage m = msg(id, at, QStringLiteral("user"), text);
    m.origin = QStringLiteral("desktop");
    return m;
}

QStringList ids(const ChatThread& t) {
    QStringList out;
    for (const auto& m : t.messages())
        out << m.id;
    return out;
}

QStringList rowKeys(const ChatThread& t) {
    QStringList out;
    for (const auto& m : t.messages())
        out << m.rowKey;
    return out;
}

} // namespace

// A revision is refused only when its updatedAt is lower: 9 against 10 leaves "t" in place, while
// an equal 10 replaces it. The row key of the message already held wins over the incoming one, so
// "row-a" survives although the revision carries "a".
TEST(ChatThreadApply, RevisionsReplaceOnlyWhenNotOlder) {
    ChatThread t;
    ChatMessage a = msg(QStringLiteral("a"), 10);
    a.rowKey = QStringLiteral("row-a");
    t.setMessages({a});
    ChatMessage older = msg(QStringLiteral("a"), 10, QStringLiteral("assistant"), QStringLiteral("old"));
    older.updatedAt = 9;
    t.apply(older);
    EXPECT_EQ(t.messages()[0].text, QStringLiteral("t"));
    ChatMessage same = msg(QStringLiteral("a"), 10, QStringLiteral("assistant"), QStringLiteral("same"));
    t.apply(same);
    EXPECT_EQ(t.messages()[0].text, QStringLiteral("same"));
    EXPECT_EQ(t.messages()[0].rowKey, QStringLiteral("row-a"));
}

// Equal times keep the order of arrival: c at 10 goes after a at 10 but before b at 20.
TEST(ChatThreadApply, InsertsInTimeOrderAfterEqualTimes) {
    ChatThread t;
    t.apply(msg(QStringLiteral("b"), 20));
    t.apply(msg(QStringLiteral("a"), 10));
    t.apply(msg(QStringLiteral("c"), 10));
    t.apply(msg(QStringLiteral("d"), 30));
    EXPECT_EQ(ids(t), (QStringList{"a", "c", "b", "d"}));
}

TEST(ChatThreadApply, HostCopyTakesOldestPendingBubbleOfSameText) {
    ChatThread t;
    t.setMessages({msg(QStringLiteral("x"), 1)});
    const ChatMessage p1 = ChatMessage::pending(QStringLiteral("yes"), 10, {});
    const ChatMessage p2 = ChatMessage::pending(QStringLiteral("yes"), 11, {});
    t.apply(p1);
    t.apply(p2);
    // Both bubbles match by text and are older than 12, so age decides: p1, made at 10, gives up
    // its place and its row key, and p2 from 11 stays in flight.
    t.apply(hostCopy(QStringLiteral("u:1"), 12, QStringLiteral("yes")));
    EXPECT_EQ(ids(t), (QStringList{"x", "u:1", p2.id}));
    EXPECT_EQ(t.messages()[1].rowKey, p1.id);
}

TEST(ChatThreadApply, AnOlderMessageWithTheSameTextLeavesThePendingBubbleInFlight) {
    // "ok" sent a minute ago reaches the thread again (a revision, another device's sync)
    // while a new "ok" is still being sent: it is the earlier message, not this one's copy.
    ChatThread t;
    const ChatMessage pending = ChatMessage::pending(QStringLiteral("ok"), 60'000, {});
    t.apply(pending);
    t.apply(hostCopy(QStringLiteral("u:earlier"), 1'000, QStringLiteral("ok")));
    EXPECT_EQ(ids(t), (QStringList{"u:earlier", pending.id}));
    EXPECT_TRUE(t.messages()[1].isSending());
    EXPECT_EQ(t.messages()[0].rowKey, QStringLiteral("u:earlier"));

    // The copy written as or after the bubble was still takes its place.
    t.apply(hostCopy(QStringLiteral("u:now"), 60'000, QStringLiteral("ok")));
    EXPECT_EQ(ids(t), (QStringList{"u:earlier", "u:now"}));
    EXPECT_EQ(t.messages()[1].rowKey, pending.id);

    // The same holds for a newest page.
    ChatThread r;
    const ChatMessage again = ChatMessage::pending(QStringLiteral("ok"), 60'000, {});
    r.setMessages({again});
    r.replaceNewest({hostCopy(QStringLiteral("u:earlier"), 1'000, QStringLiteral("ok"))}, false);
    EXPECT_EQ(ids(r), (QStringList{"u:earlier", again.id}));
    EXPECT_EQ(r.messages()[0].rowKey, QStringLiteral("u:earlier"));
    EXPECT_TRUE(r.messages()[1].isSending());
}

// Only a host copy may take over a bubble. Were local ones matched by text as well, sending the
// same word twice would lose the second send.
TEST(ChatThreadApply, SecondLocalBubbleWithSameTextIsItsOwnMessage) {
    ChatThread t;
    const ChatMessage p1 = ChatMessage::pending(QStringLiteral("continue"), 10, {});
    const ChatMessage p2 = ChatMessage::pending(QStringLiteral("continue"), 11, {});
    t.apply(p1);
    t.apply(p2);
    EXPECT_EQ(ids(t), (QStringList{p1.id, p2.id}));
}

TEST(ChatThreadApply, FailureOfADisplacedBubbleStillShows) {
    // Two sends of "yes"; the second is delivered first and its host copy lands on the
    // first bubble's row. Then the first send fails.
    ChatThread t;
    const ChatMessage p1 = ChatMessage::pending(QStringLiteral("yes"), 10, {});
    const ChatMessage p2 = ChatMessage::pending(QStringLiteral("yes"), 11, {});
    t.apply(p1);
    t.apply(p2);
    // The copy now stands in p1's row and carries p1's id as its row key, though it belongs to the
    // second send. No message has the id p1.id any more.
    t.apply(hostCopy(QStringLiteral("u:c2"), 12, QStringLiteral("yes")));
    // The failure must still be shown, so a failed message with p1's id has to come back, and it
    // cannot share the row key that the copy already holds.
    t.fail(p1.id, QStringLiteral("timed out"));
    // The client id c2 stands for the message u:c2, which is already in the thread, so p2's bubble
    // must go instead of becoming a duplicate. That leaves two messages: the copy and the failed
    // send.
    t.settle(p2.id, QStringLiteral("c2"));

    ASSERT_EQ(t.messages().size(), 2);
    int failed = 0;
    for (const auto& m : t.messages()) {
        if (m.isFailed()) {
            ++failed;
            EXPECT_EQ(m.id, p1.id);
            EXPECT_EQ(m.error(), QStringLiteral("timed out"));
            EXPECT_EQ(m.text, QStringLiteral("yes"));
        }
    }
    EXPECT_EQ(failed, 1);
    const QStringList keys = rowKeys(t);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 2) << "row keys must stay unique";
}

// Unlike the displaced bubble above, this id has left no trace in the thread, so no failed message
// may be made up for it.
TEST(ChatThreadApply, FailOnUnknownIdChangesNothing) {
    ChatThread t;
    t.setMessages({msg(QStringLiteral("a"), 1)});
    const ChatThread before = t;
    t.fail(QStringLiteral("local:gone"), QStringLiteral("x"));
    EXPECT_EQ(t, before);
}

TEST(ChatThreadSettle, Table) {
    const ChatMessage p = ChatMessage::pending(QStringLiteral("hi"), 10, {});
    {
        ChatThread t;
        t.setMessages({p});
        // Without a client id there is nothing to rename the bubble to: it keeps its local id and
        // only loses its sending status.
        t.settle(p.id, QString());
        EXPECT_EQ(t.messages()[0].id, p.id);
        EXPECT_FALSE(t.messages()[0].status());
    }
    {
        ChatThread t;
        t.setMessages({p, hostCopy(QStringLiteral("u:c"), 11, QStringLiteral("other"))});
        // The host copy came before the answer to the send. The bubble is dropped by id, even
        // though the texts differ.
        t.settle(p.id, QStringLiteral("c"));
        EXPECT_EQ(ids(t), (QStringList{"u:c"}));
    }
    {
        ChatThread t;
        t.setMessages({p});
        // No copy is here yet, so the bubble itself becomes u:c and keeps its row key. Its
        // updatedAt drops to 0, because a revision with a lower time is refused: the copy below,
        // with updatedAt 1, would otherwise lose to the bubble's own time of 10.
        t.settle(p.id, QStringLiteral("c"));
        EXPECT_EQ(t.messages()[0].id, QStringLiteral("u:c"));
        EXPECT_EQ(t.messages()[0].rowKey, p.id);
        EXPECT_EQ(t.messages()[0].updatedAt, 0);
        // The host's copy always replaces the settled bubble.
        ChatMessage copy = hostCopy(QStringLiteral("u:c"), 10, QStringLiteral("hi"));
        copy.updatedAt = 1;
        t.apply(copy);
        EXPECT_EQ(t.messages().size(), 1);
        EXPECT_EQ(t.messages()[0].updatedAt, 1);
        EXPECT_EQ(t.messages()[0].rowKey, p.id);
    }
}

TEST(ChatThreadReplaceNewest, KeepsEarlierPagesWhenPageStartsInside) {
    ChatThread t;
    t.hasMore = true;
    t.loading = true;
    t.error = QStringLiteral("old error");
    const ChatMessage local = ChatMessage::pending(QStringLiteral("zzz"), 5, {});
    t.setMessages(
        {msg(QStringLiteral("a"), 1), local, msg(QStringLiteral("b"), 2), msg(QStringLiteral("c"), 3)});
    // The page starts with b, which the thread already holds, so a is an earlier page and stays.
    // The page's false says nothing about what lies before a, so hasMore stays true. The local
    // bubble at 5 is put back by time, after d at 4.
    t.replaceNewest({msg(QStringLiteral("b"), 2), msg(QStringLiteral("c"), 3), msg(QStringLiteral("d"), 4)},
                    false);
    EXPECT_EQ(ids(t), (QStringList{"a", "b", "c", "d", local.id}));
    EXPECT_TRUE(t.hasMore);
    EXPECT_FALSE(t.loading);
    EXPECT_FALSE(t.error);
}

TEST(ChatThreadReplaceNewest, PageNotInThreadTakesItsMoreFlag) {
    ChatThread t;
    t.hasMore = false;
    t.setMessages({msg(QStringLiteral("a"), 1), msg(QStringLiteral("late"), 9)});
    // Nothing links this page to the thread, so there may be a gap before x: a at 1 is dropped and
    // the page's own flag is taken. The message at 9 is newer than the page's newest, 5, and is
    // kept as one that arrived live.
    t.replaceNewest({msg(QStringLiteral("x"), 5)}, true);
    EXPECT_EQ(ids(t), (QStringList{"x", "late"}));
    EXPECT_TRUE(t.hasMore);
}

TEST(ChatThreadReplaceNewest, EmptyPageKeepsTimedAndLocalMessages) {
    ChatThread t;
    const ChatMessage failed = [] {
        ChatMessage m = ChatMessage::pending(QStringLiteral("f"), 0, {});
        m.setStatus(QStringLiteral("error"));
        return m;
    }();
    t.setMessages({msg(QStringLiteral("zero"), 0), msg(QStringLiteral("a"), 3), failed});
    t.hasMore = true;
    // With no page to compare against, the limit is time 0: the message at 0 goes and the one at 3
    // stays. The failed bubble is also at 0 but is local, so it is kept, and it sorts before a.
    t.replaceNewest({}, false);
    EXPECT_EQ(ids(t), (QStringList{failed.id, "a"}));
    EXPECT_FALSE(t.hasMore);
}

TEST(ChatThreadReplaceNewest, PendingBubbleGivesItsRowToTheHostCopy) {
    ChatThread t;
    const ChatMessage p = ChatMessage::pending(QStringLiteral("hello"), 5, {});
    const ChatMessage other = ChatMessage::pending(QStringLiteral("not yet"), 6, {});
    t.setMessages({msg(QStringLiteral("a"), 1), p, other});
    // A page pairs copies with bubbles as apply() does, and a copy with the same time as the
    // bubble, 5, still counts. The bubble with other text stays behind the page.
    t.replaceNewest(
        {msg(QStringLiteral("a"), 1), hostCopy(QStringLiteral("u:1"), 5, QStringLiteral("hello"))}, false);
    EXPECT_EQ(ids(t), (QStringList{"a", "u:1", other.id}));
    EXPECT_EQ(t.messages()[1].rowKey, p.id);
}

TEST(ChatThreadReplaceNewest, OneHostCopyAbsorbsOnlyOnePendingBubble) {
    // An earlier "yes" already in the thread and in the page is no copy of a new bubble.
    ChatThread t;
    const ChatMessage p1 = ChatMessage::pending(QStringLiteral("yes"), 5, {});
    const ChatMessage p2 = ChatMessage::pending(QStringLiteral("yes"), 6, {});
    t.setMessages({hostCopy(QStringLiteral("u:old"), 1, QStringLiteral("yes")), p1, p2});
    // Two copies and two bubbles share one text, yet only u:new is new to the thread. It takes p1,
    // the older bubble; if u:old took one as well, p2 would vanish while still being sent.
    t.replaceNewest({hostCopy(QStringLiteral("u:old"), 1, QStringLiteral("yes")),
                     hostCopy(QStringLiteral("u:new"), 5, QStringLiteral("yes"))},
                    false);
    EXPECT_EQ(ids(t), (QStringList{"u:old", "u:new", p2.id}));
    EXPECT_EQ(t.messages()[1].rowKey, p1.id);
    EXPECT_TRUE(t.messages()[2].isSending());
}

TEST(ChatThreadReplaceNewest, LiveMessageSurvivesOnlyWhenNewer) {
    ChatThread t;
    t.setMessages({msg(QStringLiteral("a"), 1), msg(QStringLiteral("live-old"), 2),
                   msg(QStringLiteral("live-new"), 9)});
    // The page reaches up to 3. A message at 2 that it lacks is taken as gone, while the one at 9
    // came after the page and stays.
    t.replaceNewest({msg(QStringLiteral("a"), 1), msg(QStringLiteral("b"), 3)}, false);
    EXPECT_EQ(ids(t), (QStringList{"a", "b", "live-new"}));
}

TEST(ChatThreadPrepend, DropsKnownIdsAndClearsFlag) {
    ChatThread t;
    t.loadingEarlier = true;
    t.loading = true;
    t.setMessages({msg(QStringLiteral("c"), 3)});
    // The known c is skipped in the middle of the page, and the rest keeps its order in front.
    // Only loadingEarlier ends here, since a load of the newest page may be running at the same
    // time.
    t.prepend({msg(QStringLiteral("a"), 1), msg(QStringLiteral("c"), 3), msg(QStringLiteral("b"), 2)}, true);
    EXPECT_EQ(ids(t), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(t.hasMore);
    EXPECT_FALSE(t.loadingEarlier);
    EXPECT_TRUE(t.loading);
}

TEST(ChatThreadVisible, HidesEmptyAnswersAndFindsNewestAnswer) {
    ChatThread t;
    ChatMessage empty = msg(QStringLiteral("e"), 1, QStringLiteral("assistant"), QString());
    ChatMessage emptyFailed = empty;
    emptyFailed.id = QStringLiteral("ef");
    emptyFailed.setStatus(QStringLiteral("error"));
    ChatMessage onlyFiles = empty;
    onlyFiles.id = QStringLiteral("files");
    onlyFiles.setAttachments({ChatAttachment{QStringLiteral("a.png")}});
    // setMessages() keeps the order given, although the times run 1, 2, 1, 1, 1, 3.
    t.setMessages({msg(QStringLiteral("u"), 1, QStringLiteral("user")), msg(QStringLiteral("a"), 2), empty,
                   emptyFailed, onlyFiles, msg(QStringLiteral("s"), 3, QStringLiteral("system"))});
    QStringList visible;
    for (const auto& m : t.visibleMessages())
        visible << m.id;
    EXPECT_EQ(visible, (QStringList{"u", "a", "ef", "files", "s"}));
    // A failed answer counts even without text, whereas the message with only files and the system
    // message after it are passed over.
    EXPECT_EQ(t.newestAnswerId(), QStringLiteral("ef"));

    ChatThread plain;
    plain.setMessages({msg(QStringLiteral("u"), 1, QStringLiteral("user")), msg(QStringLiteral("a"), 2),
                       onlyFiles, msg(QStringLiteral("s"), 3, QStringLiteral("system"))});
    EXPECT_EQ(plain.newestAnswerId(), QStringLiteral("a"));
    plain.apply(msg(QStringLiteral("u2"), 4, QStringLiteral("user")));
    // The newest answer must follow the last user message, so a new question leaves none.
    EXPECT_FALSE(plain.newestAnswerId());
}

// A long thread finds messages through an index it keeps up to date as messages come and
// go; after any sequence, every operation must do what it does on a thread freshly built
// from the same messages.
TEST(ChatThreadApply, LongThreadsActAsAFreshlyBuiltThreadDoes) {
    // A fixed seed repeats the same sequence, so a step named in a failure can be reached again.
    std::mt19937 random(3);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    ChatThread t;
    QList<ChatMessage> start;
    for (int i = 0; i < 300; ++i)
        start.append(msg(QStringLiteral("m%1").arg(i), 10.0 * i));
    t.setMessages(start);
    // Pending bubbles with the client id the host gives each, and host copies of those sends,
    // arriving before or after the answer to the send.
    QList<std::pair<QString, QString>> pending;
    QStringList copies;
    for (int step = 0; step < 3000; ++step) {
        ChatThread fresh;
        // The fresh thread gets the messages and no history. Whatever an operation needs to shape
        // the list must therefore be found in the messages themselves, such as a row key left by a
        // displaced bubble.
        fresh.setMessages(t.messages());
        std::function<void(ChatThread&)> op;
        // 0 to 5 apply a message, 6 and 7 add a bubble, 8 settles, 9 fails, 10 prepends and 11
        // replaces the newest page. While no bubble is pending, 8 and 9 fall through to the
        // prepend.
        const int kind = pick(12);
        if (kind < 6) {
            // Mostly the newest, as live messages are, so that the index lives on.
            const double at = pick(10) == 0 ? 10.0 * pick(400) : 4000.0 + step;
            // Half the time this is the copy of a real send, once there is one. The other ids come
            // from a range of 400, so they repeat and act as revisions.
            const QString copyId = !copies.isEmpty() && pick(2) ? copies[pick(int(copies.size()))]
                                                                : QStringLiteral("u:x%1").arg(pick(400));
            ChatMessage m = pick(2) == 0 ? hostCopy(copyId, at, QStringLiteral("t"))
                                         : msg(QStringLiteral("m%1").arg(pick(400)), at);
            // Some revisions must be refused: at step 100, one for m200 is older than the 2000
            // that message started with.
            m.updatedAt = double(step);
            op = [m](ChatThread& x) { x.apply(m); };
        } else if (kind < 8) {
            // Every bubble has the text of every host copy, so only time and age decide the
            // pairing. Going back by up to 2 lets bubbles arrive slightly out of order.
            const ChatMessage p = ChatMessage::pending(QStringLiteral("t"), 4000.0 + step - pick(3), {});
            pending.append({p.id, QStringLiteral("c%1").arg(step)});
            copies << QStringLiteral("u:c%1").arg(step);
            op = [p](ChatThread& x) { x.apply(p); };
        } else if (kind < 9 && !pending.isEmpty()) {
            // takeAt() removes the entry, so a bubble is settled at most once. The failing branch
            // below only reads it, so a bubble can fail twice, or fail and settle later.
            const auto [id, client] =
                pending.takeAt(pick(2) ? pending.size() - 1 : pick(int(pending.size())));
            const auto given = pick(4) ? std::optional<QString>(client) : std::nullopt;
            op = [id, given](ChatThread& x) { x.settle(id, given); };
        } else if (kind < 10 && !pending.isEmpty()) {
            const QString id = pending[pick(2) ? pending.size() - 1 : pick(int(pending.size()))].first;
            op = [id](ChatThread& x) { x.fail(id, QStringLiteral("no")); };
        } else if (kind < 11) {
            // One id is new and earlier than the start; m0 was in the starting list, so the page
            // also overlaps.
            const QList<ChatMessage> page{msg(QStringLiteral("old%1").arg(step), -double(step)),
                                          msg(QStringLiteral("m0"), 0)};
            op = [page](ChatThread& x) { x.prepend(page, true); };
        } else {
            QList<ChatMessage> page;
            // Starts 40 to 79 places before the end and takes at most 60 messages, so the page can
            // stop short of the newest ones. Local bubbles are left out, as no host page has them.
            for (qsizetype i = std::max<qsizetype>(0, t.messages().size() - 40 - pick(40));
                 i < t.messages().size() && page.size() < 60; ++i) {
                if (!t.messages()[i].isLocal())
                    page.append(t.messages()[i]);
            }
            op = [page](ChatThread& x) { x.replaceNewest(page, false); };
        }
        if (!op)
            continue;
        // All random choices are already captured in op, so both threads get exactly the same
        // arguments.
        op(t);
        op(fresh);
        ASSERT_EQ(ids(t), ids(fresh)) << "step " << step << " kind " << kind;
        ASSERT_TRUE(t.messages() == fresh.messages()) << "step " << step << " kind " << kind;
    }
    EXPECT_GT(t.messages().size(), 256);
}

// A view compares its rows only with the messages the thread says changed since the state it
// saw: whatever happened since, what the thread says must hold against the two states, and the
// visible list kept as messages change must be the one a fresh thread finds.
TEST(ChatThreadChanges, WhatTheThreadSaysChangedHoldsAgainstEveryEarlierState) {
    std::mt19937 random(7);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // The rule for hidden messages written out again, so that the thread's answers are checked
    // against something other than its own code.
    const auto hidden = [](const ChatMessage& m) {
        return m.role == QStringLiteral("assistant") && m.text.isEmpty() && m.fileChanges().isEmpty() &&
               m.attachments().isEmpty() && m.actions().isEmpty() && !m.isFailed();
    };
    ChatThread t;
    QList<ChatMessage> start;
    // Odd places are answers and every seventh text is empty: m3 is an empty answer and hidden,
    // while m10 is an empty user message and shown.
    for (int i = 0; i < 300; ++i)
        start.append(msg(QStringLiteral("m%1").arg(i), 10.0 * i, i % 2 ? QStringLiteral("assistant") : "user",
                         i % 7 == 3 ? QString() : QStringLiteral("t")));
    t.setMessages(start);
    // A stamp with the full list it stood for, so that later claims about that stamp can be
    // checked message by message.
    struct Seen {
        quint64 stamp;
        QList<ChatMessage> messages;
    };
    std::vector<Seen> seen;
    int toldInPlace = 0;
    for (int step = 0; step < 2000; ++step) {
        const QList<ChatMessage>& now = t.messages();
        const int kind = pick(20);
        if (kind < 12) {
            // A streamed answer, mostly the newest message; sometimes emptied or filled.
            const qsizetype at = pick(3) ? now.size() - 1 - pick(3) : pick(int(now.size()));
            ChatMessage m = now[at];
            m.text = pick(8) == 0 ? QString() : m.text + QLatin1Char('x');
            m.updatedAt = m.updatedAt + 1;
            t.apply(m);
        } else if (kind < 14) {
            t.apply(msg(QStringLiteral("n%1").arg(step), 4000.0 + step, QStringLiteral("assistant"),
                        pick(2) ? QString() : QStringLiteral("new")));
        } else if (kind < 15) {
            // Lands between the starting messages: 51, for example, falls between m5 at 50 and m6
            // at 60.
            t.apply(msg(QStringLiteral("o%1").arg(step), 10.0 * pick(300) + 1));
        } else if (kind < 16) {
            const ChatMessage p = ChatMessage::pending(QStringLiteral("t"), 5000.0 + step, {});
            t.apply(p);
            if (pick(2))
                t.fail(p.id, QStringLiteral("no"));
            else
                t.settle(p.id,
                         pick(2) ? std::optional<QString>(QStringLiteral("c%1").arg(step)) : std::nullopt);
        } else if (kind < 17) {
            t.prepend({msg(QStringLiteral("p%1").arg(step), -double(step))}, true);
        } else if (kind < 18) {
            // A copy changed on its own, then taken back: its states are not the thread's.
            ChatThread copy = t;
            ChatMessage m = copy.messages().last();
            m.text += QStringLiteral("copy");
            m.updatedAt += 1;
            copy.apply(m);
            // The thread may be asked about this stamp without ever having been in that state. If
            // a copy and its source gave the same stamp to different lists, the checks below would
            // find a wrong answer.
            seen.push_back({copy.stamp(), copy.messages()});
            if (pick(2))
                t = copy;
        } else {
            t.apply(t.messages().last()); // the same again: no change
        }

        // The visible list, against a fresh thread's.
        ChatThread fresh;
        fresh.setMessages(t.messages());
        QStringList visible, expected;
        for (const ChatMessage& m : t.visibleMessages())
            visible << m.id;
        for (const ChatMessage& m : fresh.visibleMessages())
            expected << m.id;
        ASSERT_EQ(visible, expected) << "step " << step;
        ASSERT_EQ(t.visibleCount(), expected.size()) << "step " << step;
        qsizetype shown = 0;
        for (qsizetype i = 0; i < t.messages().size(); ++i) {
            const bool isHidden = hidden(t.messages()[i]);
            // A hidden message has no visible place and does not use one up: for m0 to m4 at the
            // start the answers are 0, 1, 2, -1 and 3.
            ASSERT_EQ(t.visibleIndex(i), isHidden ? -1 : shown) << "step " << step << " at " << i;
            shown += isHidden ? 0 : 1;
        }
        ASSERT_EQ(t.firstVisible() ? t.firstVisible()->id : QString(), expected.value(0)) << "step " << step;
        ASSERT_EQ(t.lastVisible() ? t.lastVisible()->id : QString(),
                  expected.isEmpty() ? QString() : expected.last())
            << "step " << step;

        // No change is an empty list, which differs from no value: that one means the thread
        // cannot say and everything must be compared.
        ASSERT_EQ(t.changedSince(t.stamp()), QList<qsizetype>()) << "step " << step;
        for (const Seen& s : seen) {
            const auto told = t.changedSince(s.stamp);
            if (!told)
                continue;
            // Said to have changed in place only: same places, same ids, each shown or hidden
            // as before, and every message not named unchanged.
            ASSERT_EQ(s.messages.size(), t.messages().size()) << "step " << step;
            for (qsizetype i = 0; i < s.messages.size(); ++i) {
                const ChatMessage& before = s.messages[i];
                const ChatMessage& after = t.messages()[i];
                ASSERT_EQ(before.id, after.id) << "step " << step << " at " << i;
                ASSERT_EQ(before.rowKey, after.rowKey) << "step " << step << " at " << i;
                ASSERT_EQ(hidden(before), hidden(after)) << "step " << step << " at " << i;
                // Naming a place that did not change is allowed; leaving out one that did is not.
                if (!told->contains(i)) {
                    ASSERT_TRUE(before == after) << "step " << step << " at " << i;
                }
            }
            // Counts pairs of a step and an earlier state, so one step can add up to 80.
            if (!told->isEmpty())
                ++toldInPlace;
        }
        seen.push_back({t.stamp(), t.messages()});
        if (seen.size() > 80)
            seen.erase(seen.begin());
    }
    // Most chunks were told as changes in place, not as a new list.
    EXPECT_GT(toldInPlace, 3000);
}

TEST(ChatThreadChanges, AStreamedAnswerNamesItsOwnPlace) {
    ChatThread t;
    t.setMessages({msg(QStringLiteral("u"), 1, QStringLiteral("user")),
                   msg(QStringLiteral("a"), 2, QStringLiteral("assistant"), QString())});
    EXPECT_EQ(t.visibleCount(), 1);
    const quint64 opened = t.stamp();
    ChatMessage a = t.messages()[1];
    // The empty answer's first words show it: a new row, not a change in place.
    a.text = QStringLiteral("H");
    a.updatedAt = 3;
    ASSERT_TRUE(t.apply(a));
    EXPECT_FALSE(t.changedSince(opened));
    EXPECT_EQ(t.visibleCount(), 2);
    const quint64 shown = t.stamp();
    for (int i = 0; i < 10; ++i) {
        a.text += QLatin1Char('i');
        a.updatedAt += 1;
        const quint64 before = t.stamp();
        ASSERT_TRUE(t.apply(a));
        // The place is the index in messages(), where the answer stands second.
        EXPECT_EQ(t.changedSince(before), QList<qsizetype>{1});
    }
    // Ten changes to one message are told as a single place, not ten.
    EXPECT_EQ(t.changedSince(shown), QList<qsizetype>{1});
    // Far behind: the thread no longer knows, and says so.
    for (int i = 0; i < 200; ++i) {
        a.text += QLatin1Char('!');
        a.updatedAt += 1;
        t.apply(a);
    }
    EXPECT_FALSE(t.changedSince(shown));
    // A new message is a new list.
    const quint64 streamed = t.stamp();
    t.apply(msg(QStringLiteral("u2"), 9, QStringLiteral("user")));
    EXPECT_FALSE(t.changedSince(streamed));
}
