/*
 * Checks the records behind the chat list and the messages, from JSON to the text shown. Summaries
 * and messages are read leniently: values of the wrong kind fall back to defaults, while a record
 * without a usable id is refused. A summary then takes in newer messages, which move its time and
 * its preview, and the list is sorted by the resulting activity. Previews are compared with a
 * table and with a slower version built on regular expressions, over random text. The time labels
 * are tested against a fixed "now", so they do not depend on the day of the run.
 */
#include "ChatListEntry.h"
#include "ChatMessage.h"
#include "ChatPreview.h"
#include "ChatSummary.h"
#include "ChatTime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tevra;

namespace {

// Text that does not parse, or is not an object, gives an empty object, so a slip in a test's JSON
// shows up as missing fields and not as a parse error.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The times keep their defaults; tests in which order matters set createdAt themselves.
ChatMessage message(const QString& role, const QString& text) {
    ChatMessage m;
    m.id = QStringLiteral("m1");
    m.rowKey = m.id;
    m.role = role;
    m.text = text;
    return m;
}

} // namespace

TEST(ChatSummaryRead, DefaultsAndDerivedValues) {
    struct Case {
        const char* json;
        const char* agentType;
        const char* displayTitle;
        double createdAt;
        double updatedAt;
        bool working;
        bool hasDraft;
    };
    // An unknown or absent agent type is taken from the session id's prefix, as in "copilot-1", or
    // else is "claude". A title loses its outer blanks but keeps the inner ones. Numbers may come
    // as text, though " 17" and "9x" are not accepted and read as 0. A missing updatedAt takes
    // createdAt, here 1700. For working, the number 1 counts as true but the text "true" does not,
    // and a draft has to be an object, even one with no keys.
    const Case cases[] = {
        {R"({"sessionId":"codex-1","title":"  "})", "codex", "Codex chat", 0, 0, false, false},
        {R"({"sessionId":"copilot-1","agentType":"gpt"})", "copilot", "Copilot chat", 0, 0, false, false},
        {R"({"sessionId":"s","agentType":"codex","title":" \n My  plan \n"})", "codex", "My  plan", 0, 0,
         false, false},
        {R"({"sessionId":"s","createdAt":"1700","working":"true","draft":"x"})", "claude", "Claude chat",
         1700, 1700, false, false},
        {R"({"sessionId":"s","createdAt":" 17","updatedAt":"9x","working":1,"draft":{}})", "claude",
         "Claude chat", 0, 0, true, true},
        {R"({"sessionId":"s","createdAt":5,"updatedAt":8})", "claude", "Claude chat", 5, 8, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto s = ChatSummary::fromJson(json(c.json));
        // The checks below dereference the summary, so a refused row ends the test here.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->agentType, QString::fromUtf8(c.agentType));
        EXPECT_EQ(s->displayTitle(), QString::fromUtf8(c.displayTitle));
        EXPECT_EQ(s->createdAt, c.createdAt);
        EXPECT_EQ(s->updatedAt, c.updatedAt);
        EXPECT_EQ(s->working, c.working);
        EXPECT_EQ(s->draft.has_value(), c.hasDraft);
        // No row gives a chat id, so it falls back to the session id.
        EXPECT_EQ(s->chatId, s->sessionId);
    }
    EXPECT_FALSE(ChatSummary::fromJson(json(R"({"sessionId":""})")));
    // A number is not turned into text to serve as an id.
    EXPECT_FALSE(ChatSummary::fromJson(json(R"({"sessionId":5})")));
    const auto deleted =
        ChatSummary::fromJson(json(R"({"sessionId":"s","deletedAt":"12","messageCount":3.9})"));
    ASSERT_TRUE(deleted);
    // The time is read from text like the others, and the count is cut, not rounded: 3.9 gives 3.
    EXPECT_EQ(deleted->deletedAt, 12);
    EXPECT_EQ(deleted->messageCount, 3);
}

TEST(ChatSummaryRead, TimesThatAreNotFiniteReadAsMissing) {
    // The list is ordered by these times: "nan" and "inf" would leave no order to keep.
    const auto s = ChatSummary::fromJson(json(R"({"sessionId":"s","createdAt":"nan","updatedAt":"inf",
        "lastMessageAt":"-inf","deletedAt":"nan","draft":{"text":"x","updatedAt":"inf"}})"));
    // A draft whose time is unusable is still a draft; only its time is lost.
    ASSERT_TRUE(s && s->draft);
    EXPECT_EQ(s->createdAt, 0);
    EXPECT_EQ(s->updatedAt, 0);
    EXPECT_EQ(s->lastMessageAt, 0);
    // The deletion time is optional, so an unusable one leaves it unset, where the other times
    // become 0. A 0 here would still be a value and could pass for a deletion.
    EXPECT_FALSE(s->deletedAt);
    EXPECT_EQ(s->draft->updatedAt, 0);
    EXPECT_EQ(s->activityAt(), 0);
    const auto m = ChatMessage::fromJson(json(R"({"id":"m","createdAt":"nan","updatedAt":"inf"})"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->createdAt, 0);
    EXPECT_EQ(m->updatedAt, 0);
}

TEST(ChatSummaryRead, DraftFallsBackToDraftText) {
    const auto s =
        ChatSummary::fromJson(json(R"({"sessionId":"s","draft":{"draftText":"hi","updatedAt":"4"}})"));
    ASSERT_TRUE(s && s->draft);
    // There is no "text" key, so "draftText" supplies the words.
    EXPECT_EQ(s->draft->text, QStringLiteral("hi"));
    EXPECT_EQ(s->draft->updatedAt, 4);
    EXPECT_FALSE(ChatDraft::fromJson(std::nullopt));
}

TEST(ChatSummaryActivity, TakesLatestOfCreationMessageAndDraft) {
    ChatSummary s;
    s.sessionId = QStringLiteral("s");
    s.createdAt = 5;
    s.lastMessageAt = 9;
    s.draft = ChatDraft{QStringLiteral("x"), 12, {}};
    // The latest of 5, 9 and 12, the last being the draft's time.
    EXPECT_EQ(s.activityAt(), 12);
    // A draft without words no longer counts, though its time is still 12: the latest of 5 and 9
    // is left.
    s.draft->text.clear();
    EXPECT_EQ(s.activityAt(), 9);
    s.draft.reset();
    s.createdAt = -3;
    s.lastMessageAt = 0;
    // A creation time before the epoch does not pull the activity below 0.
    EXPECT_EQ(s.activityAt(), 0);
}

TEST(ChatSummaryActivity, SortsNewestFirstAndTiesBySessionId) {
    auto make = [](const char* id, double at) {
        ChatSummary s;
        s.sessionId = QString::fromUtf8(id);
        s.lastMessageAt = at;
        return s;
    };
    // "b" comes before "a" in the input at the same time, so a sort that merely kept the order of
    // equals would fail here.
    const auto sorted =
        ChatSummary::sortedByActivity({make("b", 1), make("c", 5), make("a", 1), make("d", 0)});
    QStringList ids;
    for (const auto& s : sorted)
        ids << s.sessionId;
    EXPECT_EQ(ids, (QStringList{"c", "a", "b", "d"}));
}

TEST(ChatSummaryNote, UpdatesTimeAndPreviewOfNewerMessages) {
    ChatSummary s;
    s.sessionId = QStringLiteral("s");
    s.lastMessageAt = 10;
    s.preview = QStringLiteral("old");

    ChatMessage older = message(QStringLiteral("assistant"), QStringLiteral("older"));
    older.createdAt = 9;
    // 9 is earlier than the noted 10, so nothing changes.
    s.note(older);
    EXPECT_EQ(s.preview, QStringLiteral("old"));

    ChatMessage sync = message(QStringLiteral("assistant"), QStringLiteral("synced"));
    sync.createdAt = 20;
    sync.origin = QStringLiteral("sync");
    // Synced messages are passed over even when newer: 20 does not replace 10.
    s.note(sync);
    EXPECT_EQ(s.lastMessageAt, 10);

    ChatMessage system = message(QStringLiteral("system"), QStringLiteral("note"));
    system.createdAt = 11;
    // A system message moves the time on but leaves the preview as it was.
    s.note(system);
    EXPECT_EQ(s.lastMessageAt, 11);
    EXPECT_EQ(s.preview, QStringLiteral("old"));

    ChatMessage equal = message(QStringLiteral("user"), QStringLiteral("same time"));
    equal.createdAt = 11;
    // An equal time is new enough: at 11 against 11 the preview is replaced, so messages within
    // one millisecond end with the last one noted.
    s.note(equal);
    EXPECT_EQ(s.preview, QStringLiteral("You: same time"));
}

TEST(ChatMessageRead, DefaultsAndDroppedElements) {
    const auto m = ChatMessage::fromJson(json(R"({"id":"u:abc","role":"robot","createdAt":"7",
        "attachments":[{"name":"a.png","path":""},{"path":"/x"},5],
        "actions":[{"label":"Go"},{"label":"No","prompt":""}],
        "fileChanges":[{"path":"f.c","additions":"3"},{"action":"deleted"}],
        "callTurn":true,"status":3})"));
    ASSERT_TRUE(m);
    // An unknown role is read as the assistant's.
    EXPECT_EQ(m->role, QStringLiteral("assistant"));
    // With no client id given, the part of the id after "u:" serves as one.
    EXPECT_EQ(m->clientMessageId(), QStringLiteral("abc"));
    EXPECT_EQ(m->rowKey, QStringLiteral("u:abc"));
    EXPECT_EQ(m->createdAt, 7);
    // A missing updatedAt takes the creation time.
    EXPECT_EQ(m->updatedAt, 7);
    EXPECT_FALSE(m->status());
    EXPECT_TRUE(m->callTurn());
    // Of three elements one stays: an attachment needs a name, and 5 is not an object. Bad
    // elements are dropped without losing the message.
    ASSERT_EQ(m->attachments().size(), 1);
    EXPECT_FALSE(m->attachments()[0].path);
    EXPECT_EQ(m->attachments()[0].kind, QStringLiteral("file"));
    // The identity joins kind, name and path with colons; with no path it ends in a bare colon.
    EXPECT_EQ(m->attachments()[0].identity(), QStringLiteral("file:a.png:"));
    ASSERT_EQ(m->actions().size(), 1);
    // An action without a prompt key sends its label.
    EXPECT_EQ(m->actions()[0].prompt, QStringLiteral("Go"));
    // The second change has no path and is dropped; the first has no action and reads as modified.
    ASSERT_EQ(m->fileChanges().size(), 1);
    EXPECT_EQ(m->fileChanges()[0].action, QStringLiteral("modified"));
    EXPECT_EQ(m->fileChanges()[0].additions, 3);

    const auto plain = ChatMessage::fromJson(json(R"({"id":"x","role":"user","clientMessageId":""})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->clientMessageId(), QString());
    EXPECT_EQ(plain->role, QStringLiteral("user"));
    EXPECT_FALSE(ChatMessage::fromJson(json(R"({"text":"no id"})")));
}

TEST(ChatMessageRecord, RareFieldsAreValuesOfEachCopy) {
    ChatMessage a = ChatMessage::pending(QStringLiteral("hi"), 1, {ChatAttachment{QStringLiteral("a.png")}});
    // The copy is changed right after it is made, so anything the two still shared would show in
    // the original's status and error below.
    ChatMessage b = a;
    b.setStatus(QStringLiteral("error"));
    b.setError(QStringLiteral("timed out"));
    EXPECT_EQ(a.status(), QStringLiteral("sending"));
    EXPECT_FALSE(a.error());
    EXPECT_EQ(b.attachments(), a.attachments());
    EXPECT_NE(a, b);

    // A field set back to its default equals one never set.
    ChatMessage plain;
    plain.id = QStringLiteral("m");
    ChatMessage cleared = plain;
    cleared.setCallTurn(true);
    cleared.setCallTurn(false);
    cleared.setStatus(QStringLiteral("x"));
    cleared.setStatus(std::nullopt);
    EXPECT_EQ(plain, cleared);

    // The client id read from a "u:" id equals the same id given in full, and follows an
    // explicit setting from then on.
    const auto derived = ChatMessage::fromJson(json(R"({"id":"u:c1","text":"t"})"));
    const auto explicitId = ChatMessage::fromJson(json(R"({"id":"u:c1","text":"t","clientMessageId":"c1"})"));
    const auto other = ChatMessage::fromJson(json(R"({"id":"u:c1","text":"t","clientMessageId":"c2"})"));
    ASSERT_TRUE(derived && explicitId && other);
    EXPECT_EQ(*derived, *explicitId);
    EXPECT_NE(*derived, *other);
    ChatMessage moved = *derived;
    // The id is still "u:c1", so deriving the client id again would bring "c1" back. Once cleared
    // by hand it stays unset, and the two messages differ.
    moved.setClientMessageId(std::nullopt);
    EXPECT_FALSE(moved.clientMessageId());
    EXPECT_NE(moved, *derived);
}

TEST(ChatMessagePending, IsALocalSendingUserMessage) {
    const ChatMessage a = ChatMessage::pending(QStringLiteral("hi"), 42, {});
    const ChatMessage b = ChatMessage::pending(QStringLiteral("hi"), 42, {});
    EXPECT_TRUE(a.id.startsWith(QStringLiteral("local:")));
    // Six characters of prefix and the 36 of a UUID written with hyphens and without braces.
    EXPECT_EQ(a.id.size(), 6 + 36);
    // The whole id is raised to upper case and the prefix then put back, so this holds just when
    // nothing after the prefix is in lower case.
    EXPECT_EQ(a.id, a.id.toUpper().replace(QStringLiteral("LOCAL:"), QStringLiteral("local:")));
    // The same text sent at the same time still makes two messages, told apart by their ids.
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.rowKey, a.id);
    EXPECT_EQ(a.status(), QStringLiteral("sending"));
    EXPECT_EQ(a.origin, QStringLiteral("desktop"));
    EXPECT_EQ(a.role, QStringLiteral("user"));
    EXPECT_EQ(a.updatedAt, 42);
}

TEST(ChatPreviewMake, Table) {
    struct Case {
        const char* role;
        QString text;
        QString expected;
    };
    const QString longText(200, QLatin1Char('a'));
    // A preview has at most 140 characters, the ellipsis included: 200 letters become 139 and the
    // ellipsis, while exactly 140 stay whole. "You: " comes on top of that and is left out when
    // there is no text to follow it. A link keeps its label and loses its target, a fenced block
    // becomes [code], and runs of blanks, the Unicode ones included, become one space.
    const Case cases[] = {
        {"assistant", QStringLiteral("one\n```\ncode here\n```\ntwo"), QStringLiteral("one [code] two")},
        {"assistant", QStringLiteral("see [the docs](http://x.y/z) now"), QStringLiteral("see the docs now")},
        {"assistant", QStringLiteral("# Title\n> **bold** _it_ ~x~ |t|"),
         QStringLiteral("Title bold it x t")},
        {"user", QStringLiteral("  hello   there  "), QStringLiteral("You: hello there")},
        {"assistant", longText, QString(139, QLatin1Char('a')) + QStringLiteral("\u2026")},
        {"user", longText,
         QStringLiteral("You: ") + QString(139, QLatin1Char('a')) + QStringLiteral("\u2026")},
        {"assistant", QString(140, QLatin1Char('b')), QString(140, QLatin1Char('b'))},
        {"user", QStringLiteral("   "), QString()},
        {"assistant", QStringLiteral("a\u00A0\u00A0b\u3000c\u2028d"), QStringLiteral("a b c d")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ChatPreview::make(message(QString::fromUtf8(c.role), c.text)), c.expected);
    }
}

TEST(ChatPreviewMake, CountsGraphemesAndFallsBackToAttachmentNames) {
    // One flag is two code points and four UTF-16 units; the cut must not split it.
    QString flags;
    for (int i = 0; i < 150; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString p = ChatPreview::make(message(QStringLiteral("assistant"), flags));
    // 150 flags exceed the limit, so 139 remain at four units each. Counting units or code points
    // would cut far earlier.
    EXPECT_EQ(p, flags.left(139 * 4) + QStringLiteral("\u2026"));

    ChatMessage files = message(QStringLiteral("user"), QString());
    // The message has no text, so the names stand in for it.
    files.setAttachments({ChatAttachment{QStringLiteral("a.png")}, ChatAttachment{QStringLiteral("b.txt")}});
    EXPECT_EQ(ChatPreview::make(files), QStringLiteral("You: a.png, b.txt"));
    // Names keep the preview on one line.
    files.setAttachments({ChatAttachment{QStringLiteral("Screen\nshot.png")},
                          ChatAttachment{QStringLiteral(" \r\n ")},
                          ChatAttachment{QStringLiteral("notes\u2028 \t.txt ")}});
    // The second name is nothing but blanks and drops out, leaving no stray comma. Inside the
    // third a run of three blanks becomes one.
    EXPECT_EQ(ChatPreview::make(files), QStringLiteral("You: Screen shot.png, notes .txt"));
}

namespace {

// The preview as its rules read, with regular expressions over the whole text: the yardstick
// for the preview that works through the text only as far as it needs.
QString referencePreview(const ChatMessage& message) {
    // The match is lazy, so a block ends at the next fence, and [\s\S] lets it span lines. A fence
    // that is never closed does not match; its backticks go with the other marks further down. The
    // patterns are static so that they are built once for all rounds.
    static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    // The Unicode option lets \s match blanks such as the no-break space; without it they would
    // stay in the text.
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString text = message.text;
    // Fences go first, since removing the marks would take their backticks. The blank after [code]
    // keeps a following "(y)" from turning it into a link.
    text.replace(fence, QStringLiteral(" [code] "));
    text.replace(link, QStringLiteral("\\1"));
    // Marks vanish without leaving a blank, so "a*b" becomes "ab". Those inside a link's label go
    // too, as the label is already in the text by now.
    text.removeIf([](QChar c) { return QStringLiteral("#>*_`~|").contains(c); });
    text = text.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    // Text made up of marks alone is empty by this point and gives way to the names as well.
    if (text.isEmpty() && !message.attachments().isEmpty()) {
        QStringList names;
        for (const ChatAttachment& a : message.attachments()) {
            const QString name = a.name.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
            if (!name.isEmpty())
                names.append(name);
        }
        text = names.join(QStringLiteral(", "));
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype cut = 0;
    // Each step ends one grapheme. The cut is noted after the 139th, but the loop runs on to the
    // end, because only the full count tells whether a cut is needed.
    while (finder.toNextBoundary() != -1) {
        if (++count == 139)
            cut = finder.position();
    }
    // At 141 graphemes 139 stay and the ellipsis makes 140; at 140 the text is left alone.
    if (count > 140)
        text = text.left(cut) + QStringLiteral("\u2026");
    // Returned before the prefix is added, so an empty message does not show a bare "You: ".
    if (text.isEmpty())
        return text;
    return message.role == QStringLiteral("user") ? QStringLiteral("You: ") + text : text;
}

} // namespace

TEST(ChatPreviewMake, AgreesWithTheRegularExpressionsOnRandomMarkdown) {
    // Pieces of fences and links are mixed singly and joined, so that whole, broken and nested
    // forms arise by chance, among blanks and characters of several code units.
    const QStringList pieces = {QStringLiteral("```"),
                                QStringLiteral("`"),
                                QStringLiteral("["),
                                QStringLiteral("]"),
                                QStringLiteral("("),
                                QStringLiteral(")"),
                                QStringLiteral("]("),
                                QStringLiteral("#"),
                                QStringLiteral("*"),
                                QStringLiteral(" "),
                                QStringLiteral("\n"),
                                QStringLiteral("\r\n"),
                                QStringLiteral("\u00A0"),
                                QStringLiteral("\u2028"),
                                QStringLiteral("\u180E"),
                                QStringLiteral("word"),
                                QStringLiteral("e\u0301"),
                                QStringLiteral("\U0001F1E9\U0001F1EA"),
                                QStringLiteral("\U0001F469\u200D\U0001F4BB"),
                                QStringLiteral("x")};
    // The seed is fixed, and plain remainders are used below, so each run builds the same texts
    // and a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Every tenth round has up to 399 pieces, to get well past the limit; the others have up
        // to 39. A length of 0 gives an empty text.
        const int length = int(random() % (round % 10 == 0 ? 400u : 40u));
        for (int i = 0; i < length; ++i)
            text += pieces[int(random() % unsigned(pieces.size()))];
        ChatMessage m = message(round % 2 ? QStringLiteral("user") : QStringLiteral("assistant"), text);
        // The names matter only when the text comes to nothing. The second one borrows the text's
        // first five units, which brings in blanks and marks and may split a surrogate pair.
        if (round % 7 == 0)
            m.setAttachments({ChatAttachment{QStringLiteral("a\nb.png")},
                              ChatAttachment{text.left(5) + QStringLiteral("x")}});
        ASSERT_EQ(ChatPreview::make(m).toStdString(), referencePreview(m).toStdString())
            << text.toStdString();
    }
}

TEST(ChatPreviewMake, WorstRepeatingInputsStayLinear) {
    // A megabyte of what makes a pass look ahead: each must finish in one pass over the text.
    for (const QString& unit :
         {QStringLiteral("["), QStringLiteral("[a]"), QStringLiteral("[a]("), QStringLiteral("```"),
          QStringLiteral("``` "), QStringLiteral(" \n"), QStringLiteral("#*"), QStringLiteral("e\u0301")}) {
        // The count is divided by the unit's length, so that each text has about a million UTF-16
        // units.
        const QString text = unit.repeated(1'000'000 / unit.size());
        const QString p = ChatPreview::make(message(QStringLiteral("assistant"), text));
        // A loose bound of four units for each of 140 graphemes, plus one. No time is measured: a
        // pass that searched ahead afresh from each mark would show as a very long run.
        EXPECT_LE(p.size(), 140 * 4 + 1) << unit.toStdString();
    }
    // Lone surrogates are characters like others, not a reason to keep line breaks.
    QString broken = QStringLiteral("first\n\nsecond ");
    // Added separately, because a string literal cannot spell a lone surrogate as an escape.
    broken += QChar(0xD800);
    EXPECT_EQ(ChatPreview::make(message(QStringLiteral("assistant"), broken)),
              QStringLiteral("first second ") + QChar(0xD800));
}

TEST(ChatTimeLabels, ListLabel) {
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QCalendar calendar;
    // One minute past midnight, so that a time two minutes back is already on the day before.
    const QDateTime now(QDate(2026, 3, 18), QTime(0, 1), QTimeZone::systemTimeZone());
    const double nowMs = double(now.toMSecsSinceEpoch());
    EXPECT_EQ(ChatTime::listLabel(0, now, calendar, locale), QString());
    EXPECT_EQ(ChatTime::listLabel(-5, now, calendar, locale), QString());
    EXPECT_EQ(ChatTime::listLabel(nowMs - 59000, now, calendar, locale), QStringLiteral("now"));
    // Less than a minute ahead also reads as "now", which covers clocks that differ slightly.
    EXPECT_EQ(ChatTime::listLabel(nowMs + 59000, now, calendar, locale), QStringLiteral("now"));
    // Exactly one minute back is no longer "now". It is midnight of the same day, so the label is
    // the time of day, as in a bubble.
    const QString sixty = ChatTime::listLabel(nowMs - 60000, now, calendar, locale);
    EXPECT_NE(sixty, QStringLiteral("now"));
    EXPECT_EQ(sixty, ChatTime::bubbleLabel(nowMs - 60000, locale));
    // Only two minutes earlier, yet labelled with the weekday: the calendar day decides, not the
    // hours that have passed.
    const QDateTime yesterday(QDate(2026, 3, 17), QTime(23, 59), QTimeZone::systemTimeZone());
    EXPECT_EQ(ChatTime::listLabel(double(yesterday.toMSecsSinceEpoch()), now, calendar, locale),
              QStringLiteral("Tue"));
    // Further back within the same year, the label is day and month.
    const QDateTime earlier(QDate(2026, 1, 2), QTime(12, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(ChatTime::listLabel(double(earlier.toMSecsSinceEpoch()), now, calendar, locale),
              QStringLiteral("2 Jan"));
    // 78 days back, hardly more than the 75 of the case before, but in another year, so the year
    // is added.
    const QDateTime lastYear(QDate(2025, 12, 30), QTime(12, 0), QTimeZone::systemTimeZone());
    EXPECT_EQ(ChatTime::listLabel(double(lastYear.toMSecsSinceEpoch()), now, calendar, locale),
              QStringLiteral("30 Dec 25"));
    EXPECT_EQ(ChatTime::bubbleLabel(0, locale), QString());
    EXPECT_FALSE(ChatTime::bubbleLabel(nowMs, locale).isEmpty());
}

// A time of day is shown to the minute in every locale, the C locale (whose short style has
// seconds) included, with the locale's own order, separators and literal text.
TEST(ChatTimeLabels, TimesOfDayAreToTheMinute) {
    // The 37 seconds are there to be looked for: 37 appears in neither the hour nor the minute.
    // The minute 5 shows that the leading zero is kept.
    const QDateTime at(QDate(2026, 3, 18), QTime(14, 5, 37), QTimeZone::systemTimeZone());
    const double ms = double(at.toMSecsSinceEpoch());
    const struct {
        QLocale locale;
        QString shown;
    } cases[] = {
        {QLocale::c(), QStringLiteral("14:05")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("14:05")},
        {QLocale(QLocale::Finnish, QLocale::Finland), QStringLiteral("14.05")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(ChatTime::bubbleLabel(ms, c.locale), c.shown);
        // Ten minutes later is the same day and more than a minute off, so the list shows the same
        // text as the bubble.
        EXPECT_EQ(ChatTime::listLabel(ms, at.addSecs(600), QCalendar(), c.locale), c.shown);
    }
    // A 12-hour locale keeps its day half; no locale shows the seconds.
    const QString us = ChatTime::bubbleLabel(ms, QLocale(QLocale::English, QLocale::UnitedStates));
    // Only the two ends are compared, because the kind of blank before "PM" depends on the locale
    // data.
    EXPECT_TRUE(us.startsWith(QStringLiteral("2:05"))) << us.toStdString();
    EXPECT_TRUE(us.endsWith(QStringLiteral("PM"))) << us.toStdString();
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString shown = ChatTime::bubbleLabel(ms, locale);
        EXPECT_FALSE(shown.isEmpty()) << locale.name().toStdString();
        // The number is written by the locale itself, so seconds in other digits than 0 to 9 are
        // found too.
        EXPECT_FALSE(shown.contains(locale.toString(37)))
            << locale.name().toStdString() << ": " << shown.toStdString();
    }
}

TEST(ChatTimeLabels, TimesPastTheDateRangeShowTheLatestDate) {
    // Times at or past 2^63 ms (and infinity) do not fit an integer: they show as the latest
    // date a host can mean rather than overflowing.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QCalendar calendar;
    const QDateTime now(QDate(2026, 3, 18), QTime(0, 1), QTimeZone::systemTimeZone());
    // The labels at this time are the yardstick for the larger ones below.
    const QString latest = ChatTime::listLabel(8.64e15, now, calendar, locale);
    ASSERT_FALSE(latest.isEmpty());
    EXPECT_NE(latest, QStringLiteral("now"));
    const QString latestBubble = ChatTime::bubbleLabel(8.64e15, locale);
    ASSERT_FALSE(latestBubble.isEmpty());
    // The first value is exactly 2^63, the smallest one that a signed 64-bit integer cannot hold.
    // Converting such a double to an integer is undefined in C++, so the time has to be limited
    // while it is still a double.
    for (const double ms : {9223372036854775808.0, 1e19, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(ChatTime::listLabel(ms, now, calendar, locale), latest);
        EXPECT_EQ(ChatTime::bubbleLabel(ms, locale), latestBubble);
    }
    // NaN compares false with everything, so a plain test for times at or below zero would let it
    // through; it has to come out as no label, like minus infinity.
    EXPECT_EQ(ChatTime::listLabel(std::numeric_limits<double>::quiet_NaN(), now, calendar, locale),
              QString());
    EXPECT_EQ(ChatTime::listLabel(-std::numeric_limits<double>::infinity(), now, calendar, locale),
              QString());
}
