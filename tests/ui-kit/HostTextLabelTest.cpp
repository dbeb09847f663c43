// Host text in the shared label makers: direction controls in it never reorder what a label
// draws, and ordinary text is set exactly as given.
#include "DrawnInk.h"
#include "HostText.h"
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
const QString kOverride = QStringLiteral("abc\u202Eevil.exe\u202Cgpj.txt");
const QString kIsolate = QStringLiteral("abc\u2067evil.exe\u2069gpj.txt");
const QString kUnpaired = QStringLiteral("abc\u202Eevil.exegpj.txt");
const QString kReordered = QStringLiteral("abcexe.livegpj.txt");

QImage drawn(QWidget* w) {
    w->resize(320, 60);
    return drawnInk(w);
}

struct Maker {
    const char* name;
    // Makes a label showing the text; `label` is the one that shows it.
    std::function<QWidget*(const QString& text, QLabel** label)> make;
};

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

TEST(HostTextLabelTest, DirectionControlsDoNotReorderWhatALabelDraws) {
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.name);
        const auto grab = [&](const QString& text) {
            QLabel* label = nullptr;
            std::unique_ptr<QWidget> w(m.make(text, &label));
            return drawn(w.get());
        };
        const QImage plain = grab(kPlain);
        EXPECT_EQ(grab(kOverride), plain);
        EXPECT_EQ(grab(kIsolate), plain);
        EXPECT_EQ(grab(kUnpaired), plain);
        EXPECT_NE(grab(kReordered), plain) << "the grab tells the orders apart";

        // Ordinary text is set as given; host text with controls is still spoken as given.
        QLabel* label = nullptr;
        std::unique_ptr<QWidget> ordinary(m.make(kPlain, &label));
        EXPECT_EQ(label->text(), kPlain);
        std::unique_ptr<QWidget> hostile(m.make(kOverride, &label));
        EXPECT_EQ(label->accessibleName(), kOverride);
    }
}

TEST(HostTextLabelTest, ANameGivenForAnIsolateGoesWithOrdinaryTextAndAMakersNameStays) {
    std::unique_ptr<QLabel> label(ViewStyle::label(kOverride, ViewStyle::body()));
    EXPECT_EQ(label->accessibleName(), kOverride);
    ViewStyle::setText(label.get(), kPlain);
    EXPECT_EQ(label->text(), kPlain);
    EXPECT_TRUE(label->accessibleName().isEmpty()) << "it speaks its text again";

    label->setAccessibleName(QStringLiteral("Folder name"));
    ViewStyle::setText(label.get(), kOverride);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Folder name"));
    ViewStyle::setText(label.get(), kPlain);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Folder name"));
}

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
    EXPECT_EQ(HostText::oneLine(worst).size(), 2 * 350'000);
}
