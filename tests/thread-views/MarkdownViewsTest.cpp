/*
 * Short markdown and plain texts are turned into real widgets, which are then checked through what
 * a reader gets from them: text, fonts, focus, clipboard and accessible children. The MarkdownView
 * tests reach the widget inside a block by its index through contentOf, and the growing ones hold
 * a block pointer across setText to prove that the view was kept. Link tests put a RecordingOpener
 * into ChatLinks first, send clicks or keys, then read what it recorded. That opener is static
 * state shared between tests, so each of them sets it back to null at its end. Tests that send
 * mouse or key events show the widget and wait for its window before the first event.
 */
#include "ChatLinks.h"
#include "CodeBlockView.h"
#include "InlineMarkdownText.h"
#include "ListItemRow.h"
#include "MarkdownBlockView.h"
#include "MarkdownTableView.h"
#include "MarkdownView.h"
#include "PieceTextLayout.h"
#include "TestSupport.h"
#include "TextBlockView.h"
#include "ThreadAccessibility.h"
#include "ThreadTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Returns null when the block holds another type of widget, because qobject_cast checks the type
// at run time. The index must be within blockViews(), as QList::at does not accept one outside it.
template <typename T> T* contentOf(const MarkdownView& view, qsizetype i) {
    return qobject_cast<T*>(view.blockViews().at(i)->content());
}

// Takes the place of the real opener, so that following a link in a test starts no other program.
// Opened addresses and revealed files go into separate lists, in call order, so a test can tell
// both which way a link went and how often.
class RecordingOpener : public ChatLinkPolicy::Opener {
public:
    void openExternally(const QUrl& url) override { opened << url; }
    void revealFile(const QUrl& file) override { revealed << file; }
    QList<QUrl> opened, revealed;
};

} // namespace

TEST(MarkdownView, BlocksStackInOrderWithTheirLooks) {
    // The braces matter: with QString() in their place the line would declare a function instead
    // of a view. An empty text gives no blocks at all, not one empty paragraph.
    MarkdownView empty(QString{});
    EXPECT_TRUE(empty.blockViews().isEmpty());

    // The order of this text fixes the indexes used below: blocks 0 to 2 are the headings, block 3
    // is the paragraph, and the rule comes last.
    MarkdownView view(
        QStringLiteral("# Title\n\n## Sub\n\n### Small\n\nSome *text*.\n\n- a\n  - b\n    - c\n\n"
                       "3. three\n- [x] done\n- [ ] open\n\n```\n```\n\n> quoted\n> > deeper\n\n---\n"));
    const auto& blocks = view.blockViews();
    ASSERT_GE(blocks.size(), 8);
    EXPECT_EQ(view.layout()->spacing(), 8);
    // Levels 1, 2 and 3 expect 20, 17 and 14 pixels. The first two are bold with 6 pixels above
    // them, the third is demi-bold with 2.
    const int levels[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i]->kind(), MarkdownBlock::Kind::heading);
        const QFont font = contentOf<InlineMarkdownText>(view, i)->document()->defaultFont();
        EXPECT_EQ(font.pixelSize(), levels[i] == 1 ? 20 : levels[i] == 2 ? 17 : 14);
        EXPECT_EQ(font.weight(), levels[i] <= 2 ? QFont::Bold : QFont::DemiBold);
        EXPECT_EQ(blocks[i]->layout()->contentsMargins().top(), levels[i] <= 2 ? 6 : 2);
    }
    EXPECT_EQ(contentOf<InlineMarkdownText>(view, 3)->plainText(), QStringLiteral("Some text."));

    // Lists: bullets by depth, indented 18 a level; numbers; check boxes without number.
    const QList<ListItemRow*> items = view.findChildren<ListItemRow*>();
    // Six rows are expected at least: a, b, c, the numbered one and the two check boxes. The
    // indexes below rely on findChildren giving them in the order of the text.
    ASSERT_GE(items.size(), 6);
    EXPECT_EQ(items[0]->markerText(), QStringLiteral("•"));
    EXPECT_EQ(items[0]->indent(), 0);
    EXPECT_EQ(items[1]->markerText(), QStringLiteral("◦"));
    EXPECT_EQ(items[2]->markerText(), QStringLiteral("▪"));
    // Item c lies two levels deep, so 2 × 18 = 36.
    EXPECT_EQ(items[2]->indent(), 36);
    // The number is taken from the text, so a list that starts at 3 is not renumbered from 1.
    EXPECT_EQ(items[3]->markerText(), QStringLiteral("3."));
    EXPECT_GE(items[3]->markerWidth(), 22);
    // A check box is a named symbol rather than a character, which is why the marker text of such
    // a row stays empty.
    EXPECT_EQ(items[4]->markerSymbol(), QStringLiteral("checkmark.square"));
    EXPECT_EQ(items[5]->markerSymbol(), QStringLiteral("square"));
    EXPECT_TRUE(items[5]->markerText().isEmpty());

    QList<CodeBlockView*> codes = view.findChildren<CodeBlockView*>();
    ASSERT_EQ(codes.size(), 1);
    // A fence with nothing in it still gets a code view, whose text is one space rather than an
    // empty string. Without a language its label falls back to "code".
    EXPECT_EQ(codes[0]->codeText()->plainText(), QStringLiteral(" "));
    EXPECT_EQ(codes[0]->findChildren<QLabel*>().first()->text(), QStringLiteral("code"));
    EXPECT_EQ(blocks.last()->kind(), MarkdownBlock::Kind::rule);
    EXPECT_EQ(blocks.last()->minimumHeight(), 9);
}

TEST(MarkdownView, AgentTextNeverBecomesMarkup) {
    MarkdownView view(
        QStringLiteral("look <img src=\"file:///etc/passwd\"> and <a href=\"http://x.test\">here</a>"));
    auto* text = contentOf<InlineMarkdownText>(view, 0);
    ASSERT_TRUE(text);
    // Both tags have to be readable as the characters that were written, attributes included.
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("<img src=\"file:///etc/passwd\">")));
    EXPECT_TRUE(text->plainText().contains(QStringLiteral("<a href=\"http://x.test\">here</a>")));
    EXPECT_TRUE(text->document()->allFormats().size() < 20);
    // toHtml escapes a literal "<" as an entity, so a raw "<img" in its output could only come
    // from a real image in the document.
    EXPECT_FALSE(text->document()->toHtml().contains(QStringLiteral("<img")));
}

TEST(MarkdownView, LinksGoThroughTheLinkPolicy) {
    RecordingOpener opener;
    // The opener has to be in place before the click, since the click is what reaches it.
    ChatLinks::setOpener(&opener);
    MarkdownView view(QStringLiteral("[site](https://example.com/a) and [bad](javascript:alert(1))"));
    view.resize(600, 100);
    view.show();
    auto* text = contentOf<InlineMarkdownText>(view, 0);
    ASSERT_TRUE(text);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Click in the middle of the first link.
    const QTextDocument* doc = text->document();
    // A null point means that no link was found yet. The scan starts at x = 1, so a hit can never
    // be mistaken for the null point (0, 0).
    QPoint at;
    for (int x = 1; x < text->width() && at.isNull(); ++x) {
        // anchorAt looks up the link under a point of the document; y = 6 falls in the first line.
        // The click goes 2 pixels further right than the first hit, to be inside the link and not
        // on its edge.
        if (doc->documentLayout()->anchorAt(QPointF(x, 6)).startsWith(QStringLiteral("https")))
            at = QPoint(x + 2, 6);
    }
    ASSERT_FALSE(at.isNull());
    QTest::mouseClick(text, Qt::LeftButton, {}, at);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://example.com/a")));
    // The opener lives on this test's stack, so ChatLinks must let go of it before the test
    // returns. The javascript address is then refused by the policy with no recorder involved.
    ChatLinks::setOpener(nullptr);
    EXPECT_EQ(ChatLinks::open(QUrl(QStringLiteral("javascript:alert(1)"))),
              ChatLinkPolicy::OpenResult::discarded);
}

// Without a mouse: Tab goes from link to link of a paragraph and on out of it, Shift+Tab
// back, Return or Space opens the link Tab is on through the link policy, and a screen
// reader's press on a link does the same. Text without links is no Tab stop.
TEST(MarkdownView, LinksAreReachedWithTabAndOpenedWithReturnOrSpace) {
    Accessibility::installThread();
    RecordingOpener opener;
    ChatLinks::setOpener(&opener);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"));
    // The second link sits inside bold text, so links nested in other formatting have to be found
    // too. The blank line makes two blocks, one with links and one without.
    auto* view = new MarkdownView(QStringLiteral("See [site](https://example.com/a) or **[the docs](https://"
                                                 "example.com/b)** now.\n\nNo links here."));
    auto* after = new QPushButton(QStringLiteral("After"));
    layout->addWidget(before);
    layout->addWidget(view);
    layout->addWidget(after);
    window.resize(600, 300);
    window.show();
    window.activateWindow();
    // Keyboard focus only moves within an active window, so being merely shown is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* linked = contentOf<InlineMarkdownText>(*view, 0);
    auto* plain = contentOf<InlineMarkdownText>(*view, 1);
    ASSERT_TRUE(linked && plain);
    EXPECT_FALSE(plain->focusPolicy() & Qt::TabFocus);
    ASSERT_TRUE(linked->focusPolicy() & Qt::TabFocus);

    // The key goes to whichever widget has the focus at that moment, so the same helper walks into
    // the paragraph, through it and out again.
    const auto tab = [](bool back = false) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    };
    before->setFocus(Qt::TabFocusReason);
    // Three Tabs from "Before" visit both links and then reach "After", passing over the paragraph
    // without links. Three Shift+Tabs take the same way back, so entering from behind lands on the
    // last link, not the first. The empty strings check that leaving the text also clears its
    // selection.
    const struct {
        bool back;
        QWidget* focus;
        const char* selected;
    } steps[] = {
        {false, linked, "site"},    {false, linked, "the docs"}, {false, after, ""},
        {true, linked, "the docs"}, {true, linked, "site"},      {true, before, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selected);
        tab(step.back);
        ASSERT_EQ(QApplication::focusWidget(), step.focus);
        EXPECT_EQ(linked->selectedText(), QString::fromUtf8(step.selected));
    }
    EXPECT_TRUE(opener.opened.isEmpty()) << "moving opens nothing";

    // The steps above ended on "Before", so this Tab lands on the first link and the next one on
    // the second.
    tab();
    QTest::keyClick(linked, Qt::Key_Return);
    tab();
    QTest::keyClick(linked, Qt::Key_Space);
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/a")),
                                          QUrl(QStringLiteral("https://example.com/b"))}));

    // The link Tab is on is the focused one for a screen reader, and its press opens it.
    QAccessibleInterface* block = QAccessible::queryAccessibleInterface(linked);
    // Qt keeps and owns the interfaces it hands out here, so the test does not delete them.
    ASSERT_TRUE(block);
    QList<QAccessibleInterface*> links;
    for (int i = 0; i < block->childCount(); ++i)
        if (block->child(i) && block->child(i)->role() == QAccessible::Link)
            links << block->child(i);
    ASSERT_EQ(links.size(), 2);
    // The last Tab went to the second link, so only that one may report the focus, though the
    // first can still take it.
    EXPECT_FALSE(links[0]->state().focused);
    EXPECT_TRUE(links[1]->state().focused);
    EXPECT_TRUE(links[0]->state().focusable);
    // Cleared so that the next comparison sees the press alone.
    opener.opened.clear();
    ASSERT_TRUE(links[0]->actionInterface());
    // The first link is pressed while the second has the focus: a press must open its own link,
    // not the focused one.
    links[0]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});

    // A click puts the keyboard in the text, not on a link: Return opens nothing.
    opener.opened.clear();
    // The focus is moved away first, so that only the click can bring it back to the text.
    after->setFocus(Qt::TabFocusReason);
    // The point is 2 pixels in from the bottom right corner, away from the links, so the click
    // itself opens nothing either.
    QTest::mouseClick(linked, Qt::LeftButton, {}, QPoint(linked->width() - 2, linked->height() - 2));
    ASSERT_EQ(QApplication::focusWidget(), linked);
    QTest::keyClick(linked, Qt::Key_Return);
    EXPECT_TRUE(opener.opened.isEmpty());
    ChatLinks::setOpener(nullptr);
}

// The accessibility bus ends a string at NUL: a message or link text holding one is handed
// to a screen reader with a space there, whole and at the same offsets.
TEST(MarkdownView, NulInTheTextDoesNotCutWhatAScreenReaderReads) {
    Accessibility::installThread();
    // A string of one NUL character, which is not the same as an empty string.
    const QString nul(QChar(0));
    MarkdownView view(nul + QStringLiteral("First ") + nul + QStringLiteral(" words [a") + nul +
                      QStringLiteral("link](https://example.com/x) end."));
    view.resize(500, 200);
    auto* text = contentOf<InlineMarkdownText>(view, 0);
    ASSERT_TRUE(text);
    QAccessibleInterface* block = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(block && block->textInterface());
    // An end of -1 asks for the text up to its end.
    const QString spoken = block->textInterface()->text(0, -1);
    EXPECT_FALSE(spoken.contains(nul));
    // Equal lengths show that each NUL is replaced one for one and not dropped; otherwise every
    // offset after it would be out of step with the text.
    EXPECT_EQ(spoken.size(), block->textInterface()->characterCount());
    EXPECT_EQ(spoken, text->plainText().replace(nul, QStringLiteral(" ")));
    EXPECT_TRUE(spoken.contains(QStringLiteral("First"))) << spoken.toStdString();
    EXPECT_FALSE(block->text(QAccessible::Name).contains(nul));
    QAccessibleInterface* link = nullptr;
    for (int i = 0; i < block->childCount(); ++i)
        if (block->child(i) && block->child(i)->role() == QAccessible::Link)
            link = block->child(i);
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->text(QAccessible::Name).contains(nul));
    // The link text is "a", NUL, "link". A name cut at the NUL would be just "a", so its ending
    // proves that the rest came through.
    EXPECT_TRUE(link->text(QAccessible::Name).endsWith(QStringLiteral("link")))
        << link->text(QAccessible::Name).toStdString();
}

TEST(CodeBlockView, CopyPutsTheCodeOnTheClipboardAndShowsCopiedForAWhile) {
    CodeBlockView block(QStringLiteral("swift"), QStringLiteral("let x = 1"));
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(block.copyButton()->toolTip().contains(QStringLiteral("Copy the code")));
    // A known value is put there first, so that the code found afterwards can only have come from
    // the button.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    block.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("let x = 1"));
    EXPECT_TRUE(block.copied());
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copied"));
    // The mark goes away by itself after a while, so the test waits for up to 5 seconds rather
    // than reading it at once.
    EXPECT_TRUE(test::waitUntil([&] { return !block.copied(); }, 5000));
    EXPECT_EQ(block.copyButton()->text(), QStringLiteral("Copy"));

    // Braces again, because parentheses would make this a function declaration. Copying empty code
    // has to replace "let x = 1" with an empty string, not leave the old text there.
    CodeBlockView empty{QString(), QString()};
    empty.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST(CodeBlockView, LongLinesScrollSidewaysAndNeverWrap) {
    // 300 letters without a space are far wider than the 400 pixels given to the block, and offer
    // no place to wrap.
    const QString line = QString(300, QLatin1Char('x'));
    CodeBlockView block(QStringLiteral("txt"), line + QStringLiteral("\nshort"));
    block.resize(400, block.heightForWidth(400));
    block.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&block));
    // One text block for each line of the source: the long line is not split.
    EXPECT_EQ(block.codeText()->document()->blockCount(), 2);
    EXPECT_GT(block.codeText()->width(), 400);
    EXPECT_GT(block.scroller()->horizontalScrollBar()->maximum(), 0);
    // The lines do not wrap, so the number of lines is the same at both widths; the narrow block
    // is taller because it has something to scroll.
    EXPECT_GT(block.heightForWidth(400), block.heightForWidth(4000));
    // The arrow keys scroll it once Tab reaches it, and a screen reader hears what it is.
    EXPECT_EQ(block.scroller()->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(block.scroller()->accessibleName(), QStringLiteral("txt code"));
    // Making the block wide enough takes the Tab stop away again, so the focus policy has to
    // follow each resize.
    block.resize(4000, block.heightForWidth(4000));
    EXPECT_EQ(block.scroller()->focusPolicy(), Qt::NoFocus) << "nothing to scroll: no Tab stop";

    // The accessible name is built from the language, as in "txt code"; without one it is plain
    // "Code".
    CodeBlockView short_(QString(), QStringLiteral("make test"));
    short_.resize(400, short_.heightForWidth(400));
    short_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&short_));
    EXPECT_EQ(short_.scroller()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(short_.scroller()->accessibleName(), QStringLiteral("Code"));
}

TEST(MarkdownTableView, ColumnsAlignAndCellsKeepTheirLimits) {
    // An alignment list shorter than the header: the other columns are leading.
    const QString wide(600, QLatin1Char('w'));
    // These views do not own their characters, so the strings and arrays behind them are kept as
    // locals for the whole test.
    const QStringView header[] = {u"a", u"b", u"c"};
    const QStringView row[] = {u"x", wide, u"z"};
    const MarkdownAlignment alignments[] = {MarkdownAlignment::center};
    MarkdownTableView view(header, alignments, {std::span<const QStringView>(row)}, QFont(), Qt::black);
    auto* table = &view;
    EXPECT_EQ(table->alignment(0), Qt::AlignHCenter);
    EXPECT_EQ(table->alignment(2), Qt::AlignLeft);
    // With 5000 pixels on offer, the one-letter column is still raised to 40 and the column of 600
    // letters still stops at 360.
    const QList<int> widths = table->columnWidths(5000);
    EXPECT_EQ(widths[0], 40);
    EXPECT_EQ(widths[1], 360);
    // The header does not count as a row.
    EXPECT_EQ(table->rowCount(), 1);

    MarkdownView headerOnly(QStringLiteral("| only | header |\n|---|---|\n"));
    auto* bare = headerOnly.findChild<MarkdownTableView*>();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->rowCount(), 0);
    // Row 0 of cell() is the header, so it can be asked for even when rowCount() is 0.
    EXPECT_EQ(bare->cell(0, 0)->document()->defaultFont().weight(), QFont::DemiBold);
}

// While an answer streams in, the blocks before the one growing keep their views, and a
// code block's "Copied" mark stays with it.
TEST(MarkdownView, AGrowingTextRemakesOnlyTheBlocksThatChanged) {
    // The fence is left open, as it is halfway through a streamed answer, and counts as a code
    // block all the same.
    MarkdownView view(QStringLiteral("First paragraph.\n\nSecond paragraph.\n\n```\ncode"));
    ASSERT_EQ(view.blockViews().size(), 3);
    MarkdownBlockView* first = view.blockViews()[0];
    auto* code = view.findChild<CodeBlockView*>();
    // Sets the "Copied" mark that has to survive the next setText.
    code->copyButton()->click();
    view.setText(QStringLiteral("First paragraph.\n\nSecond paragraph.\n\n```\ncode\nmore code"));
    EXPECT_EQ(view.blockViews()[0], first);
    // Zero means that the code block took its new line in place, without being made again.
    EXPECT_EQ(view.lastRebuilt(), 0);
    EXPECT_TRUE(view.findChild<CodeBlockView*>()->copied());
    view.setText(
        QStringLiteral("First paragraph.\n\nSecond paragraph.\n\n```\ncode\nmore code\n```\n\nAfter."));
    EXPECT_EQ(view.blockViews()[0], first);
    // The closed fence and the new paragraph may be remade; the two paragraphs before them may
    // not.
    EXPECT_LE(view.lastRebuilt(), 2);
    EXPECT_EQ(view.blockViews().size(), 4);
}

// A paragraph that only grows at its end keeps its view and takes just what grew; one whose
// earlier runs changed (a bold mark closed) is written again.
TEST(MarkdownView, AGrowingParagraphKeepsItsViewAndItsText) {
    MarkdownView view(QStringLiteral("First.\n\nHello **wor"));
    ASSERT_EQ(view.blockViews().size(), 2);
    MarkdownBlockView* last = view.blockViews()[1];
    // The content is looked up anew on each call, so the check does not depend on the inner widget
    // staying the same object.
    const auto textOf = [&] { return static_cast<InlineMarkdownText*>(view.blockViews()[1]->content()); };
    view.setText(QStringLiteral("First.\n\nHello **world and more"));
    EXPECT_EQ(view.blockViews()[1], last);
    // The bold mark is still open, so its asterisks show as plain characters.
    EXPECT_EQ(textOf()->plainText(), QStringLiteral("Hello **world and more"));
    view.setText(QStringLiteral("First.\n\nHello **world** and `code`"));
    EXPECT_EQ(view.blockViews()[1], last);
    // Closing the mark removes asterisks from the middle of the text, so appending is not enough.
    // The block view is still the same one.
    EXPECT_EQ(textOf()->plainText(), QStringLiteral("Hello world and code"));
    QTextCursor at(textOf()->document());
    // charFormat describes the character before the cursor. Position 8 is just after the first "o"
    // of "world", in the bold run; position 17, used next, is just after the "c" of "code".
    at.setPosition(8);
    EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
    at.setPosition(QStringLiteral("Hello world and c").size());
    EXPECT_FALSE(at.charFormat().fontWeight() == QFont::Bold);
    EXPECT_EQ(view.lastRebuilt(), 0);
}

// A long text is held in pieces laid out only where drawn: an unbroken run is cut for
// display, yet reads back and copies whole; its height follows the pieces drawn.
TEST(TextBlockView, ALongTextIsLaidOutInPiecesAndCopiedWhole) {
    // The three texts strain different things: a run with no place to break, ordinary words, and
    // 60,000 letters that each take two characters, followed by a real line break.
    const QString unbroken = QString(300'000, QLatin1Char('A'));
    const QString spaced = QStringLiteral("word word ").repeated(30'000);
    const QString mixed = QStringLiteral("e\u0301").repeated(60'000) + QStringLiteral("\nnext line");
    for (const QString& text : {unbroken, spaced, mixed}) {
        TextBlockView view;
        view.setPlainText(text, QFont(), Qt::black);
        ASSERT_TRUE(view.isPieced());
        // No piece may be longer than kPieceLength, which gives the lowest possible number of
        // blocks.
        EXPECT_GE(view.document()->blockCount(), text.size() / PieceTextLayout::kPieceLength);
        // The cuts must not read back as line breaks, while the one real line break in the third
        // text must.
        EXPECT_EQ(view.plainText(), text);
        view.selectAll();
        EXPECT_EQ(view.selectedText(), text);
        // Nothing has been drawn yet, so this height is an estimate.
        const int estimated = view.heightForWidth(400);
        EXPECT_GT(estimated, 1000);
        view.resize(400, estimated);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Draws only the top 300 pixels of a view that is much taller, so only the pieces touching
        // that strip need a layout.
        view.render(&image, QPoint(), QRegion(0, 0, 400, 300));
        auto* layout = qobject_cast<PieceTextLayout*>(view.document()->documentLayout());
        ASSERT_TRUE(layout);
        // The upper limit proves that the rest was left alone, the lower one that the strip was
        // really laid out.
        EXPECT_LE(layout->laidOutCount(), 4);
        EXPECT_GT(layout->laidOutCount(), 0);
        const int measured = view.heightForWidth(400);
        // Measuring the drawn pieces may correct the height, but by no more than a quarter of the
        // estimate.
        EXPECT_NEAR(measured, estimated, estimated / 4);
        bool drawn = false; // the first line shows
        // Black text on a white ground: one dark pixel in the top 20 rows is enough to show that
        // the first line was drawn.
        for (int x = 0; x < 400 && !drawn; ++x)
            for (int y = 0; y < 20 && !drawn; ++y)
                drawn = qGray(image.pixel(x, y)) < 128;
        EXPECT_TRUE(drawn);
        // A cut never falls inside a letter with its mark.
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
            ASSERT_FALSE(!b.text().isEmpty() && b.text().front().category() == QChar::Mark_NonSpacing);
    }
    TextBlockView small;
    // A short text stays in one ordinary document and is not cut.
    small.setPlainText(QStringLiteral("short"), QFont(), Qt::black);
    EXPECT_FALSE(small.isPieced());
}

TEST(TextBlockView, SelectsWithinOneBlockAndCopies) {
    TextBlockView text;
    text.setPlainText(QStringLiteral("hello world"), QFont(), Qt::black);
    text.resize(300, text.heightForWidth(300));
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    // The double click falls on the first word and selects that alone, without the space after it.
    QTest::mouseDClick(&text, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(text.selectedText(), QStringLiteral("hello"));
    // The selection has to grow from one word to the whole text before the copy, or the clipboard
    // would hold only "hello".
    text.selectAll();
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));
}
