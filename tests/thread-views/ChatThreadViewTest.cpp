/*
 * Drives a chat thread view against a fixture hub and checks what it shows: rows, scroll position,
 * jump button, accessibility tree, selection, pixels and focus. Data goes in through the hub: a
 * test lists chats, selects one, answers the request for a page of messages and pushes live events
 * in the shape the desktop sends. Queued work is then drained and the layout forced, and the test
 * reads back rows, rectangles and the change signature. The view and its scroll state share the
 * hub fixture's scheduler, whose clock a test moves by hand to pass the grace period. A view is
 * built on a key, so a chat has to be selected before its view is made.
 */
#include "ChatThreadView.h"
#include "FileChangesView.h"
#include "JumpToNewestButton.h"
#include "MessageRow.h"
#include "ThreadScrollState.h"
#include "ThreadTestSupport.h"

#include "NextStepsView.h"
#include "TextBlockView.h"
#include "ThreadAccessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tevra;
using namespace tevra::test;

namespace {

// Ids are padded to five digits and follow the message number, so messages(40, 100) gives m00100
// to m00139. Even numbers are the user's and odd ones the assistant's, and timestamps rise with
// the number, so a page with a lower start is older than one with a higher start. A text passed in
// needs a %1 for the number.
QJsonArray messages(int count, int from = 0,
                    const QString& text = QStringLiteral("Message number %1, with a few words in it.")) {
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(wireMessage(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')),
                               i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), text.arg(i),
                               1.7e12 + i));
    return out;
}

// Holds one hub, one selected chat and one view on it. Tests that need the page answered before
// the view exists fill the members themselves instead of calling open().
class ThreadViewTest : public ::testing::Test {
protected:
    // Selects the chat first, because the view takes the key that the selection returns. No page
    // is answered here, so the view starts on a thread that is still loading, and it stays hidden
    // until show().
    void open(const QJsonArray& chats, const QString& session) {
        f.listChats(chats);
        key = f.select(session);
        scroll = std::make_unique<ThreadScrollState>(f.scheduler);
        view = std::make_unique<ChatThreadView>(f.hub.get(), nullptr, key, scroll.get());
        // A fixed size keeps the number of rows on screen and the line wraps the same from run to
        // run; the limits in the tests are chosen for it.
        view->resize(800, 600);
    }
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
    void show() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Lays out at once, so that the checks after it read current geometry instead of depending
        // on when the event loop gets there.
        view->layOutNow();
    }
    // Goes through the scroll bar, which clamps the value to its range, and then lets the handlers
    // queued by the move run, so the scroll state has heard of the new position.
    void scrollTo(int y) {
        view->verticalScrollBar()->setValue(y);
        drain();
    }

    // Members are destroyed in reverse order: the view goes first, then the scroll state and last
    // the hub, so the view is gone before the two objects it was given pointers to.
    HubFixture f;
    ChatKey key;
    std::unique_ptr<ThreadScrollState> scroll;
    std::unique_ptr<ChatThreadView> view;
};

} // namespace

TEST_F(ThreadViewTest, SpinnerUntilLoadedThenTheHintOrTheWorkingRow) {
    open({HubFixture::chat(QStringLiteral("codex-1"), QStringLiteral("Codex chat"))},
         QStringLiteral("codex-1"));
    show();
    EXPECT_TRUE(view->itemWidget(QStringLiteral("~spinner")));
    // An empty page still counts as an answer: the thread is now loaded with no messages, which is
    // a different state from waiting.
    f.answerPage({});
    view->layOutNow();
    EXPECT_FALSE(view->itemWidget(QStringLiteral("~spinner")));
    EXPECT_TRUE(view->itemWidget(QStringLiteral("~hint")));
    // The signature is compared as a whole string, so a change to its fields or their order has to
    // be made here as well.
    EXPECT_EQ(view->changeSignature(), QStringLiteral("0||0|false|||0"));
    grab(*view, QStringLiteral("thread-empty"));

    // Working: only the working row.
    f.listChats({HubFixture::chat(QStringLiteral("codex-1"), QStringLiteral("Codex chat"), true,
                                  QStringLiteral("Thinking"))});
    // The same session was listed again, now as working. No message has arrived, so it is the
    // chat's own state that replaces the hint with the working row.
    view->layOutNow();
    EXPECT_FALSE(view->itemWidget(QStringLiteral("~hint")));
    EXPECT_TRUE(view->itemWidget(QStringLiteral("~working")));
}

TEST_F(ThreadViewTest, AThousandMessagesBuildOnlyWhatIsOnScreenAndOpenAtTheBottom) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(1000));
    view->layOutNow();
    EXPECT_EQ(view->messageCount(), 1000);
    // The window is 600 pixels high. The limit leaves room for rows built in a margin around the
    // screen, yet stays far below the 1000 messages of the thread.
    EXPECT_LT(view->builtCount(), 80);
    EXPECT_TRUE(view->row(QStringLiteral("m00999")));
    // A row that has not been built comes back as null, although its message is counted.
    EXPECT_FALSE(view->row(QStringLiteral("m00000")));
    EXPECT_TRUE(view->markerVisible());
    EXPECT_EQ(view->scrollY(), view->verticalScrollBar()->maximum());
    // Row rectangles are in viewport coordinates. The two checks below want the newest row to end
    // inside the viewport and within its last 60 pixels, so neither cut off nor left hanging high
    // above the bottom.
    const QRect last = view->rowRect(QStringLiteral("m00999"));
    EXPECT_LE(last.bottom(), view->viewport()->height());
    EXPECT_GT(last.bottom(), view->viewport()->height() - 60);
}

TEST_F(ThreadViewTest, ScrollingUpShowsTheJumpButtonAfterTheGracePeriod) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(200));
    view->layOutNow();
    // More than three window heights, which takes the marker at the end of the thread well out of
    // sight.
    scrollTo(view->scrollY() - 2000);
    EXPECT_TRUE(scroll->atBottom()); // not yet: 150 ms of grace
    EXPECT_FALSE(view->jumpButton()->isVisible());
    // The clock is moved by hand, so the test reaches the end of the grace period exactly and
    // without waiting.
    f.scheduler->advance(0.15);
    EXPECT_FALSE(scroll->atBottom());
    EXPECT_TRUE(view->jumpButton()->isVisible());
    grab(*view, QStringLiteral("thread-scrolled-up"));

    // New content does not move a reader who scrolled up.
    const int before = view->scrollY();
    f.hub->desktopEvent(HubFixture::host,
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                    {QStringLiteral("sessionId"), QStringLiteral("c1")},
                                    {QStringLiteral("message"),
                                     wireMessage(QStringLiteral("new"), QStringLiteral("assistant"),
                                                 QStringLiteral("A new answer"), 1.8e12)}});
    drain();
    view->layOutNow();
    EXPECT_EQ(view->scrollY(), before);

    // Going back down takes effect immediately: the clock is not advanced before the state is at
    // the bottom again and the button is gone.
    view->scrollToBottom(false);
    EXPECT_TRUE(scroll->atBottom());
    EXPECT_FALSE(view->jumpButton()->isVisible());
}

// The marker leaves at 0 s and is back at 0.1 s, inside the 0.15 s of grace. At 1.1 s the thread
// still counts as being at the bottom, so the return has cancelled the pending change rather than
// put it off.
TEST(ThreadScrollState, AMarkerBackWithinTheGracePeriodKeepsTheBottom) {
    auto scheduler = std::make_shared<ManualScheduler>();
    ThreadScrollState state(scheduler);
    state.markerDisappeared();
    scheduler->advance(0.1);
    state.markerAppeared();
    scheduler->advance(1);
    EXPECT_TRUE(state.atBottom());
    // Two reports in a row, with no return between them, must act as one: a single wait of 0.15 s
    // is enough to leave the bottom.
    state.markerDisappeared();
    state.markerDisappeared();
    scheduler->advance(0.15);
    EXPECT_FALSE(state.atBottom());
    // Only leaving has a grace period; a marker that returns puts the state back at the bottom at
    // once.
    state.markerAppeared();
    EXPECT_TRUE(state.atBottom());
}

// To a screen reader the messages are the items of one list, "Messages", in thread order.
TEST_F(ThreadViewTest, AScreenReaderMeetsTheMessagesAsOneList) {
    // Done before any interface is asked for, since Qt keeps the interface it first makes for an
    // object and hands it out again.
    Accessibility::installThread();
    open({HubFixture::chat(QStringLiteral("c1"), QStringLiteral("A chat"))}, QStringLiteral("c1"));
    show();
    // Six short messages fit into the window, so the list can be checked from first to last
    // without scrolling.
    f.answerPage(messages(6));
    view->layOutNow();
    MessageRow* first = view->row(QStringLiteral("m00000"));
    ASSERT_TRUE(first);
    QAccessibleInterface* item = QAccessible::queryAccessibleInterface(first);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    QAccessibleInterface* list = item->parent();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Messages"));
    QStringList read;
    // Children with another role are skipped, so the list may hold more than messages; the order
    // of the messages is still checked, as the names are collected in child order.
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* child = list->child(i); child && child->role() == QAccessible::ListItem)
            read << child->text(QAccessible::Name);
    QStringList expected;
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("Message number %1, with a few words in it.").arg(i);
    EXPECT_EQ(read, expected);
}

TEST_F(ThreadViewTest, AGrowingAnswerIsFollowedAtTheBottom) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(60));
    view->layOutNow();
    // Kept to show that a longer text under an existing id changes the signature, even though no
    // message is added.
    const QString sig = view->changeSignature();
    // m00059 is the last of the sixty messages, and its timestamp is kept, so this event rewrites
    // the newest answer in place. The 3000 letters without a space also force wrapping inside a
    // word.
    QJsonObject live{
        {QStringLiteral("type"), QStringLiteral("chat_message")},
        {QStringLiteral("sessionId"), QStringLiteral("c1")},
        {QStringLiteral("message"),
         wireMessage(QStringLiteral("m00059"), QStringLiteral("assistant"),
                     QStringLiteral("Now a much longer answer.\n\n") + QString(3000, QLatin1Char('z')),
                     1.7e12 + 59)}};
    f.hub->desktopEvent(HubFixture::host, live);
    drain();
    view->layOutNow();
    EXPECT_NE(view->changeSignature(), sig);
    EXPECT_TRUE(view->markerVisible());
    EXPECT_EQ(view->scrollY(), view->verticalScrollBar()->maximum());
}

// A reader selecting the first words of an answer while it streams keeps the selection as
// the answer grows and when the agent stops working, whatever the last message brings
// along: the row stays as it was and shows the new parts in their places.
TEST_F(ThreadViewTest, ASelectionInAStreamedAnswerOutlivesTheStream) {
    const QJsonArray steps{QJsonObject{{QStringLiteral("label"), QStringLiteral("Run the tests")}},
                           QJsonObject{{QStringLiteral("label"), QStringLiteral("Explain")}}};
    const QJsonArray files{QJsonObject{{QStringLiteral("path"), QStringLiteral("src/main.cpp")},
                                       {QStringLiteral("additions"), 3}}};
    // One way for the stream to end, with what the row should then show: the number of next-step
    // buttons and whether there is a list of changed files.
    struct Ending {
        const char* name;
        QJsonObject last; // what the last message carries besides its text
        int steps;
        bool files;
    };
    const Ending endings[] = {
        {"nothing more", {}, 0, false},
        {"next steps", {{QStringLiteral("actions"), steps}}, 2, false},
        {"next steps, changed files and a status",
         {{QStringLiteral("actions"), steps},
          {QStringLiteral("fileChanges"), files},
          {QStringLiteral("status"), QStringLiteral("done")}},
         2,
         true},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // A chat of its own for each ending.
        const QString id = QStringLiteral("streamed");
        // The index of the ending in the array gives the chats c0, c1 and c2. The streamed message
        // has the same id in each, so separate chats keep one round's message out of the next.
        const QString chat = QStringLiteral("c") + QString::number(&ending - endings);
        open({HubFixture::chat(chat, QStringLiteral("A chat"), true, QStringLiteral("Writing"))}, chat);
        show();
        f.answerPage(messages(10));
        view->layOutNow();
        const QString answer =
            QStringLiteral("The first words of an answer that streams in, chunk by chunk, and "
                           "goes on over several lines of the thread. ")
                .repeated(4);
        // Every call sends the text from its beginning up to the given length under the same id,
        // as a whole message and not as an addition. Fields passed as extras are put in last and
        // replace any of the same name.
        const auto stream = [&](qsizetype end, const QJsonObject& more = {}) {
            QJsonObject message = wireMessage(id, QStringLiteral("assistant"), answer.left(end), 1.8e12);
            for (auto it = more.begin(); it != more.end(); ++it)
                message.insert(it.key(), it.value());
            f.hub->desktopEvent(HubFixture::host,
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                            {QStringLiteral("sessionId"), chat},
                                            {QStringLiteral("message"), message}});
            drain();
            view->layOutNow();
        };
        // Forty characters already reach past position 28, where the selection is going to end, so
        // the drag below has all its text to work on.
        stream(40, {{QStringLiteral("status"), QStringLiteral("streaming")}});
        MessageRow* row = view->row(id);
        ASSERT_TRUE(row);
        TextBlockView* text = row->findChild<TextBlockView*>();
        ASSERT_TRUE(text);
        // By mouse, from the start of "first" to the end of "answer".
        const QTextLayout* line = text->document()->firstBlock().layout();
        // Turns a character position into a point halfway down the first line. Both positions used
        // have to lie on that line: "first" starts at 4, and the 24 characters up to the end of
        // "answer" lead to 28.
        const auto at = [&](int position) {
            return QPoint(int(std::lround(line->lineAt(0).cursorToX(position))),
                          int(line->lineAt(0).height() / 2));
        };
        QTest::mousePress(text, Qt::LeftButton, {}, at(4));
        // A move has no button of its own, so it names none and lists the left one as held down.
        // That is what makes it a drag that extends the selection.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(28)), text->mapToGlobal(QPointF(at(28))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(text, &move);
        QTest::mouseRelease(text, Qt::LeftButton, {}, at(28));
        ASSERT_EQ(text->selectedText().toStdString(), "first words of an answer");
        // The answer is 108 characters repeated four times, so 432. The lengths run 47, 70 and so
        // on up to 415, which makes 17 chunks, and the complete text follows with the ending after
        // the loop.
        for (qsizetype end = 47; end < answer.size(); end += 23) {
            stream(end, {{QStringLiteral("status"), QStringLiteral("streaming")}});
            // Compares pointers, not contents. A remade row would leave both this pointer and the
            // text view inside it dangling, so the test stops here before reading the selection
            // through them.
            ASSERT_EQ(view->row(id), row) << end;
            ASSERT_EQ(text->selectedText().toStdString(), "first words of an answer") << end;
        }
        // The complete text arrives while the chat still counts as working; the chat is listed as
        // idle afterwards. The row has to survive both steps.
        stream(answer.size(), ending.last);
        f.listChats({HubFixture::chat(chat, QStringLiteral("A chat"))});
        drain();
        view->layOutNow();
        EXPECT_FALSE(view->itemWidget(QStringLiteral("~working")));
        ASSERT_EQ(view->row(id), row) << "the agent stopped working";
        EXPECT_EQ(text->selectedText().toStdString(), "first words of an answer");
        // The new parts in their places: changed files under the text, next steps above the
        // time line, as a row made afresh has them.
        ASSERT_EQ(row->nextSteps() != nullptr, ending.steps > 0);
        if (row->nextSteps()) {
            EXPECT_EQ(row->nextSteps()->buttons().size(), ending.steps);
        }
        ASSERT_EQ(row->fileChanges() != nullptr, ending.files);
        // Built from the very data the streamed row holds now, so a difference in order or height
        // can only come from the way the old row was updated.
        const MessageRow fresh(row->data());
        // Lists the class names of the widgets in the answer's column from top to bottom. Layout
        // items without a widget, such as spacers, give null and are left out.
        const auto order = [](const MessageRow& r) {
            QStringList names;
            const QLayout* stack = r.findChild<QWidget*>(QStringLiteral("answerColumn"))->layout();
            for (int i = 0; i < stack->count(); ++i)
                if (QWidget* w = stack->itemAt(i)->widget())
                    names << QString::fromLatin1(w->metaObject()->className());
            return names;
        };
        EXPECT_EQ(order(*row), order(fresh));
        // Equal heights at the same width show that parts put in later bring the same spacing as
        // parts that were there from the start.
        EXPECT_EQ(row->heightForWidth(row->width()), fresh.heightForWidth(row->width()));
        grab(*view, QStringLiteral("stopped-%1").arg(chat));
    }
}

// A streamed answer draws only what changed and moves what scrolls: what the window
// shows after each chunk, on screen, is what drawing the whole thread afresh gives
// (growing lines, new paragraphs, a code block and a list, the thread following them).
TEST_F(ThreadViewTest, AStreamedAnswerOnScreenIsTheWholeThreadDrawnAfresh) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(30));
    drain();
    view->layOutNow();
    const QString answer =
        QStringLiteral("The first paragraph grows word by word until it wraps over several lines "
                       "of the thread, and then some more.\n\n```cpp\nint f() {\n    return 1;\n}\n```"
                       "\n\n- one item\n- two items\n\nThe last paragraph, long enough to wrap "
                       "a few times as it streams in, with `code` and **bold** words in it.")
            .repeated(2);
    // Reads the pixels the window has on the screen, so it includes whatever partial repaints and
    // scrolling have left there. Both pictures are converted to the same format, so that equal
    // pixels compare as equal.
    const auto onScreen = [&] {
        return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Has the widget paint itself completely into a new picture, without reusing what is on the
    // screen.
    const auto afresh = [&] { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    int compared = 0;
    // The bound is raised by one step so that the last round covers the full text. With 100
    // characters the lengths would run 7, 14 up to 98 and then 105, and left(105) returns all 100.
    for (qsizetype end = 7; end < answer.size() + 7; end += 7) {
        streamAnswer(f, answer.left(end));
        drain();
        // Every chunk is streamed, but pictures are compared at every seventh one (49 characters)
        // and at the last, where the length has reached the end of the text. Grabbing the screen
        // each time would be slow.
        if (end % 49 != 0 && end + 7 < answer.size() + 7)
            continue;
        // The screen is read first, so that painting the view afresh cannot influence the picture
        // it is compared with.
        const QImage shown = onScreen(), drawn = afresh();
        ASSERT_EQ(shown.size(), drawn.size());
        ASSERT_TRUE(shown == drawn) << "after " << end << " characters";
        ++compared;
    }
    // Guards against a loop that passes because it hardly compared anything, for instance after
    // the answer was shortened.
    EXPECT_GT(compared, 10);
    EXPECT_TRUE(view->markerVisible());
    EXPECT_EQ(view->scrollY(), view->verticalScrollBar()->maximum());
    // Cut short again (a corrected answer): what it left is cleared.
    streamAnswer(f, answer.left(60));
    drain();
    EXPECT_TRUE(onScreen() == afresh()) << "cut short";
    // Narrower and wider again: every paragraph wraps anew.
    for (const int width : {560, 800}) {
        view->resize(width, 600);
        drain();
        view->layOutNow();
        // Lets the repaints asked for by the layout reach the screen before it is read.
        drain();
        EXPECT_TRUE(onScreen() == afresh()) << "at width " << width;
    }
}

// One huge answer (unbroken, or words without a line break) opens without stalling the
// window: a timer keeps firing while it opens, is drawn and scrolled through, and the whole
// text stays there for copying.
TEST(ThreadView, AHugeMessageOpensWhileTheMainThreadKeepsAnswering) {
    // One million characters here and two million in the spaced text, so wrapping is tried both
    // without any place to break and with one after every word.
    const QString unbroken(1'000'000, QLatin1Char('A'));
    const QString spaced = QStringLiteral("word word ").repeated(200'000);
    for (const QString& text : {unbroken, spaced}) {
        HubFixture f;
        f.listChats({HubFixture::chat(QStringLiteral("c1"))});
        const ChatKey key = f.select(QStringLiteral("c1"));
        // Declared before the view, which keeps a pointer to it, and therefore destroyed after it.
        ThreadScrollState scroll(f.scheduler);
        auto view = std::make_unique<ChatThreadView>(f.hub.get(), nullptr, key, &scroll);
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QElapsedTimer since;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(5);
        // Records the longest pause between two ticks. The timer is due every 5 ms, so if one
        // piece of work holds the main thread for 120 ms, the next tick comes late, reads at least
        // 120 and breaks the limit of 100.
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        // Has to run before the first tick, because restarting an elapsed timer that was never
        // started is undefined.
        since.start();
        tick.start();
        f.answerPage(QJsonArray{
            wireMessage(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Go"), 1.7e12),
            wireMessage(QStringLiteral("m2"), QStringLiteral("assistant"), text, 1.7e12 + 1)});
        // Waits by running the event loop, so that layout, painting and the timer all take their
        // turns; a plain sleep would block the ticks being measured.
        QTest::qWait(300);
        for (int step = 0; step < 20; ++step) {
            // Twenty moves of 2000 pixels cover up to 40,000 pixels upwards from the end, with a
            // short turn of the event loop after each so that the new part is drawn while the
            // timer runs.
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 2000);
            QTest::qWait(10);
        }
        // Stopped before the checks, so that selecting and comparing the huge text is not
        // measured.
        tick.stop();
        EXPECT_LT(longest, 100) << text.size();
        MessageRow* row = view->row(QStringLiteral("m2"));
        ASSERT_TRUE(row);
        const auto texts = row->findChildren<TextBlockView*>();
        ASSERT_FALSE(texts.isEmpty());
        texts.front()->selectAll();
        EXPECT_EQ(texts.front()->selectedText(), text);
        // The height must match a text of that size, which shows that the answer was not cut down
        // to open quickly.
        EXPECT_GT(view->contentHeight(), 10'000);
        grab(*view, text == unbroken ? QStringLiteral("huge-unbroken") : QStringLiteral("huge-spaced"));
        view.reset();
    }
}

// A view opened on a thread that was already loaded records its first row at once, so
// the first "Load earlier messages" keeps the reader's row in place too.
TEST_F(ThreadViewTest, LoadEarlierKeepsTheRowTheReaderLookedAt) {
    f.listChats({HubFixture::chat(QStringLiteral("c1"))});
    key = f.select(QStringLiteral("c1"));
    // Answered before the view exists, which is why open() is not used here. Passing true leaves
    // earlier messages to be fetched, and the button further down depends on that.
    f.answerPage(messages(40, 100), true);
    scroll = std::make_unique<ThreadScrollState>(f.scheduler);
    view = std::make_unique<ChatThreadView>(f.hub.get(), nullptr, key, scroll.get());
    view->resize(800, 600);
    show();
    EXPECT_EQ(view->firstRecorded(), QStringLiteral("m00100"));

    scrollTo(0);
    // Longer than the 0.15 s of grace, so the state really leaves the bottom; a view still
    // following the end would not show whether the reader's row is kept.
    f.scheduler->advance(0.2);
    ASSERT_FALSE(scroll->atBottom());
    auto* load = qobject_cast<QPushButton*>(view->itemWidget(QStringLiteral("~earlier")));
    ASSERT_TRUE(load);
    EXPECT_EQ(load->text(), QStringLiteral("Load earlier messages"));
    load->click();
    drain();
    // Looked up again instead of reusing the first pointer, since the click may have replaced the
    // item with another widget.
    auto* loading = qobject_cast<QPushButton*>(view->itemWidget(QStringLiteral("~earlier")));
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->text(), QStringLiteral("Loading…"));
    EXPECT_FALSE(loading->isEnabled());
    const int top = view->rowRect(QStringLiteral("m00100")).top();

    // Messages m00060 to m00099, which end right before the row the reader is looking at.
    f.answerPage(messages(40, 60), true);
    view->layOutNow();
    const QRect kept = view->rowRect(QStringLiteral("m00100"));
    ASSERT_FALSE(kept.isNull());
    // The row is expected at the top edge of the viewport, within two pixels, with the forty new
    // rows above it. Where it stood before is used only in the failure text.
    EXPECT_NEAR(kept.top(), 0, 2) << "was at " << top;
    EXPECT_EQ(view->firstRecorded(), QStringLiteral("m00060"));
}

TEST_F(ThreadViewTest, RowsAreRemadeOnlyWhenTheirMessageChanged) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(30));
    view->layOutNow();
    // Close enough to the end to be built, but not the row that changes, so its pointer must stay
    // the same.
    MessageRow* earlier = view->row(QStringLiteral("m00025"));
    ASSERT_TRUE(earlier);
    const qsizetype made = view->rowsMade();
    QJsonObject live{
        {QStringLiteral("type"), QStringLiteral("chat_message")},
        {QStringLiteral("sessionId"), QStringLiteral("c1")},
        {QStringLiteral("message"), wireMessage(QStringLiteral("m00029"), QStringLiteral("assistant"),
                                                QStringLiteral("changed"), 1.7e12 + 29)}};
    f.hub->desktopEvent(HubFixture::host, live);
    drain();
    view->layOutNow();
    EXPECT_EQ(view->row(QStringLiteral("m00025")), earlier);
    // Allows one new row for the changed message and also none, in case the existing row was
    // updated in place.
    EXPECT_LE(view->rowsMade(), made + 1);
}

// Live messages of every kind, one after another (answers streamed into, emptied and filled
// again, next steps coming and going, new messages, an earlier page): after each, every row
// shows what a view built afresh from the same thread shows.
TEST_F(ThreadViewTest, AfterEveryLiveMessageTheRowsAreWhatAFreshViewShows) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(10, 20));
    view->layOutNow();
    // A fixed seed gives the same sequence on every run, so a step number in a failure message
    // leads back to the same messages.
    std::mt19937 random(11);
    // Gives a number from 0 to n - 1, so n must be above zero. Used as a condition it is true in
    // all cases but one: pick(3) holds about two times in three.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    QStringList ids;
    for (int i = 20; i < 30; ++i)
        ids << QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0'));
    // Streamed text by message id. The ids from the first page start without an entry, so the
    // first chunk for one of them replaces the page's text instead of extending it.
    QHash<QString, QString> texts;
    double updated = 1.75e12;
    for (int step = 0; step < 150; ++step) {
        const int kind = pick(10);
        QJsonObject m;
        // Of ten kinds, 0 to 6 stream into a message, 7 and 8 add a new one and 9 rewrites one
        // from the first page.
        if (kind < 7) {
            // Mostly the newest answer, streamed into.
            const QString id = pick(3) ? ids.last() : ids[pick(int(ids.size()))];
            QString& text = texts[id];
            // About one time in six the text is emptied, and later chunks fill it again from
            // nothing. That covers rows losing their text and getting it back.
            text = pick(6) == 0 ? QString() : text + QStringLiteral("word ");
            // The place in the list gives the timestamp: m00020 is at index 0 and gets 1.7e12 +
            // 20, as in the first page. The role is always assistant, so a message that was the
            // user's can change sides here.
            m = wireMessage(id, QStringLiteral("assistant"), text, 1.7e12 + ids.indexOf(id) + 20);
            if (pick(4) == 0)
                m.insert(QStringLiteral("actions"),
                         QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Go on")}}});
        } else if (kind < 9) {
            // The step number makes the id unique. It joins the list, so later steps can stream
            // into this message too, and as the last entry it becomes their preferred target.
            const QString id = QStringLiteral("n%1").arg(step);
            ids << id;
            m = wireMessage(id, pick(2) ? QStringLiteral("assistant") : QStringLiteral("user"),
                            pick(3) ? QStringLiteral("new") : QString(), 1.7e12 + ids.size() + 20);
        } else {
            // One of m00020 to m00029, sent with the timestamp of the first of them, so a message
            // may also come back with an earlier time than it had.
            m = wireMessage(QStringLiteral("m%1").arg(20 + pick(10), 5, 10, QLatin1Char('0')),
                            QStringLiteral("assistant"), QStringLiteral("rewritten %1").arg(step),
                            1.7e12 + 20);
        }
        // Rises with every step, so each event is marked as newer than the one before it, also
        // when it goes to another message.
        m.insert(QStringLiteral("updatedAt"), updated += 1);
        f.hub->desktopEvent(HubFixture::host,
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                        {QStringLiteral("sessionId"), QStringLiteral("c1")},
                                        {QStringLiteral("message"), m}});
        drain();
        view->layOutNow();
        // A second view on the same hub and key, with a scroll state of its own so that it cannot
        // disturb the one under test. It gets the same size, since the width and height decide
        // which rows are built.
        ThreadScrollState freshScroll(f.scheduler);
        ChatThreadView fresh(f.hub.get(), nullptr, key, &freshScroll);
        fresh.resize(view->size());
        fresh.layOutNow();
        ASSERT_EQ(view->messageCount(), fresh.messageCount()) << "step " << step;
        ASSERT_EQ(view->changeSignature(), fresh.changeSignature()) << "step " << step;
        const auto& thread = f.hub->thread();
        ASSERT_TRUE(thread);
        int compared = 0;
        for (const ChatMessage& message : thread->messages()) {
            // A message without a row key is found under its id.
            const QString rowKey = message.rowKey.isEmpty() ? message.id : message.rowKey;
            MessageRow* shown = view->row(rowKey);
            MessageRow* expected = fresh.row(rowKey);
            // Each view builds just the rows near its screen, so a row is compared when both have
            // it; the count after the loop makes sure that at least one was.
            if (!shown || !expected)
                continue;
            ASSERT_TRUE(shown->data() == expected->data())
                << "step " << step << " row " << rowKey.toStdString();
            ++compared;
        }
        ASSERT_GT(compared, 0) << "step " << step;
    }
}

// A row in the middle of the thread that grows or shrinks moves every row after it by the
// same amount, with the same gap between rows as everywhere else.
TEST_F(ThreadViewTest, ARowThatChangesHeightMovesTheRowsAfterIt) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    f.answerPage(messages(40));
    view->layOutNow();
    // Rows by their place in the thread: a row in the margin may be left to a later frame
    // on a busy machine, so only rows next to each other are compared.
    const auto rowsInOrder = [&] {
        QList<std::pair<int, QRect>> rects;
        for (int i = 0; i < 40; ++i) {
            const QRect r = view->rowRect(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')));
            if (!r.isNull())
                rects.append({i, r});
        }
        return rects;
    };
    // The first pair of neighbours sets the gap that the others have to match. QRect::bottom() is
    // the last pixel inside, so a row at 100 with height 50 ends at 149, and a next row at 158
    // gives 9 for eight empty pixels. Rows that overlap give zero or less, which the check for a
    // positive gap catches.
    const auto expectEvenlySpaced = [](const QList<std::pair<int, QRect>>& rects, const char* when) {
        int gap = -1, pairs = 0;
        bool afterChanged = false;
        for (qsizetype i = 1; i < rects.size(); ++i) {
            if (rects[i].first != rects[i - 1].first + 1)
                continue;
            const int between = rects[i].second.top() - rects[i - 1].second.bottom();
            if (gap < 0)
                gap = between;
            EXPECT_EQ(between, gap) << when << ", row m" << rects[i].first;
            ++pairs;
            // Row 38 comes right after the changed row 37. Without that pair on screen, even
            // spacing would say nothing about the change.
            afterChanged = afterChanged || rects[i].first == 38;
        }
        EXPECT_GT(gap, 0) << when;
        EXPECT_GE(pairs, 2) << when;
        EXPECT_TRUE(afterChanged) << when << ": the row after the changed one is on screen";
    };
    // Keeps the id and timestamp of m00037, so the row changes in place, near enough to the bottom
    // to be on screen with its neighbours.
    const auto change = [&](const QString& text) {
        f.hub->desktopEvent(HubFixture::host,
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                        {QStringLiteral("sessionId"), QStringLiteral("c1")},
                                        {QStringLiteral("message"),
                                         wireMessage(QStringLiteral("m00037"), QStringLiteral("assistant"),
                                                     text, 1.7e12 + 37)}});
        drain();
        view->layOutNow();
    };
    expectEvenlySpaced(rowsInOrder(), "opened");
    const int before = view->rowRect(QStringLiteral("m00037")).height();
    const int totalBefore = view->contentHeight();

    change(QStringLiteral("Grown.\n\n") + QStringLiteral("A line of the longer answer.\n").repeated(20));
    const int grown = view->rowRect(QStringLiteral("m00037")).height();
    EXPECT_GT(grown, before + 100);
    // The thread must grow by exactly what the row grew: a row going from 60 to 500 pixels adds
    // 440, with no gap counted twice or lost.
    EXPECT_EQ(view->contentHeight() - totalBefore, grown - before);
    expectEvenlySpaced(rowsInOrder(), "grown");

    change(QStringLiteral("Short."));
    EXPECT_LT(view->rowRect(QStringLiteral("m00037")).height(), grown);
    expectEvenlySpaced(rowsInOrder(), "shrunk");
}

// The rich look of a thread: markdown with code, a table, a quote and a list; changed
// files; pictures and files; a failed bubble.
TEST_F(ThreadViewTest, RichThreadPicture) {
    QTemporaryDir dir;
    // Wider than the 300 pixels at which the attachment is shown, so the test also covers scaling
    // down.
    QImage picture(480, 320, QImage::Format_RGB32);
    picture.fill(QColor(70, 130, 180));
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("shot.png"))));
    QFile notes(dir.filePath(QStringLiteral("notes.pdf")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Matches the size of 24000 stated in the attachment below.
    notes.write(QByteArray(24000, 'x'));
    // Closed to flush the bytes to disk before the view is pointed at the file.
    notes.close();

    QJsonArray thread;
    QJsonObject user = wireMessage(QStringLiteral("u1"), QStringLiteral("user"),
                                   QStringLiteral("Can you fix the login bug? <b>literally</b>"));
    user.insert(QStringLiteral("origin"), QStringLiteral("desktop"));
    user.insert(QStringLiteral("attachments"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("shot.png")},
                                       {QStringLiteral("kind"), QStringLiteral("image")},
                                       {QStringLiteral("path"), dir.filePath(QStringLiteral("shot.png"))}},
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("notes.pdf")},
                                       {QStringLiteral("path"), dir.filePath(QStringLiteral("notes.pdf"))},
                                       {QStringLiteral("size"), 24000}}});
    thread.append(user);
    QJsonObject failed =
        wireMessage(QStringLiteral("u2"), QStringLiteral("user"), QStringLiteral("And the logout too?"));
    failed.insert(QStringLiteral("status"), QStringLiteral("error"));
    failed.insert(QStringLiteral("error"), QStringLiteral("The host is not running."));
    thread.append(failed);

    QJsonObject answer = wireMessage(
        QStringLiteral("a1"), QStringLiteral("assistant"),
        QStringLiteral("## The fix\n\nThe session token was **not refreshed** after `login()`; see "
                       "[the docs](https://example.com/docs).\n\n```swift\nfunc login() async throws {\n    "
                       "token = try await "
                       "refresh(token)\n}\n```\n\n| File | Change |\n|:--|--:|\n| Auth.swift | +12 |\n| "
                       "Session.swift | −3 |\n\n"
                       "> Note: tokens expire after an hour.\n\n1. Refresh the token\n2. Retry the call\n- "
                       "[x] tests pass\n"));
    answer.insert(
        QStringLiteral("fileChanges"),
        QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Sources/App/Auth/Auth.swift")},
                               {QStringLiteral("action"), QStringLiteral("modified")},
                               {QStringLiteral("additions"), 12},
                               {QStringLiteral("deletions"), 3}},
                   QJsonObject{{QStringLiteral("path"), QStringLiteral("Tests/AuthTests.swift")},
                               {QStringLiteral("action"), QStringLiteral("created")},
                               {QStringLiteral("additions"), 40}}});
    answer.insert(
        QStringLiteral("actions"),
        QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("Run the tests")},
                               {QStringLiteral("prompt"), QStringLiteral("Run the whole test suite")}},
                   QJsonObject{{QStringLiteral("label"), QStringLiteral("Explain the change")},
                               {QStringLiteral("prompt"), QStringLiteral("Explain it")}}});
    thread.append(answer);
    thread.append(wireMessage(QStringLiteral("s1"), QStringLiteral("system"),
                              QStringLiteral("Model switched to a faster one")));
    f.listChats({HubFixture::chat(QStringLiteral("c1"))});
    key = f.select(QStringLiteral("c1"));
    f.answerPage(thread);
    scroll = std::make_unique<ThreadScrollState>(f.scheduler);
    view = std::make_unique<ChatThreadView>(f.hub.get(), nullptr, key, scroll.get());
    // Tall enough to take in the whole thread, so that its rows are built and appear in one
    // picture.
    view->resize(900, 1300);
    show();
    MessageRow* a = view->row(QStringLiteral("a1"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->fileChanges());
    a->fileChanges()->setExpanded(true);
    // Runs the event loop and lays out again until the picture stands at its final width of 300.
    // The user's row is looked up in every round, because it may have been remade in between.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        view->layOutNow();
        auto* u = view->row(QStringLiteral("u1"));
        return u && u->findChild<QWidget*>(QStringLiteral("attachmentPicture")) &&
               u->findChild<QWidget*>(QStringLiteral("attachmentPicture"))->width() == 300;
    }));
    view->layOutNow();
    EXPECT_TRUE(a->nextSteps());
    grab(*view, QStringLiteral("thread-rich"));
}

// Tab goes from the thread into its rows top to bottom (the Copy buttons of code blocks),
// and each part it reaches is scrolled into sight, also one in a row built above the screen.
TEST_F(ThreadViewTest, TabGoesDownTheRowsAndShowsEachPartItReaches) {
    open({HubFixture::chat(QStringLiteral("c1"))}, QStringLiteral("c1"));
    show();
    // Key presses go to the focused widget, and a window has to be active before one of its
    // widgets has the focus.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QJsonArray page;
    // Every odd message has a code block with a Copy button, so the thread offers 30 possible
    // stops, of which the built rows can be reached.
    for (int i = 0; i < 60; ++i)
        page.append(wireMessage(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')),
                                i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                i % 2 ? QStringLiteral("Run this:\n\n```sh\nmake test %1\n```\n").arg(i)
                                      : QStringLiteral("Question %1").arg(i),
                                1.7e12 + i));
    f.answerPage(page);
    view->layOutNow();
    drain();
    view->layOutNow();
    view->setFocus(Qt::TabFocusReason);
    const QRect shown = view->viewport()->rect();
    // The lowest possible value, so that the first stop passes the order check wherever it is.
    int lastTop = std::numeric_limits<int>::min();
    int copies = 0;
    // Down the rows built around the screen to the newest; then Tab leaves the rows.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        drain();
        QWidget* now = QApplication::focusWidget();
        // Focus may leave the rows but has to stay inside the view. Landing in the view but
        // outside its viewport is the regular end of the walk and leaves the loop.
        ASSERT_TRUE(now && view->isAncestorOf(now)) << "Tab left the thread after " << i << " stops";
        if (!view->viewport()->isAncestorOf(now))
            break;
        const QRect r(now->mapTo(view->viewport(), QPoint(0, 0)), now->size());
        EXPECT_TRUE(shown.contains(r))
            << now->objectName().toStdString() << " at " << r.y() << " of " << shown.height();
        // Adding the scroll position turns the place on screen into a place in the thread. A stop
        // at 500 with the view scrolled to 1000 is at 1500; after scrolling to 1200, a stop at 520
        // is at 1720, so it is lower although it looks almost level.
        const int top = now->mapTo(view.get(), QPoint(0, 0)).y() + view->scrollY();
        EXPECT_GT(top, lastTop) << "Tab went up to " << now->objectName().toStdString();
        lastTop = top;
        copies += now->objectName() == QStringLiteral("codeCopy");
        // Short code scrolls nowhere: its copy button is the block's only stop.
        EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(now)) << "stop " << i;
    }
    // At least three Copy buttons, so a walk that leaves the rows straight away does not pass.
    EXPECT_GT(copies, 2);
}
