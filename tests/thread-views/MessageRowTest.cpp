/*
 * Messages made in memory are turned into row widgets, which are checked by finding their parts
 * and reading the text in them. A test starts from the message helper, wraps the result with data
 * and changes just the fields it is about before building the row. The row data holds its own copy
 * of the message, so later changes to the message have to be assigned to it again. Clicks are
 * watched through QSignalSpy, whose recorded argument tells which message or action was sent. The
 * smaller views are tested on their own, partly through static functions that need no widget.
 */
#include "MessageRow.h"
#include "EmptyChatHint.h"
#include "FileChangesView.h"
#include "MarkdownView.h"
#include "MessageAttachmentsView.h"
#include "NextStepButton.h"
#include "NextStepsView.h"
#include "TextBlockView.h"
#include "ThreadTestSupport.h"
#include "WorkingRow.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tevra;

namespace {

// The row key is simply the id, and the time is fixed and not zero, so the row has a time to show.
// A test that wants none sets createdAt to 0.
ChatMessage message(const QString& role, const QString& text, const QString& id = QStringLiteral("m1")) {
    ChatMessage m;
    m.id = id;
    m.rowKey = id;
    m.role = role;
    m.text = text;
    m.createdAt = 1.7e12;
    return m;
}

// Leaves everything but the message at its default: next steps are not allowed, and there is no
// voice note and no folder of received files.
MessageRowData data(const ChatMessage& m) {
    MessageRowData d;
    d.message = m;
    return d;
}

ChatAttachment file(const QString& name, const QString& path) {
    ChatAttachment a;
    a.name = name;
    a.path = path;
    return a;
}

} // namespace

// Roles are compared exactly, capitals included. Only "user" and "system" have a kind of their
// own; anything else, such as "User", is treated as an answer.
TEST(MessageRow, RoleChoosesTheKindExactly) {
    EXPECT_EQ(data(message("user", "x")).kind(), MessageRowData::Kind::user);
    EXPECT_EQ(data(message("system", "x")).kind(), MessageRowData::Kind::system);
    EXPECT_EQ(data(message("User", "x")).kind(), MessageRowData::Kind::answer);
    EXPECT_EQ(data(message("assistant", "x")).kind(), MessageRowData::Kind::answer);
    // The notice keeps its tags as visible characters, so it is not read as rich text.
    MessageRow system(data(message("system", "<b>notice</b>")));
    EXPECT_EQ(system.findChild<TextBlockView*>(QStringLiteral("systemText"))->plainText(),
              QStringLiteral("<b>notice</b>"));
}

TEST(MessageRow, UserBubbleShowsTextAsWrittenWithItsTimeLine) {
    ChatMessage m = message("user", "<img src=\"file:///etc/passwd\"> **not bold**");
    // The two settings give one symbol each: the call turn the phone and "sending" the clock, in
    // that order.
    m.setStatus(QStringLiteral("sending"));
    m.setCallTurn(true);
    MessageRow row(data(m));
    ASSERT_TRUE(row.bubbleText());
    EXPECT_EQ(row.bubbleText()->plainText(), m.text);
    // A user's text never goes through markdown, so its asterisks stay as typed.
    EXPECT_FALSE(row.markdown());
    EXPECT_EQ(row.timeSymbols(), (QStringList{QStringLiteral("phone.fill"), QStringLiteral("clock")}));

    // No text and one attachment: no bubble, the attachment and the time line.
    ChatMessage files = message("user", "");
    files.setAttachments({file("a.txt", "/nowhere/a.txt")});
    // A time of 0 means unknown: the text for it is empty, yet the time line itself is still
    // there.
    files.createdAt = 0;
    MessageRow only(data(files));
    EXPECT_FALSE(only.bubbleText());
    EXPECT_TRUE(only.attachments());
    EXPECT_TRUE(only.timeText().isEmpty());
    EXPECT_TRUE(only.findChild<QWidget*>(QStringLiteral("timeLine")));

    // An answer with the same status shows no clock.
    ChatMessage answer = message("assistant", "hi");
    // The clock belongs to messages on their way out, so the same status on an answer adds
    // nothing.
    answer.setStatus(QStringLiteral("sending"));
    MessageRow a(data(answer));
    EXPECT_TRUE(a.timeSymbols().isEmpty());
}

TEST(MessageRow, FailedMessagesSayWhyAndOfferRetryOnlyWhileLocal) {
    // The "local:" id is what makes the retry button appear; the failed status alone does not.
    ChatMessage local = message("user", "hello", QStringLiteral("local:1234"));
    local.setStatus(QStringLiteral("error"));
    MessageRow row(data(local));
    // No error text was set, so the line falls back to "unknown error".
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("errorText"))->text(),
              QStringLiteral("Not sent: unknown error"));
    auto* retry = row.findChild<QPushButton*>(QStringLiteral("retry"));
    ASSERT_TRUE(retry);
    // The spy has to be connected before the click, or the signal would be missed.
    QSignalSpy retried(&row, &MessageRow::retryPressed);
    retry->click();
    ASSERT_EQ(retried.size(), 1);
    EXPECT_EQ(retried[0][0].value<ChatMessage>().id, QStringLiteral("local:1234"));

    // A copy of the failed message, so it still has the error status. Only its id and its error
    // text differ, which ties the missing button to the id.
    ChatMessage hosted = local;
    hosted.id = QStringLiteral("u:9");
    hosted.setError(QStringLiteral("The host refused it."));
    MessageRow noRetry(data(hosted));
    EXPECT_FALSE(noRetry.findChild<QPushButton*>(QStringLiteral("retry")));
    EXPECT_EQ(noRetry.findChild<QLabel*>(QStringLiteral("errorText"))->text(),
              QStringLiteral("Not sent: The host refused it."));

    ChatMessage stopped = message("assistant", "partial");
    stopped.setStatus(QStringLiteral("error"));
    MessageRow a(data(stopped));
    // An answer uses its own fallback sentence, and a reason given by the host stands alone,
    // without "Not sent:" before it.
    EXPECT_EQ(a.findChild<TextBlockView*>(QStringLiteral("answerErrorText"))->plainText(),
              QStringLiteral("The agent stopped with an error."));
    stopped.setError(QStringLiteral("<b>rate limited</b>"));
    MessageRow b(data(stopped));
    EXPECT_EQ(b.findChild<TextBlockView*>(QStringLiteral("answerErrorText"))->plainText(),
              QStringLiteral("<b>rate limited</b>"));
}

TEST(MessageRow, NextStepsOnlyWhereAllowed) {
    ChatMessage m = message("assistant", "done");
    m.setActions({ChatAction{QStringLiteral("Run tests"), QStringLiteral("Please run the tests")}});
    MessageRowData d = data(m);
    // The message has an action, but showActions is off by default, so no next steps are made.
    EXPECT_FALSE(MessageRow(d).nextSteps());
    d.showActions = true;
    MessageRow row(d);
    ASSERT_TRUE(row.nextSteps());
    QSignalSpy pressed(&row, &MessageRow::actionPressed);
    row.nextSteps()->buttons()[0]->click();
    ASSERT_EQ(pressed.size(), 1);
    // What is sent is the prompt, not the label seen on the button.
    EXPECT_EQ(pressed[0][0].value<ChatAction>().prompt, QStringLiteral("Please run the tests"));
    // The other half of the rule: even where next steps are allowed, an empty list gives no view.
    // The changed message is copied into the row data again, since that holds the earlier one.
    m.setActions({});
    d.message = m;
    EXPECT_FALSE(MessageRow(d).nextSteps());
}

TEST(MessageRow, AbsolutePathsFollowWhereTheMessageCameFrom) {
    ChatMessage user = message("user", "x");
    user.origin = QStringLiteral("desktop");
    MessageRowData d = data(user);
    // For a user's message the origin decides: "desktop" may name absolute paths, "phone" may not.
    EXPECT_TRUE(MessageRow::allowsAbsolute(d));
    user.origin = QStringLiteral("phone");
    d.message = user;
    EXPECT_FALSE(MessageRow::allowsAbsolute(d));
    MessageRowData answer = data(message("assistant", "x"));
    // An answer gets no absolute paths by default.
    EXPECT_FALSE(MessageRow::allowsAbsolute(answer));
    // A remote chat: only inside the folder of received files.
    answer.keptOnThisMac = true;
    // The flag alone is not enough. Only once a folder is named are absolute paths allowed, and
    // absoluteRoot then gives that folder as their limit.
    EXPECT_FALSE(MessageRow::allowsAbsolute(answer));
    answer.receivedFolder = QStringLiteral("/data/received");
    EXPECT_TRUE(MessageRow::allowsAbsolute(answer));
    EXPECT_EQ(MessageRow::absoluteRoot(answer), QStringLiteral("/data/received"));
}

TEST(MessageRow, EqualityComparesWhatTheRowDraws) {
    MessageRowData a = data(message("user", "x"));
    MessageRowData b = a;
    // The address of the voice note is left out of the comparison. The two stay equal with
    // different addresses, first without a note and then with the same note in both.
    b.voiceNoteURL = QStringLiteral("/elsewhere.wav");
    EXPECT_EQ(a, b);
    VoiceNote note;
    note.id = QStringLiteral("n");
    note.file = QStringLiteral("n.wav");
    note.peaks = {0.1, 0.2};
    a.voiceNote = note;
    b.voiceNote = note;
    EXPECT_EQ(a, b);
    // The peaks are compared value by value, so one changed number makes the rows differ.
    b.voiceNote->peaks[1] = 0.3;
    EXPECT_FALSE(a == b);
    MessageRowData nan = data(message("user", "x"));
    // NaN is not equal to itself, so row data with such a time is never equal, not even to its own
    // self.
    nan.message.createdAt = std::nan("");
    EXPECT_FALSE(nan == nan);
    MessageRowData shown = a;
    shown.showActions = true;
    EXPECT_FALSE(a == shown);
}

TEST(MessageRow, AStreamedAnswerIsUpdatedInPlace) {
    MessageRowData d = data(message("assistant", "Para one.\n\nPara"));
    MessageRow row(d);
    MarkdownView* markdown = row.markdown();
    // Only the text grows, so update returns true and the same markdown view takes the whole new
    // text.
    d.message.text += QStringLiteral(" two grows.");
    EXPECT_TRUE(row.update(d));
    EXPECT_EQ(row.markdown(), markdown);
    EXPECT_EQ(markdown->text(), d.message.text);
    d.message.setStatus(QStringLiteral("error"));
    // A new status changes which parts the row needs. The false result says that this row could
    // not take the change in place.
    EXPECT_FALSE(row.update(d));
}

TEST(MessageRow, VoiceNotesGoThroughTheInstalledView) {
    ChatMessage m = message("user", "spoken");
    MessageRowData d = data(m);
    VoiceNote note;
    note.id = QStringLiteral("n");
    note.file = QStringLiteral("n.wav");
    d.voiceNote = note;
    d.voiceNoteURL = QStringLiteral("/voice/n.wav");
    // Serves only as an address that is not null; the factory below ignores the player it is
    // given.
    auto* player = reinterpret_cast<VoiceNotePlayer*>(&d);
    // Without a factory there is no voice note view, even with a note and a player.
    EXPECT_FALSE(MessageRow(d, player).voiceNoteView());
    QString seen;
    // Notes the address it was called with. The new widget gets the given parent, so Qt deletes it
    // together with that parent.
    const MessageRow::VoiceNoteViewFactory views = [&](const VoiceNote&, const QString& url, VoiceNotePlayer*,
                                                       QWidget* parent) {
        seen = url;
        return new QWidget(parent);
    };
    // The row is a temporary that is gone after this line, which is why the address is kept in a
    // variable outside it.
    EXPECT_TRUE(MessageRow(d, player, nullptr, views).voiceNoteView());
    EXPECT_EQ(seen, QStringLiteral("/voice/n.wav"));
    // The reverse case: a factory but no player gives no view either.
    EXPECT_FALSE(MessageRow(d, nullptr, nullptr, views).voiceNoteView());
}

TEST(EmptyChatHint, TitlesAndSubtitles) {
    EXPECT_EQ(EmptyChatHint::title(ChatAgentKind::codex), QStringLiteral("Say hello to Codex"));
    EXPECT_EQ(EmptyChatHint::title(ChatAgentKind::claude), QStringLiteral("Say hello to Claude"));
    EXPECT_EQ(EmptyChatHint::title(ChatAgentKind::copilot), QStringLiteral("Say hello to Copilot"));
    // The last argument chooses between "this computer" and "its own computer", and with it the
    // closing sentence.
    EXPECT_EQ(EmptyChatHint::subtitle(QStringLiteral("App"), false),
              QStringLiteral("It works in App, on this computer. Your phones see this chat too."));
    // An empty name is replaced by "this chat's folder", and the sentence about phones is left
    // out.
    EXPECT_EQ(EmptyChatHint::subtitle(QString(), false),
              QStringLiteral("It works in this chat's folder, on this computer."));
    EXPECT_EQ(
        EmptyChatHint::subtitle(QStringLiteral("Box"), true),
        QStringLiteral(
            "It works in Box, on its own computer. Your phones and your other computers see this chat too."));
    // With no status text the row falls back to "Working…"; otherwise it shows the given text
    // unchanged.
    EXPECT_EQ(WorkingRow::text(QString()), QStringLiteral("Working…"));
    EXPECT_EQ(WorkingRow::text(QStringLiteral("Reading files")), QStringLiteral("Reading files"));
}

TEST(FileChangesView, HeaderCountsAndTotals) {
    EXPECT_EQ(FileChangesView::countText(1), QStringLiteral("1 file changed"));
    EXPECT_EQ(FileChangesView::countText(2), QStringLiteral("2 files changed"));
    EXPECT_EQ(FileChangesView::symbolFor(QStringLiteral("created")), QStringLiteral("plus.square"));
    EXPECT_EQ(FileChangesView::symbolFor(QStringLiteral("deleted")), QStringLiteral("minus.square"));
    // The kind is matched exactly, so "Created" with a capital gets the same pencil as an empty or
    // unknown kind.
    EXPECT_EQ(FileChangesView::symbolFor(QStringLiteral("Created")), QStringLiteral("pencil"));
    EXPECT_EQ(FileChangesView::symbolFor(QString()), QStringLiteral("pencil"));
    EXPECT_EQ(FileChangesView::addedText(0), QStringLiteral("+0"));
    // The sign is the real minus character, U+2212, and not the hyphen of the keyboard, so a
    // search for "-3" would not find it.
    EXPECT_EQ(FileChangesView::deletedText(3), QString(QChar(0x2212)) + QStringLiteral("3"));

    FileChangesView one({ChatFileChange{QStringLiteral("a.txt"), QStringLiteral("created"), 0, 0}});
    EXPECT_EQ(one.header()->accessibleName(), QStringLiteral("1 files changed"));
}

// Totals are sums of host numbers: large ones must not wrap round to negative, and negative
// counts (no file has them) must not lower the total.
TEST(FileChangesView, TotalsSaturateAndIgnoreNegatives) {
    // Five below the largest value, so adding the 100 of the second file would overflow. The sum
    // has to stop at the largest value instead.
    const qint64 big = std::numeric_limits<qint64>::max() - 5;
    const auto t =
        FileChangesView::totals({ChatFileChange{QStringLiteral("a"), QStringLiteral("modified"), big, -7},
                                 ChatFileChange{QStringLiteral("b"), QStringLiteral("modified"), 100, 4}});
    EXPECT_EQ(t.additions, std::numeric_limits<qint64>::max());
    // The -7 counts as 0, so the total is 0 + 4 = 4 and not -3.
    EXPECT_EQ(t.deletions, 4);
    // A single negative count is shown as zero in the same way.
    EXPECT_EQ(FileChangesView::deletedText(-7), QString(QChar(0x2212)) + QStringLiteral("0"));
}

TEST(FileChangesView, TheHeaderOpensAndClosesTheList) {
    FileChangesView view(
        {ChatFileChange{QStringLiteral("src/deep/path/to/file.cpp"), QStringLiteral("modified"), 3, 1},
         ChatFileChange{QStringLiteral("gone.txt"), QStringLiteral("deleted"), 0, 9}});
    EXPECT_FALSE(view.expanded());
    // The rows are only made when the list is first opened, so a closed view has none.
    EXPECT_TRUE(view.rows().isEmpty());
    view.header()->click();
    EXPECT_TRUE(view.expanded());
    EXPECT_EQ(view.rows().size(), 2);
    view.header()->click();
    EXPECT_FALSE(view.expanded());
}

TEST(NextStepsView, ButtonsKeepLabelAndPromptApart) {
    // Both labels are "Go" on purpose: the identity has to take in the prompt as well, or the two
    // buttons could not be told apart.
    NextStepsView view({ChatAction{QStringLiteral("Go"), QStringLiteral("first prompt")},
                        ChatAction{QStringLiteral("Go"), QStringLiteral("second prompt")}});
    ASSERT_EQ(view.buttons().size(), 2);
    EXPECT_NE(view.buttons()[0]->action().identity(), view.buttons()[1]->action().identity());
    EXPECT_TRUE(view.buttons()[1]->toolTip().contains(QStringLiteral("second prompt")));
    EXPECT_EQ(NextStepButton::tintOpacity(true), 0.22);
    EXPECT_EQ(NextStepButton::tintOpacity(false), 0.10);
    EXPECT_EQ(NextStepButton::borderOpacity(true), 0.8);
    EXPECT_EQ(NextStepButton::borderOpacity(false), 0.45);
    // The number of columns follows the width but never falls below one, even where the space is
    // very narrow.
    EXPECT_EQ(NextStepsView::columnsFor(760), 4);
    EXPECT_EQ(NextStepsView::columnsFor(100), 1);
    // However wide the view is, a column stops growing at 320.
    EXPECT_LE(NextStepsView::columnWidth(2000), 320);
}
