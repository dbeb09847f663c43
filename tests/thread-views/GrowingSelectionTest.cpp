// A selection made while an answer streams in stays as the user made it: the same text, the
// same anchor and caret, however the text grows after it (a paragraph growing, finished by
// the chunk that begins the next block, styled anew when an emphasis closes, centred, code).
#include "GrowingViewSupport.h"
#include "InlineMarkdownText.h"
#include "MarkdownView.h"
#include "PieceTextLayout.h"
#include "TextBlockView.h"
#include "ThreadTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::imageOf;
using tevra::test::Shown;

namespace {

const QString kIntro = QStringLiteral("Intro line that settles first, before the answer goes on.\n\n");
const QString kParagraph = QStringLiteral(
    "Then a plain paragraph of words short and long, one after another, that goes on and on "
    "across many lines as an answer does when it explains a change at length: what was there, "
    "what it does now, why the old way fell short, **which tests show it**, and what a reader "
    "should look at first when they review it, with a [link to the notes](https://example.com/n) "
    "and more words after it, until the paragraph ends.");
const QString kAfter = QStringLiteral(
    "\n\nA next paragraph that begins in the chunk that ends the one before.\n\n"
    "1. a list item that grows long enough to wrap over two lines at this width of the view\n"
    "2. second item\n\n"
    "```sh\necho the first line of the code\necho a second line that grows on as it streams\n```\n\n"
    "| File | Note |\n|---|:-:|\n| a.cpp | a centred note that grows longer as the answer streams on |");
const QString kAnswer = kIntro + kParagraph + kAfter;

// The visible text of the view that begins with `start`.
TextBlockView* textStarting(MarkdownView& view, const QString& start) {
    for (TextBlockView* text : view.findChildren<TextBlockView*>()) {
        if (text->isVisibleTo(&view) && text->plainText().startsWith(start))
            return text;
    }
    return nullptr;
}

// Where the caret stands before the character at `at` of the text as written (the text may
// be held cut into paragraphs).
QPoint pointAt(TextBlockView& text, int at) {
    const QTextDocument* doc = text.document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        // A piece cut off for display continues the text; a real paragraph follows a line feed.
        const bool cut = block.next().isValid() && PieceTextLayout::continues(block.next());
        if (at > length || (at == length && cut)) {
            at -= length + (cut ? 0 : 1);
            continue;
        }
        const QRectF box = doc->documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineForTextPosition(at);
        return QPoint(int(std::lround(line.cursorToX(at))), int(box.top() + line.y() + line.height() / 2));
    }
    return {};
}

void mouse(QWidget& widget, QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held, modifiers);
    QApplication::sendEvent(&widget, &event);
}

void drag(TextBlockView& text, int from, int to) {
    mouse(text, QEvent::MouseButtonPress, pointAt(text, from));
    mouse(text, QEvent::MouseMove, pointAt(text, (from + to) / 2));
    mouse(text, QEvent::MouseMove, pointAt(text, to));
    mouse(text, QEvent::MouseButtonRelease, pointAt(text, to));
}

void shiftClick(TextBlockView& text, int at) {
    mouse(text, QEvent::MouseButtonPress, pointAt(text, at), Qt::ShiftModifier);
    mouse(text, QEvent::MouseButtonRelease, pointAt(text, at), Qt::ShiftModifier);
}

QString between(const QString& text, int a, int b) {
    return text.mid(std::min(a, b), std::abs(b - a));
}

} // namespace

// Selected by mouse with the answer at some length, then streamed on in small chunks to its
// end: after every chunk the selection holds the same text; it copies as it was selected;
// Shift+click moves the caret from the same anchor; and the view is then drawn as one built
// from the whole answer with the same gestures.
TEST(GrowingSelection, ASelectionStaysAsTheAnswerStreamsOn) {
    const qsizetype paragraph = kIntro.size();
    const qsizetype item = kAnswer.indexOf(QStringLiteral("a list item"));
    const qsizetype cell = kAnswer.indexOf(QStringLiteral("a centred note"));
    const qsizetype code = kAnswer.indexOf(QStringLiteral("echo the first"));
    const struct {
        const char* what;
        QString block;     // how the selected text begins
        qsizetype shownAt; // characters of the answer shown when selecting
        int anchor, caret; // the drag, in the selected text
        int extendTo;      // a Shift+click once the answer is whole
        bool cutAfter;     // lines after the selection are cut again as they settle
    } cases[] = {
        {"the first lines of the growing paragraph", QStringLiteral("Then a plain"), paragraph + 200, 4, 90,
         330, true},
        {"back from the end of the growing paragraph", QStringLiteral("Then a plain"), paragraph + 200, 200,
         120, 300, true},
        {"up to the end of the growing paragraph", QStringLiteral("Then a plain"), paragraph + 200, 150, 200,
         60, true},
        {"a settled paragraph", QStringLiteral("Intro line"), paragraph + 20, 6, 20, 3, false},
        {"a list item growing", QStringLiteral("a list item"), item + 40, 2, 30, 60, false},
        {"a code block growing", QStringLiteral("echo the first"), code + 45, 5, 40, 60, false},
        {"a centred table cell growing", QStringLiteral("a centred note"), cell + 30, 24, 2, 40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shown grown(kAnswer.left(c.shownAt));
        TextBlockView* text = textStarting(grown.view, c.block);
        ASSERT_TRUE(text);
        drag(*text, c.anchor, c.caret);
        const QString selected = between(text->plainText(), c.anchor, c.caret);
        ASSERT_EQ(text->selectedText(), selected);
        for (qsizetype end = c.shownAt; end < kAnswer.size();) {
            end = std::min(kAnswer.size(), end + 7);
            grown.setText(kAnswer.left(end));
            ASSERT_EQ(textStarting(grown.view, c.block), text) << end << " characters";
            ASSERT_EQ(text->selectedText().toStdString(), selected.toStdString()) << end << " characters";
        }
        if (c.cutAfter) {
            EXPECT_GT(text->cutCount(), 0) << "the lines after the selection are cut";
        }
        QApplication::clipboard()->clear();
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), selected);

        shiftClick(*text, c.extendTo);
        const QString whole = text->plainText();
        EXPECT_EQ(text->selectedText(), between(whole, c.anchor, c.extendTo));
        const QImage image = imageOf(grown.view);
        if (&c == &cases[0])
            tevra::test::grab(grown.view, QStringLiteral("markdown-selection-kept-while-streaming"));

        Shown fresh(kAnswer);
        TextBlockView* same = textStarting(fresh.view, c.block);
        ASSERT_TRUE(same);
        ASSERT_EQ(same->plainText(), whole);
        drag(*same, c.anchor, c.caret);
        shiftClick(*same, c.extendTo);
        EXPECT_EQ(same->selectedText(), text->selectedText());
        EXPECT_TRUE(imageOf(fresh.view) == image) << "drawn as the whole answer with the same selection";
    }
}

// A selection set over a paragraph held cut joins it, as one made by mouse does: it reads and
// draws as over the one paragraph. One before every cut leaves the cuts alone.
TEST(GrowingSelection, ASelectionSetOverCutLinesJoinsThem) {
    Shown grown(kAnswer.left(kIntro.size() + 20));
    for (qsizetype end = kIntro.size() + 20; end < kIntro.size() + 400; end += 9)
        grown.setText(kAnswer.left(end));
    TextBlockView* text = textStarting(grown.view, QStringLiteral("Then a plain"));
    ASSERT_TRUE(text);
    const int cuts = text->cutCount();
    ASSERT_GT(cuts, 0);
    text->select({2, 10});
    EXPECT_EQ(text->cutCount(), cuts);
    EXPECT_EQ(text->selectedText(), text->plainText().mid(2, 8));
    text->select({text->document()->characterCount() - 1, 0});
    EXPECT_EQ(text->cutCount(), 0);
    EXPECT_EQ(text->selectedText(), text->plainText());
    const QImage image = imageOf(grown.view);
    Shown whole(grown.view.text());
    textStarting(whole.view, QStringLiteral("Then a plain"))->selectAll();
    EXPECT_TRUE(imageOf(whole.view) == image);
}
