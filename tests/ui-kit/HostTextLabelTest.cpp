// Host text in the shared label makers: direction controls in it never reorder what a label
// draws, and ordinary text is set exactly as given.
#include "ChoiceRow.h"
#include "DrawnInk.h"
#include "HostText.h"
#include "InlineError.h"
#include "Page.h"
#include "PageTitle.h"
#include "SecondaryText.h"
#include "ViewStyle.h"
#include "WrapLabel.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::drawnInk;

namespace {

// "abc<RLO>evil.exe<PDF>gpj.txt" reads "abcexe.livegpj.txt" where the override is obeyed.
const QString kPlain = QStringLiteral("abcevil.exegpj.txt");
// U+202E forces what follows to run right to left until U+202C ends it. The eight letters and dot
// of "evil.exe" would then be drawn as "exe.live".
const QString kOverride = QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt");
// U+2067 opens a right-to-left isolate and U+2069 closes it. It sets the direction of the run as a
// whole and does not force each letter as the override does.
const QString kIsolate = QStringLiteral("abc\u2067evil.exe\u2069gpj.txt");
// With no closing mark an override lasts to the end of the paragraph, so obeying it would draw
// "abctxt.jpgexe.live".
const QString kUnpaired = QStringLiteral("abc\u202Eevil.exegpj.txt");
// Holds no controls, only the letters of kPlain in the order an obeyed override would give. It is
// there to prove that the pictures can differ.
const QString kReordered = QStringLiteral("abcexe.livegpj.txt");

// Images are equal only if their sizes are too, so every widget is drawn at the same fixed size.
// The widget stays the caller's.
QImage drawn(QWidget* w) {
    w->resize(320, 60);
    return drawnInk(w);
}

// One way of getting a label on screen. The caller owns the widget that `make` returns. `label` is
// either that same widget or a child of it, so it must not be deleted apart and is gone with the
// widget.
struct Maker {
    const char* name;
    // Makes a label showing the text; `label` is the one that shows it.
    std::function<QWidget*(const QString& text, QLabel** label)> make;
};

// The tests below run over this whole table, so a new label maker is covered by adding an entry.
// The names are more than trace text: the test of huge texts treats those starting with "Page"
// differently.
const Maker kMakers[] = {
    {"ViewStyle::label",
     [](const QString& t, QLabel** l) { return *l = ViewStyle::label(t, ViewStyle::body()); }},
    {"ViewStyle::wrapping",
     [](const QString& t, QLabel** l) { return *l = ViewStyle::wrapping(t, ViewStyle::body()); }},
    {"SecondaryText::line",
     [](const QString& t, QLabel** l) { return *l = SecondaryText::line(t, ViewStyle::body(), nullptr); }},
    {"SecondaryText::wrapping",
     [](const QString& t, QLabel** l) {
         return *l = SecondaryText::wrapping(t, ViewStyle::body(), nullptr);
     }},
    {"WrapLabel", [](const QString& t, QLabel** l) { return *l = new WrapLabel(t); }},
    {"PageTitle", [](const QString& t, QLabel** l) { return *l = new PageTitle(t); }},
    {"Page::setTitle",
     [](const QString& t, QLabel** l) {
         // Starts with another title, so that it is the setter and not the constructor that
         // handles the text.
         auto* page = new Page(QStringLiteral("Before"));
         page->setTitle(t);
         *l = page->titleLabel();
         return page;
     }},
    {"ViewStyle::setText",
     [](const QString& t, QLabel** l) {
         *l = ViewStyle::label(QStringLiteral("Before"), ViewStyle::body());
         ViewStyle::setText(*l, t);
         return *l;
     }},
};

} // namespace

// Compares pictures rather than strings, so it holds whichever way a maker disarms the controls:
// what counts is that the drawing equals that of the text without them.
TEST(HostTextLabelTest, DirectionControlsDoNotReorderWhatALabelDraws) {
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.name);
        // The widget is freed when the lambda returns, after the picture is taken, so no two grabs
        // share one.
        const auto grab = [&](const QString& text) {
            QLabel* label = nullptr;
            std::unique_ptr<QWidget> w(m.make(text, &label));
            return drawn(w.get());
        };
        const QImage plain = grab(kPlain);
        EXPECT_EQ(grab(kOverride), plain);
        EXPECT_EQ(grab(kIsolate), plain);
        EXPECT_EQ(grab(kUnpaired), plain);
        // Without this, a grab that came out blank for every text would pass the three checks
        // above.
        EXPECT_NE(grab(kReordered), plain) << "the grab tells the orders apart";

        // Ordinary text is set as given; host text with controls is still spoken as given.
        QLabel* label = nullptr;
        // `label` points into the widget made last; both widgets live to the end of the round, so
        // each check reads a living label.
        std::unique_ptr<QWidget> ordinary(m.make(kPlain, &label));
        EXPECT_EQ(label->text(), kPlain);
        std::unique_ptr<QWidget> hostile(m.make(kOverride, &label));
        EXPECT_EQ(label->accessibleName(), kOverride);
    }
}

// An error message set after the error was made is drawn as host text too, and read back and
// spoken as given.
TEST(HostTextLabelTest, AnInlineErrorsNewMessageIsDrawnAsHostText) {
    InlineError error(QStringLiteral("Before"));
    error.setMessage(kOverride);
    // The label holds the form made for drawing, while message() and the accessible name give back
    // the raw text. The two must not be mixed up, or the controls would be lost for whoever reads
    // the message back.
    EXPECT_EQ(error.messageLabel()->text(), HostText::shown(kOverride));
    EXPECT_EQ(error.message(), kOverride);
    EXPECT_EQ(error.accessibleName(), kOverride);
    error.setMessage(kPlain);
    EXPECT_EQ(error.messageLabel()->text(), kPlain);
    EXPECT_EQ(error.message(), kPlain);
}

// setText gives the label an accessible name when the text has direction controls, and has to take
// it back when ordinary text follows, or the old text would still be spoken. A name set by the
// caller must survive both steps.
TEST(HostTextLabelTest, ANameGivenForAnIsolateGoesWithOrdinaryTextAndAMakersNameStays) {
    std::unique_ptr<QLabel> label(ViewStyle::label(kOverride, ViewStyle::body()));
    EXPECT_EQ(label->accessibleName(), kOverride);
    ViewStyle::setText(label.get(), kPlain);
    EXPECT_EQ(label->text(), kPlain);
    // With no accessible name, Qt has a label speak its text.
    EXPECT_TRUE(label->accessibleName().isEmpty()) << "it speaks its text again";

    // Differs from any text the label has shown, so setText must tell it from a name of its own
    // making.
    label->setAccessibleName(QStringLiteral("Folder name"));
    ViewStyle::setText(label.get(), kOverride);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Folder name"));
    ViewStyle::setText(label.get(), kPlain);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Folder name"));
}

// Goes through the constructor first and then the setter, with controls and without, as both have
// to keep the raw title beside the drawn one.
TEST(HostTextLabelTest, APageTitleIsReadBackAndSpokenAsGiven) {
    Page page(kOverride);
    EXPECT_EQ(page.title(), kOverride);
    page.setTitle(kIsolate);
    EXPECT_EQ(page.title(), kIsolate);
    EXPECT_EQ(page.titleLabel()->accessibleName(), kIsolate);
    page.setTitle(kPlain);
    EXPECT_EQ(page.title(), kPlain);
    EXPECT_EQ(page.titleLabel()->text(), kPlain);
}

TEST(HostTextLabelTest, OneLineTurnsBreaksIntoSpacesAndLeavesOutControls) {
    struct Case {
        QString text;
        QString line;
    };
    // A run of breaks gives one space: "a\r\nb\n\n\nc" becomes "a b c". A break beside a space
    // adds none, yet typed spaces stay, so space, newline, space come out as two. Of an escape
    // sequence only the control character goes, and "[31m" is left as text.
    const QList<Case> cases{
        {"plain text", "plain text"},
        {"", ""},
        {"a\nb", "a b"},
        {"a\r\nb\n\n\nc", "a b c"},
        {"a\tb", "a b"},
        {"a \n b", "a  b"},
        {"\nlead", " lead"},
        {QStringLiteral("a\u2028b\u2029c\u0085d"), "a b c d"},
        {QString(QChar(0)) + "nul" + QChar(7) + "bell" + QChar(0x1b) + "[31m", "nulbell[31m"},
        {QStringLiteral("del\u007f c1\u009b"), "del c1"},
        // Joiners, marks and other format characters are text, not controls.
        {QStringLiteral("a\u200db\u0301\u202ec"), QStringLiteral("a\u200db\u0301\u202ec")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostText::oneLine(c.text), c.line) << c.text.toStdString();
    // What is spoken keeps everything but NUL, which is a space.
    EXPECT_EQ(HostText::spoken(QString(QChar(0)) + "nul\n" + QChar(0)), " nul\n ");
    EXPECT_EQ(HostText::spoken("a\tb\u0007"), "a\tb\u0007");
    // Linear in the text, whatever repeats.
    const QString worst = QStringLiteral("a\n\u0000").repeated(350'000);
    // Each repeat is three characters, a letter, a newline and a NUL. The newline becomes a space
    // and the NUL goes, so two are left: 700,000 in all.
    EXPECT_EQ(HostText::oneLine(worst).size(), 2 * 350'000);
}

TEST(HostTextLabelTest, AHugeTextIsCutShortWhereAViewShowsIt) {
    // The limit counts UTF-16 units, as QString does, not the characters a reader sees.
    constexpr qsizetype most = HostText::kMostShown;
    const QString ellipsis(QChar(0x2026));
    // One character outside the basic plane, which takes two units in a QString.
    const QString pair = QStringLiteral("\U0001F600");
    struct Case {
        const char* what;
        QString text;
        QString shown;
    };
    // The cut never splits a pair. After most - 1 letters the pair would straddle the limit, so it
    // is left out whole; after most - 2 it ends right at the limit and stays. A high surrogate
    // followed by "b" is no pair, so it is kept. The ellipsis comes on top of the limit.
    const QList<Case> cases{
        {"short", "short", "short"},
        {"empty", "", ""},
        {"just fits", QString(most, u'a'), QString(most, u'a')},
        {"one over", QString(most + 1, u'a'), QString(most, u'a') + ellipsis},
        {"a pair across the cut stays whole", QString(most - 1, u'a') + pair + "b",
         QString(most - 1, u'a') + ellipsis},
        {"a pair before the cut stays", QString(most - 2, u'a') + pair + "b",
         QString(most - 2, u'a') + pair + ellipsis},
        {"a lone surrogate is left as it is", QString(most - 1, u'a') + QChar(0xD800) + "bb",
         QString(most - 1, u'a') + QChar(0xD800) + ellipsis},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostText::shortened(c.text), c.shown) << c.what;

    // A label shows and speaks the cut text; one with direction controls speaks it too.
    const QString huge = QStringLiteral("word ").repeated(200'000);
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.name);
        QLabel* label = nullptr;
        std::unique_ptr<QWidget> w(m.make(huge, &label));
        EXPECT_EQ(label->text(), HostText::shortened(huge));
        std::unique_ptr<QWidget> hostile(m.make(kOverride + huge, &label));
        // The ellipsis takes one of the three units allowed beyond the limit.
        EXPECT_LE(label->text().size(), most + 3);
        // A page's title (the application's own words) is spoken as given, whatever its length.
        if (!QByteArray(m.name).startsWith("Page")) {
            EXPECT_EQ(label->accessibleName(), HostText::shortened(kOverride + huge));
        }
    }
}

TEST(HostTextLabelTest, AChoiceButtonDrawsHostTextInOrderAndCutShort) {
    const auto grab = [](const QString& title) {
        // Flat, so the ink is the title alone: a mark from a fallback font may move it a pixel.
        ChoiceButton button(title);
        button.setFlat(true);
        // A fixed size, so that the pictures can be compared.
        button.resize(240, 32);
        return drawnInk(&button);
    };
    const QImage plain = grab(kPlain);
    EXPECT_EQ(grab(kOverride), plain);
    EXPECT_EQ(grab(kIsolate), plain);
    EXPECT_NE(grab(kReordered), plain) << "the grab tells the orders apart";
    ChoiceButton hostile(kOverride);
    EXPECT_EQ(hostile.accessibleName(), kOverride) << "spoken as given";

    const QString huge = QStringLiteral("x").repeated(1'000'000);
    ChoiceButton cut(huge);
    EXPECT_EQ(cut.accessibleName(), HostText::shortened(huge));
    // The button gets the width it asks for itself, so this also shows that it does not ask for
    // room for a million letters.
    cut.resize(cut.sizeHint());
    EXPECT_TRUE(cut.isElided()) << "cut short even at its full width";
    // The tool tip is cut as well, so hovering does not lay out the whole text.
    EXPECT_EQ(cut.toolTip(), HostText::shortened(huge));
}

TEST(HostTextLabelTest, AWrapLabelBreaksAWordTooLongForALineAndWrapsOtherTextAsALabelDoes) {
    const QString sentence =
        QStringLiteral("Tevra could not open the folder because it was moved to another disk.");
    // 140 characters, with 120 of them a run that offers no place to break.
    const QString path = QStringLiteral("/home/ada/") + QString(120, u'w') + QStringLiteral("/build.log");
    // QLabel lays out selectable text through a text control and plain text without one, so both
    // ways are tried.
    for (const bool selectable : {false, true}) {
        SCOPED_TRACE(selectable ? "selectable" : "plain");
        const auto make = [&](const QString& text) {
            auto label = std::make_unique<WrapLabel>(text);
            if (selectable)
                label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFont(ViewStyle::body());
            return label;
        };
        // Words wrap where a label wraps them.
        auto words = make(sentence);
        // A stock label with the same text, font and width sets the height to match.
        QLabel reference(sentence);
        reference.setWordWrap(true);
        reference.setFont(ViewStyle::body());
        EXPECT_EQ(words->heightForWidth(200), reference.heightForWidth(200));

        // A word wider than the label goes on in further lines, all of it inside the label.
        auto long_ = make(path);
        const int line = long_->fontMetrics().lineSpacing();
        const int h = long_->heightForWidth(200);
        const int wide = long_->fontMetrics().horizontalAdvance(path);
        // The division rounds down, so this is a lower bound: a text 1450 pixels wide needs at
        // least 7 lines of 200.
        EXPECT_GE(h, line * (wide / 200)) << "as many lines as the word needs";
        long_->resize(200, h);
        // A new QImage has undefined pixels, so it is filled before anything is rendered into it.
        QImage image(long_->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        long_->render(&image);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += image.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_GT(inked, 0);
        int lastRow = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    lastRow = y;
        EXPECT_GE(lastRow, h - 2 * line) << "the last line is drawn, not only the first";
        // Breaking the word must not leave added characters in what callers read back.
        EXPECT_EQ(long_->text(), path) << "the text itself is as given";
    }
}
