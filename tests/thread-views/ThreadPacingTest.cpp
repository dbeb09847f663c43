// A streamed answer: whose chunks come faster than the screen draws (the thread takes in at
// most one a frame, yet what it draws, what layOutNow() lays out and what a screen reader
// reads is always the newest text, and nothing is left waiting once the chunks stop), and
// whose blocks grow, come and go (its row as tall as in a view built afresh).
#include "ChatThreadView.h"
#include "MessageRow.h"
#include "ThreadAccessibility.h"
#include "ThreadScrollState.h"
#include "ThreadTestSupport.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

class ThreadPacingTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.listChats({HubFixture::chat(QStringLiteral("c1"))});
        key = f.select(QStringLiteral("c1"));
        QJsonArray page;
        for (int i = 0; i < 30; ++i)
            page.append(wireMessage(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')),
                                    i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                    QStringLiteral("Message number %1, with a few words in it.").arg(i),
                                    1.7e12 + i));
        f.answerPage(page);
        scroll = std::make_unique<ThreadScrollState>(f.scheduler);
        view = std::make_unique<ChatThreadView>(f.hub.get(), nullptr, key, scroll.get());
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->layOutNow();
    }
    void chunk(const QString& text) { streamAnswer(f, text); }
    QString shownText() const {
        MessageRow* row = view->row(QStringLiteral("streamed"));
        return row ? row->data().message.text : QString();
    }
    QImage onScreen() const {
        return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage afresh() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    HubFixture f;
    ChatKey key;
    std::unique_ptr<ThreadScrollState> scroll;
    std::unique_ptr<ChatThreadView> view;
};

const QString kAnswer =
    QStringLiteral("The first paragraph grows word by word until it wraps over several lines of "
                   "the thread.\n\n```cpp\nint f() {\n    return 1;\n}\n```\n\n- one item\n- two items\n\n"
                   "The last paragraph, long enough to wrap a few times as it streams in, with `code` "
                   "and **bold** words in it.")
        .repeated(2);

} // namespace

// Chunks in quick turns: the first after a quiet spell shows at once, the next ones wait
// for the frame and then show the newest text by themselves; layOutNow() and a screen
// reader never see an older one.
TEST_F(ThreadPacingTest, ChunksFasterThanFramesShowTheNewestText) {
    Accessibility::installThread();
    chunk(QStringLiteral("One"));
    drain();
    EXPECT_EQ(shownText(), QStringLiteral("One")) << "the first chunk waits for nothing";

    chunk(QStringLiteral("One two"));
    drain();
    ASSERT_TRUE(waitUntil([&] { return shownText() == QStringLiteral("One two"); }, 2000))
        << "a chunk left waiting is taken in at the next frame";

    // Asked at once, layOutNow() lays out the newest text.
    chunk(QStringLiteral("One two three"));
    view->layOutNow();
    EXPECT_EQ(shownText(), QStringLiteral("One two three"));

    // As is what a screen reader reads of the row.
    chunk(QStringLiteral("One two three four"));
    MessageRow* row = view->row(QStringLiteral("streamed"));
    ASSERT_TRUE(row);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("One two three four"));
    EXPECT_EQ(shownText(), QStringLiteral("One two three four"));

    // Many chunks at once end on the last, and the thread follows it to the bottom.
    for (int i = 0; i < 40; ++i)
        chunk(QStringLiteral("One two three four ") + QStringLiteral("more words ").repeated(i + 1));
    ASSERT_TRUE(waitUntil(
        [&] {
            return shownText() ==
                   QStringLiteral("One two three four ") + QStringLiteral("more words ").repeated(40);
        },
        2000));
    view->layOutNow();
    EXPECT_TRUE(view->markerVisible());
    EXPECT_EQ(view->scrollY(), view->verticalScrollBar()->maximum());
}

// Streamed at the pace of the screen, a chunk each frame with the event loop running as in
// the program: after each, the window (the rows and the scroll bar whose slider moves and
// shrinks) is what drawing the whole thread afresh gives.
TEST_F(ThreadPacingTest, StreamedAtFramePaceTheWindowIsTheThreadDrawnAfresh) {
    const int frame = std::max(1, int(1000.0 / view->screen()->refreshRate()));
    int compared = 0;
    for (qsizetype end = 9; end < kAnswer.size() + 9; end += 9) {
        chunk(kAnswer.left(end));
        // Half a frame apart: every other chunk waits for its frame.
        QTest::qWait(frame / 2 + 1);
        if (end % 27 != 0 && end + 9 < kAnswer.size() + 9)
            continue;
        QTest::qWait(frame + 1);
        drain();
        const QImage shown = onScreen(), drawn = afresh();
        ASSERT_EQ(shown.size(), drawn.size());
        ASSERT_TRUE(shown == drawn) << "after " << end << " characters";
        ++compared;
    }
    EXPECT_GT(compared, 10);
    EXPECT_EQ(shownText(), kAnswer);
    EXPECT_TRUE(view->markerVisible());
    EXPECT_EQ(view->scrollY(), view->verticalScrollBar()->maximum());
}

// A paragraph growing line by line within its block, new blocks after it, and the answer
// cut short again: after each chunk the row is as tall as the same answer in a view built
// afresh.
TEST_F(ThreadPacingTest, AStreamedRowIsAsTallAsInAFreshView) {
    QStringList steps;
    QString paragraph;
    for (int i = 0; i < 40; ++i)
        steps << (paragraph += QStringLiteral("growing words "));
    for (qsizetype end = 30; end < kAnswer.size(); end += 60)
        steps << paragraph + QStringLiteral("\n\n") + kAnswer.left(end);
    steps << QStringLiteral("Cut short.") << paragraph;
    for (const QString& text : std::as_const(steps)) {
        chunk(text);
        view->layOutNow();
        ThreadScrollState freshScroll(f.scheduler);
        ChatThreadView fresh(f.hub.get(), nullptr, key, &freshScroll);
        fresh.resize(view->size());
        fresh.show();
        fresh.layOutNow();
        ASSERT_EQ(view->rowRect(QStringLiteral("streamed")).height(),
                  fresh.rowRect(QStringLiteral("streamed")).height())
            << text.size() << " characters";
    }
}
