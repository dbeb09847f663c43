// A streamed answer grows its last block in place: a paragraph keeps the lines it laid out
// and lays out only its end, a list or table keeps its rows. Whatever the chunks, the view
// must measure, lay out and draw exactly as one built from the final text.
#include "CodeBlockView.h"
#include "GrowingViewSupport.h"
#include "InlineMarkdownText.h"
#include "ListItemRow.h"
#include "MarkdownBlockView.h"
#include "MarkdownTableView.h"
#include "MarkdownView.h"
#include "TextBlockView.h"
#include "ThreadTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::imageOf;
using tevra::test::Shown;

namespace {

// Every line of every text in the view: where it stands in the view, its size and its text.
using Line = std::tuple<int, int, qreal, qreal, qreal, QString>;

std::vector<Line> linesOf(const MarkdownView& view) {
    std::vector<Line> out;
    for (TextBlockView* text : view.findChildren<TextBlockView*>()) {
        if (!text->isVisibleTo(&view))
            continue;
        const QPoint at = text->mapTo(&view, QPoint());
        const QTextDocument* doc = text->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QRectF box = doc->documentLayout()->blockBoundingRect(block);
            const QTextLayout* layout = block.layout();
            for (int i = 0; layout && i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const QString text = block.text().mid(line.textStart(), line.textLength());
                // Where its text ends, without the spaces it ends in (those hang past the line).
                qsizetype inked = text.size();
                while (inked > 0 && text[inked - 1].isSpace())
                    --inked;
                out.emplace_back(at.y(), at.x(), box.top() + line.y(), line.height(),
                                 line.cursorToX(line.textStart() + int(inked)), text);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

int cutsIn(const MarkdownView& view) {
    int cuts = 0;
    for (TextBlockView* text : view.findChildren<TextBlockView*>()) {
        if (text->isVisibleTo(&view))
            cuts += text->cutCount();
    }
    return cuts;
}

std::vector<QString> textsOf(const MarkdownView& view) {
    std::vector<std::pair<std::pair<int, int>, QString>> texts;
    for (TextBlockView* text : view.findChildren<TextBlockView*>()) {
        if (text->isVisibleTo(&view)) {
            const QPoint at = text->mapTo(&view, QPoint());
            texts.push_back({{at.y(), at.x()}, text->plainText()});
        }
    }
    std::sort(texts.begin(), texts.end());
    std::vector<QString> out;
    for (auto& t : texts)
        out.push_back(t.second);
    return out;
}

// The grown view against one built from its text: sizes, lines, texts and pixels.
void expectAsBuiltWhole(Shown& grown, const QString& what) {
    Shown whole(grown.view.text(), grown.view.width());
    ASSERT_EQ(grown.view.size(), whole.view.size()) << what.toStdString();
    ASSERT_EQ(linesOf(grown.view), linesOf(whole.view)) << what.toStdString();
    ASSERT_EQ(textsOf(grown.view), textsOf(whole.view)) << what.toStdString();
    ASSERT_TRUE(imageOf(grown.view) == imageOf(whole.view)) << what.toStdString();
}

const QString kAnswer = QStringLiteral(
    "The first paragraph grows word by word until it wraps over many lines of the view, with "
    "**bold words**, `inline code`, a [link that has several words](https://example.com/a/b) and "
    "a longwordthatkeepsgoingwithoutanyspaceatalluntilitnolongerfitsonasinglelineofthisview "
    "before it goes on.\nA soft line break starts this line, and it wraps as well as the lines "
    "before it did.\n\n"
    "Then a plain paragraph of words short and long, one after another, that goes on and on "
    "across many lines as an answer does when it explains a change at length: what was "
    "there, what it does now, why the old way fell short, which tests show it, and what a "
    "reader should look at first when they review it, before the next part of the answer "
    "starts with a list of the steps taken and a table of the files touched by the change.\n\n"
    "> A quoted note that is long enough to wrap over two lines at this width of the view,\n"
    "> - with a list in it\n\n"
    "1\n\nIntro line\n\n1. first item that is long enough to wrap over two lines at this width\n"
    "2. second **item**\n   - nested bullet\n   - [x] done\n10. tenth\n\n"
    "| File | Lines | Note |\n|---|--:|:-:|\n| a.cpp | 12 | short |\n| b.cpp | 7 | a longer note "
    "that wraps in its cell |\n| c.cpp | 100 |\n\n"
    "Last paragraph, long enough to wrap a few times as it streams in, with `code` and **bold** "
    "words in it, and then some more words to close it.");

} // namespace

// Grown in chunks of every size (joining words, adding line breaks, turning a paragraph into a
// list or a table), the view is what building it from the whole text gives after each chunk.
TEST(GrowingBlocks, AGrownViewLaysOutAndDrawsAsOneBuiltWhole) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> chunk(1, seed == 1 ? 6 : 40);
        Shown grown(kAnswer.left(3));
        int maxCuts = 0;
        for (qsizetype end = 3; end < kAnswer.size();) {
            end = std::min<qsizetype>(kAnswer.size(), end + chunk(random));
            grown.setText(kAnswer.left(end));
            maxCuts = std::max(maxCuts, cutsIn(grown.view));
            if (end % 5 == 0 || end == kAnswer.size())
                expectAsBuiltWhole(grown, QStringLiteral("seed %1, %2 characters").arg(seed).arg(end));
            if (testing::Test::HasFatalFailure())
                return;
        }
        // The paragraphs were indeed held cut.
        EXPECT_GT(maxCuts, 3);
        if (seed == 1)
            tevra::test::grab(grown.view, QStringLiteral("markdown-grown-in-chunks"));
    }
}

// A corrected answer: shorter again, or changed before its end, then growing on; and the same
// after a width change and a selection, which join a cut paragraph again.
TEST(GrowingBlocks, ShrinkingAndChangedTextsAndOtherWidthsStayAsBuiltWhole) {
    const qsizetype plain = kAnswer.indexOf(QStringLiteral("Then a plain"));
    Shown grown(kAnswer.left(plain + 10));
    for (qsizetype end = plain + 10; end < plain + 400; end += 9)
        grown.setText(kAnswer.left(end));
    ASSERT_GT(cutsIn(grown.view), 0);
    grown.setText(kAnswer.left(plain + 150));
    expectAsBuiltWhole(grown, QStringLiteral("shrunk"));
    QString changed = kAnswer.left(plain + 300);
    changed[plain + 20] = QLatin1Char('X');
    grown.setText(changed);
    expectAsBuiltWhole(grown, QStringLiteral("changed"));
    for (qsizetype end = plain + 300; end < plain + 420; end += 13)
        grown.setText(changed + kAnswer.mid(plain + 300, end - plain - 300));
    ASSERT_GT(cutsIn(grown.view), 0) << "cut before the width changes";
    for (const int width : {300, 555}) {
        grown.view.resize(width, grown.view.height());
        grown.settle();
        expectAsBuiltWhole(grown, QStringLiteral("at width %1").arg(width));
    }
    // A selection joins the paragraph again: it is drawn over one paragraph, as built whole.
    Shown selected(kAnswer.left(plain + 10));
    for (qsizetype end = plain + 10; end < plain + 300; end += 11)
        selected.setText(kAnswer.left(end));
    auto* first = static_cast<InlineMarkdownText*>(selected.view.blockViews().at(1)->content());
    ASSERT_GT(first->cutCount(), 0);
    const QString whole = first->plainText();
    first->selectAll();
    EXPECT_EQ(first->cutCount(), 0);
    EXPECT_EQ(first->selectedText(), whole);
    Shown fresh(selected.view.text());
    static_cast<InlineMarkdownText*>(fresh.view.blockViews().at(1)->content())->selectAll();
    EXPECT_TRUE(imageOf(selected.view) == imageOf(fresh.view)) << "selected";
    for (qsizetype end = plain + 300; end < plain + 400; end += 11)
        selected.setText(kAnswer.left(end));
    // The selection stays as it was made; the lines that came after it are cut again.
    EXPECT_EQ(first->selectedText(), whole);
    EXPECT_GT(first->cutCount(), 0);
    first->clearSelection();
    expectAsBuiltWhole(selected, QStringLiteral("after a selection"));
}

// A list or table still growing keeps its view and its rows: an item or a cell takes the text
// that grew, new ones come at the end, and a changed marker or header builds it anew.
TEST(GrowingBlocks, AGrowingListOrTableKeepsItsRows) {
    Shown list(QStringLiteral("Steps:\n\n1. read"));
    MarkdownBlockView* view = list.view.blockViews().at(1);
    ListItemRow* first = view->findChild<ListItemRow*>();
    ASSERT_TRUE(first);
    for (const char* text : {"1. read the code", "1. read the code\n2. change",
                             "1. read the code\n2. change it\n"
                             "   - [x] nested"}) {
        list.setText(QStringLiteral("Steps:\n\n") + QString::fromUtf8(text));
        ASSERT_EQ(list.view.blockViews().at(1), view) << text;
        EXPECT_EQ(view->findChildren<ListItemRow*>().front(), first) << text;
        expectAsBuiltWhole(list, QString::fromUtf8(text));
    }
    EXPECT_EQ(view->findChildren<ListItemRow*>().size(), 3);
    list.setText(QStringLiteral("Steps:\n\n1. read the code"));
    EXPECT_EQ(list.view.blockViews().at(1), view) << "fewer items";
    expectAsBuiltWhole(list, QStringLiteral("fewer items"));
    list.setText(QStringLiteral("Steps:\n\n3. read the code"));
    EXPECT_EQ(list.view.lastRebuilt(), 1) << "another number";
    expectAsBuiltWhole(list, QStringLiteral("another number"));

    const QString head = QStringLiteral("| File | Lines |\n|---|--:|\n");
    Shown table(head + QStringLiteral("| a.cpp | 1"));
    auto* grid = table.view.findChild<MarkdownTableView*>();
    ASSERT_TRUE(grid);
    InlineMarkdownText* cell = grid->cell(1, 0);
    for (const char* rows : {"| a.cpp | 12 |", "| a.cpp | 12 |\n| b",
                             "| a.cpp | 12 |\n| b.cpp with a long name that wraps | 7 |",
                             "| a.cpp | 12 |\n| b.cpp | 7 |\n| c.cpp | 100 |"}) {
        table.setText(head + QString::fromUtf8(rows));
        ASSERT_EQ(table.view.findChild<MarkdownTableView*>(), grid) << rows;
        EXPECT_EQ(grid->cell(1, 0), cell) << rows;
        expectAsBuiltWhole(table, QString::fromUtf8(rows));
    }
    EXPECT_EQ(grid->rowCount(), 3);
    table.setText(head + QStringLiteral("| a.cpp | 12 |"));
    EXPECT_EQ(grid->rowCount(), 1);
    expectAsBuiltWhole(table, QStringLiteral("fewer rows"));
    table.setText(QStringLiteral("| File | Size |\n|---|--:|\n| a.cpp | 12 |"));
    EXPECT_EQ(table.view.lastRebuilt(), 1) << "another header";
    expectAsBuiltWhole(table, QStringLiteral("another header"));
}

// A code block grows in place, but one whose language line came in pieces ("s", then "sh")
// is made again with the whole language: its header and its name say "sh".
TEST(GrowingBlocks, ACodeBlockShowsTheLanguageItsFenceEndsWith) {
    Shown grown(QStringLiteral("Run:\n\n```s"));
    // The one shown: a block made again is deleted later.
    const auto shownCode = [&]() -> CodeBlockView* {
        for (CodeBlockView* code : grown.view.findChildren<CodeBlockView*>())
            if (code->isVisibleTo(&grown.view))
                return code;
        return nullptr;
    };
    for (const char* text :
         {"```sh", "```sh\necho one", "```sh\necho one\necho two", "```sh\necho one\necho two\n```"}) {
        grown.setText(QStringLiteral("Run:\n\n") + QString::fromUtf8(text));
        CodeBlockView* code = shownCode();
        ASSERT_TRUE(code) << text;
        EXPECT_EQ(code->language().toStdString(), "sh") << text;
        EXPECT_EQ(code->scroller()->accessibleName().toStdString(), "sh code") << text;
        expectAsBuiltWhole(grown, QString::fromUtf8(text));
    }
    CodeBlockView* code = shownCode();
    grown.setText(grown.view.text() + QStringLiteral("\n\nDone."));
    EXPECT_EQ(shownCode(), code) << "a finished block stays";
}

// Right-to-left text anywhere in a paragraph gives the whole its direction: it is never cut.
TEST(GrowingBlocks, AParagraphWithRightToLeftTextIsNotCut) {
    const QString text = QStringLiteral("12 34 56 78 90 ").repeated(20) + QStringLiteral("שלום עולם ") +
                         QStringLiteral("more words to wrap ").repeated(10);
    // From the chunk that brings the first right-to-left letter on.
    const qsizetype rightToLeft = text.indexOf(QChar(0x05E9));
    Shown grown(text.left(5));
    for (qsizetype end = 5; end <= text.size(); end += 7) {
        grown.setText(text.left(end));
        if (end > rightToLeft) {
            EXPECT_EQ(cutsIn(grown.view), 0) << end;
        }
    }
    grown.setText(text);
    expectAsBuiltWhole(grown, QStringLiteral("right to left"));
}
