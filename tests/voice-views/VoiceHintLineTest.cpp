// The hint line under the composer: its look per hint, the settings link and dismissing.
#include "VoiceHintLine.h"
#include "VoiceViewsFixture.h"

#include "LayoutCheck.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tevra;
using namespace tevra::test;

namespace {

// Shows one hint line at a time in a window of its own. The window is a member of this class, so
// it and the line in it are destroyed before the base fixture's members, among them the controller
// the line was given.
class VoiceHintLineTest : public VoiceViewsFixture {
protected:
    // Each call replaces the window, which deletes the line of the call before; a pointer kept
    // from an earlier call is then dangling.
    VoiceHintLine* showLine(const VoiceNoteController::Hint& hint, int width = 420) {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(14, 8, 14, 8);
        // The callback stands in for opening the sound settings: it counts the calls and answers
        // whether that worked. It reads `opens` through `this` at each click, so a test can change
        // the answer after the line is built.
        line = new VoiceHintLine(
            voice.get(), hint,
            [this] {
                ++opened;
                return opens;
            },
            window.get());
        column->addWidget(line);
        window->resize(width, window->sizeHint().height());
        window->show();
        spin();
        // The height is asked for again once the window has been shown and laid out, as the size
        // hint may differ from the one before.
        window->resize(width, window->sizeHint().height());
        spin();
        return line;
    }

    std::unique_ptr<QWidget> window;
    // Owned by the window through its parent, so it is never deleted here.
    VoiceHintLine* line = nullptr;
    int opened = 0;
    bool opens = true;
};

TEST_F(VoiceHintLineTest, ErrorsAndTipsLookTheirPart) {
    struct Case {
        const char* text;
        bool error;
        bool settings;
        const char* grab;
    };
    // Error and settings link are separate choices: the first case has both, the third is an error
    // with no link. The last has no text at all, and its line must still be one that can be
    // dismissed.
    const Case cases[] = {
        {"Tevra finds no microphone. Connect one or pick the input in the sound settings.", true, true,
         "hint-denied"},
        {"Hold to record, let go to stop. Slide up to lock.", false, false, "hint-tip"},
        {"Nothing was recorded. Try again.", true, false, "hint-error"},
        {"", true, false, "hint-empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grab);
        showLine({key, QString::fromUtf8(c.text), c.error, c.settings});
        EXPECT_EQ(line->objectName(), "voiceHint");
        EXPECT_EQ(line->iconSymbol(), c.error ? "exclamationmark.circle" : "mic");
        EXPECT_EQ(line->ink(), c.error ? ViewStyle::red() : ViewStyle::secondary(line->palette()));
        // The colour has to reach the label's palette, not only be reported by ink().
        EXPECT_EQ(line->textLabel()->palette().color(QPalette::WindowText), line->ink());
        EXPECT_EQ(line->textLabel()->textFormat(), Qt::PlainText);
        // A hint without settings has no such button at all, so callers must check for null.
        EXPECT_EQ(line->settingsButton() != nullptr, c.settings);
        // The close button is there even for an empty text.
        ASSERT_TRUE(line->closeButton());
        EXPECT_TRUE(line->closeButton()->isVisible());
        EXPECT_EQ(line->closeButton()->accessibleName(), "Dismiss");
        // Compared with an empty string, so a failure prints what was found.
        EXPECT_EQ(faults(window.get()), "");
        save(window.get(), c.grab);
    }
}

// Takes its hint from the controller instead of building one, so pressing, hinting and dismissing
// are tried together.
TEST_F(VoiceHintLineTest, TheSettingsLinkOpensAndTheHintStays) {
    voice->press(key);
    // Access is refused between two presses. The first is cancelled, so that the second starts
    // anew and meets the refusal, which leaves the hint.
    microphone->access = MicrophoneAccess::denied;
    voice->cancel();
    voice->press(key);
    ASSERT_TRUE(voice->hint());
    ASSERT_TRUE(voice->hint()->opensMicrophoneSettings);
    showLine(*voice->hint());
    ASSERT_TRUE(line->settingsButton());
    EXPECT_EQ(line->settingsButton()->text(), "Open Sound Settings");
    QTest::mouseClick(line->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(voice->hint());
    // Nothing to open on this desktop: the link says so instead of doing nothing again.
    opens = false;
    QTest::mouseClick(line->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    // A failed opening disables the link and gives it a tool tip, but the hint remains in the
    // controller until it is dismissed.
    EXPECT_FALSE(line->settingsButton()->isEnabled());
    EXPECT_FALSE(line->settingsButton()->toolTip().isEmpty());
    EXPECT_TRUE(voice->hint());
    // Dismiss clears it at once.
    QTest::mouseClick(line->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceHintLineTest, ALongHintIsCutToTwoLines) {
    const QString text = QStringLiteral(
        "Could not transcribe the voice message: the host said something rather long about why it could not "
        "do it, and went on about quotas, networks, microphones and the weather for far more than two "
        "lines.");
    // The column's margins take 14 pixels on each side, so a 300 pixel window leaves 272 for the
    // line.
    showLine({key, text, true, false}, 300);
    const QString shown = line->textLabel()->text();
    // One line break means two lines; the break is part of the label's text, put there by the cut.
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(line->textLabel()->toolTip().isEmpty(), false);
    // The drawn text is cut, but a screen reader still gets all of it.
    EXPECT_EQ(line->textLabel()->accessibleName(), text);
    const QFontMetrics m(line->textLabel()->font());
    // The 4 pixels are slack: with a line spacing of 17 the label may be 38 high, while a third
    // line would need 51.
    EXPECT_LE(line->textLabel()->height(), 2 * m.lineSpacing() + 4);
    EXPECT_EQ(faults(window.get()), "");
    save(window.get(), "hint-long");

    // A short text stays whole on one line.
    EXPECT_EQ(VoiceHintLine::twoLines("Nothing was recorded.", line->textLabel()->font(), 300),
              "Nothing was recorded.");
    // Worst case: one 1 MB word still becomes two short lines.
    const QString huge(1 << 20, QChar(u'w'));
    // The word is 1,048,576 letters with no space to break at, so the cut has to fall inside it.
    // The function needs only text, font and width, so no widget is made.
    const QString cut = VoiceHintLine::twoLines(huge, line->textLabel()->font(), 300);
    EXPECT_EQ(cut.count(u'\n'), 1);
    EXPECT_LT(cut.size(), 400);
}

} // namespace
