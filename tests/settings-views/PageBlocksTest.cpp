/*
 * Puts the settings building blocks into shown windows and compares the resulting geometry, text,
 * colours and accessibility data with the constants the widgets publish. The tests that measure
 * positions build the widgets, show the window and wait for exposure before reading anything,
 * because Qt applies a layout only around showing and event processing. After a later change they
 * run the event loop again for the same reason. Some tests also save a picture under the build
 * directory. The provider name test at the end is a plain table and needs no window.
 */
#include "Card.h"
#include "InlineError.h"
#include "LayoutCheck.h"
#include "Page.h"
#include "ProviderName.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace tevra;

namespace {

// Creates the folder on every call, since saving a pixmap does not create missing directories;
// mkpath also succeeds when the folder is already there.
QString grabPath(const QString& name) {
    const QString dir = QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/settings-views/grabs");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The format is set before the text, so markup in it is never interpreted. The label has no
// parent, so the caller has to put it in a container or layout that adopts it.
QLabel* plain(const QString& text) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

} // namespace

TEST(PageTest, EmptyPageShowsTitleAndDividerAtThePadding) {
    Page page(QStringLiteral("Account"));
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.contentCount(), 0);
    // Mapped to the scrolled content widget rather than to the page, so the scroll position plays
    // no part in the result.
    const QPoint title = page.titleLabel()->mapTo(page.widget(), QPoint(0, 0));
    EXPECT_EQ(title, QPoint(Page::kPadding, Page::kPadding));
    const QRect divider = page.divider()->geometry();
    // QRect::bottom() is top + height - 1, hence the + 1 to reach the first free row: a title at
    // top 20 with height 30 has bottom 49, and the spacing is counted from 50. The same correction
    // appears in the other stacking checks.
    EXPECT_EQ(divider.top(), page.titleLabel()->geometry().bottom() + 1 + Page::kSpacing);
    EXPECT_EQ(divider.left(), Page::kPadding);
    EXPECT_EQ(divider.width(), page.widget()->width() - 2 * Page::kPadding);
    EXPECT_EQ(divider.height(), 1);
    EXPECT_TRUE(test::layoutFaults(&page).isEmpty()) << test::layoutFaults(&page).join('\n').toStdString();
}

TEST(PageTest, TitleIsVerbatimPlainTextAndAHeading) {
    // Three titles that could be changed on the way to the screen: markup, a dotted word that
    // looks like a lookup key, and an ampersand, which Qt can take as a shortcut marker.
    for (const QString& title :
         {QStringLiteral("<b>Settings</b>"), QStringLiteral("settings.title"), QStringLiteral("&Advanced")}) {
        Page page(title);
        EXPECT_EQ(page.title(), title);
        EXPECT_EQ(page.titleLabel()->textFormat(), Qt::PlainText);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page.titleLabel());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Heading);
        EXPECT_EQ(a->text(QAccessible::Name), title);
    }
    Page page(QStringLiteral("A"));
    // QFont::fixedPitch() tells only what was asked for, while QFontInfo tells what the matched
    // font really is, so either one is accepted.
    EXPECT_TRUE(page.titleLabel()->font().fixedPitch() || QFontInfo(page.titleLabel()->font()).fixedPitch());
}

TEST(PageTest, SectionsStackInOrderAndTallContentScrollsWithTheTitle) {
    Page page(QStringLiteral("Agents"));
    QList<QWidget*> sections;
    // Twelve cards of at least 80 pixels need 960 pixels or more, so a page 400 high must scroll
    // whatever the fonts are.
    for (int i = 0; i < 12; ++i) {
        auto* card = new Card;
        card->addContent(plain(QStringLiteral("Section %1").arg(i)));
        card->setMinimumHeight(80);
        sections << card;
        page.addContent(card);
    }
    auto* first = plain(QStringLiteral("inserted first"));
    // Content indexes leave out the title and the divider: index 0 is the place just below the
    // divider, and the count becomes 12 + 1 = 13.
    page.insertContent(0, first);
    EXPECT_EQ(page.contentCount(), 13);
    page.resize(500, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QApplication::processEvents();

    EXPECT_EQ(first->geometry().top(), page.divider()->geometry().bottom() + 1 + Page::kSpacing);
    EXPECT_EQ(sections[0]->geometry().top(), first->geometry().bottom() + 1 + Page::kSpacing);
    for (int i = 1; i < sections.size(); ++i)
        EXPECT_EQ(sections[i]->geometry().top(), sections[i - 1]->geometry().bottom() + 1 + Page::kSpacing);

    QScrollBar* bar = page.verticalScrollBar();
    // An assertion that stops the test, because the scrolling checks below mean nothing without a
    // scroll range.
    ASSERT_GT(bar->maximum(), 0);
    page.grab().save(grabPath(QStringLiteral("page-top")));
    const int titleBefore = page.titleLabel()->mapTo(&page, QPoint(0, 0)).y();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // Mapped to the page itself this time, so the value follows the scroll position; a title fixed
    // above the scroll area would keep its old y.
    EXPECT_LT(page.titleLabel()->mapTo(&page, QPoint(0, 0)).y(), titleBefore - 100);
    // The last section ends the padding above the bottom of the page.
    const QRect last = sections.last()->geometry();
    EXPECT_EQ(page.widget()->height() - last.bottom() - 1, Page::kPadding);
    page.grab().save(grabPath(QStringLiteral("page-scrolled")));
}

TEST(CardTest, ItemsStackInsideThePadding) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* a = plain(QStringLiteral("Tevra is stopped"));
    auto* b = new QPushButton(QStringLiteral("Start Tevra"));
    auto* card = new Card;
    card->addContent(a);
    card->addContent(b);
    layout->addWidget(card);
    layout->addStretch(1);
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Child geometry is relative to the card, so the first item's corner equals the padding on
    // both axes.
    EXPECT_EQ(a->geometry().topLeft(), QPoint(Card::kPadding, Card::kPadding));
    EXPECT_EQ(b->geometry().top(), a->geometry().bottom() + 1 + Card::kSpacing);
    EXPECT_EQ(card->height() - b->geometry().bottom() - 1, Card::kPadding);
    EXPECT_EQ(b->geometry().left(), Card::kPadding);
    // The card takes the width; the corner lies outside the rounded fill.
    EXPECT_EQ(card->width(),
              host.width() - layout->contentsMargins().left() - layout->contentsMargins().right());
    const QImage img = card->grab().toImage();
    const QColor fill = card->palette().color(QPalette::Base);
    // The sample lies in the middle column, four pixels above the lower edge, well away from the
    // rounded corners. rgb() leaves the alpha channel out of both comparisons.
    EXPECT_EQ(img.pixelColor(img.width() / 2, img.height() - 4).rgb(), fill.rgb());
    EXPECT_NE(img.pixelColor(0, 0).rgb(), fill.rgb());
    card->clearContent();
    EXPECT_EQ(card->contentLayout()->count(), 0);
}

TEST(InlineErrorTest, LongMessageWrapsUncutBesideItsSymbolAndCanBeCopied) {
    // Thirty repeats of 59 characters make 1770 characters, far more than ten lines at this width,
    // and the tags would vanish from the label if it read them as markup.
    QString message;
    for (int i = 0; i < 30; ++i)
        message += QStringLiteral("The host at /home/user/project could not start <b>here</b> ");
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* error = new InlineError(message);
    layout->addWidget(error);
    layout->addStretch(1);
    host.resize(420, 800);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();

    QLabel* text = error->messageLabel();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->message(), message);
    const int line = text->fontMetrics().lineSpacing();
    EXPECT_GT(text->height(), 10 * line);
    // heightForWidth() gives the height the wrapped text needs at the width the label really got;
    // anything less would cut off the last lines.
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    // Keeps the red message text out of the first kSpacing columns, which the pixel scan below
    // relies on to see the symbol alone.
    EXPECT_GE(text->geometry().left(), InlineError::kSpacing + 8);
    EXPECT_EQ(text->geometry().top(), 0);
    EXPECT_TRUE(test::layoutFaults(&host).isEmpty()) << test::layoutFaults(&host).join('\n').toStdString();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor::fromRgb(255, 59, 48));

    // The symbol is red and beside the first line; there is no red below it in its column.
    const QImage img = error->grab().toImage();
    // Scans rows from top up to but not including bottom, in the first kSpacing columns. The loose
    // limits also accept blended edge pixels: the full colour 255, 59, 48 passes as 255 > 150 and
    // 59 < 120, while nearly transparent pixels are ignored.
    auto redIn = [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < InlineError::kSpacing; ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 120 && c.alpha() > 100)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(redIn(0, line + 2));
    // Starts two rows below the end of the first scan, leaving a small gap that neither check
    // judges.
    EXPECT_FALSE(redIn(line + 4, img.height()));
    host.grab().save(grabPath(QStringLiteral("inline-error-long")));

    // Select all and copy through the keyboard.
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(text->selectedText(), message);

    error->setMessage(QStringLiteral("short"));
    QApplication::processEvents();
    EXPECT_EQ(error->accessibleName(), QStringLiteral("short"));
    // The label has to shrink again after a long message; a limit of two lines plus two pixels
    // leaves no room for a third line.
    EXPECT_LT(text->height(), 2 * line + 2);
}

// Centred under centred content: as wide as a short message, at most its maximum.
TEST(InlineErrorTest, WithAMaximumWidthACentredErrorIsAsWideAsItsWords) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* error = new InlineError(QStringLiteral("Tevra stopped unexpectedly."));
    error->setMaximumWidth(300);
    // With an alignment the layout gives the widget its preferred width instead of the whole row,
    // which is what lets a short message stay narrower than the maximum of 300.
    layout->addWidget(error, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    host.resize(800, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
    EXPECT_LT(error->width(), 300);
    // The tolerance of 2 absorbs the rounding in QRect::center() and in the halved host width.
    EXPECT_NEAR(error->geometry().center().x(), host.width() / 2, 2) << "centred";
    EXPECT_EQ(error->messageLabel()->height(), error->messageLabel()->fontMetrics().lineSpacing())
        << "one line, not wrapped";

    QString longer;
    for (int i = 0; i < 6; ++i)
        longer += QStringLiteral("The host could not start here. ");
    // Six repeats of 31 characters give 186, too many for two lines of 300 pixels, so the error
    // must reach its maximum width and wrap.
    error->setMessage(longer);
    QApplication::processEvents();
    EXPECT_EQ(error->width(), 300) << "a long message wraps at the maximum";
    EXPECT_GT(error->messageLabel()->height(), 2 * error->messageLabel()->fontMetrics().lineSpacing());
}

TEST(ProviderNameTest, KnownIdsExactlyElseCapitalised) {
    // Known ids match only letter for letter. "CLAUDE" and " claude" miss the entry for "claude"
    // and are merely capitalised, so they lack the word "Code". Capitalising lowers the rest of
    // each word, as "mIxEd CaSe" shows, keeps leading and trailing spaces, and leaves an empty id
    // empty.
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"claude", "Claude Code"},
        {"codex", "Codex CLI"},
        {"copilot", "GitHub Copilot CLI"},
        {"CLAUDE", "Claude"},
        {"Codex", "Codex"},
        {" claude", " Claude"},
        {"copilot ", "Copilot "},
        {"gemini", "Gemini"},
        {"open code", "Open Code"},
        {"mIxEd CaSe", "Mixed Case"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProviderName::of(QString::fromUtf8(c.id)), QString::fromUtf8(c.name)) << c.id;
}
