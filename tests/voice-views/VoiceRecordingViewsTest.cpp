// The recording bar with its dot, clock and level bars, and the padlock pill, following
// the real controller through a take.
#include "BlinkingDot.h"
#include "BusySpinner.h"
#include "LiveLevelBars.h"
#include "LockHint.h"
#include "VoiceRecordingBar.h"
#include "VoiceViewsFixture.h"

#include "TestSupport.h"

#include "LayoutCheck.h"
#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <limits>

using namespace tevra;
using namespace tevra::test;
using Phase = VoiceNoteController::Phase;

namespace {

class VoiceRecordingViewsTest : public VoiceViewsFixture {
protected:
    // The bar in a window as wide as a composer, shown.
    VoiceRecordingBar* showBar() {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(12, 10, 12, 10);
        bar = new VoiceRecordingBar(voice.get(), key, window.get());
        column->addWidget(bar);
        window->resize(520, 56);
        window->show();
        spin();
        return bar;
    }

    std::unique_ptr<QWidget> window;
    VoiceRecordingBar* bar = nullptr;
};

TEST(LiveLevelBarsTest, BarsStandAtTheTrailingEdgeWithinTheRow) {
    EXPECT_EQ(LiveLevelBars::barHeight(1), 23);
    EXPECT_EQ(LiveLevelBars::barHeight(0), 3);
    EXPECT_NEAR(LiveLevelBars::barHeight(0.06), 4.2, 1e-9);
    EXPECT_EQ(LiveLevelBars::barHeight(std::numeric_limits<double>::quiet_NaN()), 3);

    LiveLevelBars bars;
    bars.resize(300, 24);
    // No levels: no bars, the row keeps its height.
    EXPECT_EQ(bars.height(), 24);
    QImage image = bars.grab().toImage();
    for (int x = 0; x < image.width(); ++x)
        ASSERT_EQ(image.pixelColor(x, 12).alpha(), 0) << x;

    bars.setLevels(QList<double>(48, 1.0));
    image = bars.grab().toImage();
    // 48 bars span 214: they end at the right edge and leave the left free.
    EXPECT_GT(image.pixelColor(299, 12).alpha(), 100);
    EXPECT_GT(image.pixelColor(300 - 214 + 1, 12).alpha(), 100);
    EXPECT_EQ(image.pixelColor(300 - 214 - 4, 12).alpha(), 0);
    // A full bar is 23 high: the top and bottom rows stay clear.
    EXPECT_LT(image.pixelColor(299, 0).alpha(), 128);
    EXPECT_GT(image.pixelColor(299, 2).alpha(), 0);
}

TEST(LockHintTest, ThePadlockClosesAsTheChevronFades) {
    struct Case {
        double progress;
        const char* symbol;
        double chevron;
    };
    for (const Case& c : {Case{0, "lock.open.fill", 1}, Case{0.94, "lock.open.fill", 0.06},
                          Case{0.95, "lock.fill", 0.05}, Case{1, "lock.fill", 0}}) {
        EXPECT_EQ(LockHint::padlockSymbol(c.progress), c.symbol) << c.progress;
        EXPECT_NEAR(LockHint::chevronOpacity(c.progress), c.chevron, 1e-9) << c.progress;
    }
    QWidget window;
    auto* hint = new LockHint(&window);
    EXPECT_EQ(hint->objectName(), "voiceLock");
    EXPECT_EQ(hint->chevronOffset(), 1);
    EXPECT_FALSE(hint->animating());
    window.show();
    QApplication::processEvents();
    // The chevron bobs while the pill shows, and rests again when it goes.
    EXPECT_TRUE(hint->animating());
    ASSERT_TRUE(waitUntil([&] { return hint->chevronOffset() < 0.5; }, 2000));
    hint->hide();
    EXPECT_FALSE(hint->animating());
    EXPECT_EQ(hint->chevronOffset(), 1);
}

TEST_F(VoiceRecordingViewsTest, TheBarFollowsTheTakeFromHoldingToTranscribing) {
    voice->press(key);
    ASSERT_TRUE(voice->session());
    showBar();
    EXPECT_EQ(bar->objectName(), "voiceRecordingBar");
    EXPECT_EQ(bar->timeLabel()->objectName(), "voiceRecordingTime");
    EXPECT_EQ(bar->cancelButton()->objectName(), "voiceRecordingCancel");
    EXPECT_GE(bar->height(), 36);

    // Holding: dot, time, levels and how to cancel; no Cancel link.
    EXPECT_TRUE(bar->dot()->isVisible());
    EXPECT_TRUE(bar->dot()->animating());
    EXPECT_TRUE(bar->timeLabel()->isVisible());
    EXPECT_TRUE(bar->levelBars()->isVisible());
    EXPECT_FALSE(bar->cancelButton()->isVisible());
    EXPECT_FALSE(bar->spinner()->isVisible());
    EXPECT_TRUE(bar->calloutLabel()->isVisible());
    EXPECT_EQ(bar->calloutLabel()->text(), "Release outside this field to cancel");
    EXPECT_EQ(bar->timeLabel()->text(), VoiceWav::preciseClock(0));

    play(tone(1.0, 440, 9000));
    EXPECT_EQ(bar->timeLabel()->text(), VoiceWav::preciseClock(1.0));
    EXPECT_EQ(bar->levelBars()->levels(), voice->meter()->levels());
    EXPECT_EQ(bar->levelBars()->levels().size(), 20);
    EXPECT_EQ(faults(window.get()), "");
    save(window.get(), "recording-bar-holding");

    // Out of the message box: a release would throw the take away, said in red.
    voice->drag(-80, 0, true);
    EXPECT_EQ(bar->calloutLabel()->text(), "Let go to cancel");
    EXPECT_EQ(bar->calloutLabel()->palette().color(QPalette::WindowText), ViewStyle::red());
    save(window.get(), "recording-bar-outside");
    voice->drag(0, 0, false);
    EXPECT_EQ(bar->calloutLabel()->text(), "Release outside this field to cancel");
    EXPECT_EQ(bar->calloutLabel()->palette().color(QPalette::WindowText),
              ViewStyle::secondary(bar->palette()));

    // Locked: the Cancel link instead of the callout.
    voice->drag(70, 0, false);
    ASSERT_EQ(voice->session()->phase, Phase::locked);
    EXPECT_TRUE(bar->cancelButton()->isVisible());
    EXPECT_FALSE(bar->calloutLabel()->isVisible());
    EXPECT_EQ(faults(window.get()), "");
    save(window.get(), "recording-bar-locked");

    // Transcribing: spinner, "Transcribing…" and Cancel.
    voice->toggleHandsFree(key);
    ASSERT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_TRUE(bar->spinner()->isVisible());
    EXPECT_TRUE(bar->spinner()->spinning());
    EXPECT_TRUE(bar->transcribingLabel()->isVisible());
    EXPECT_EQ(bar->transcribingLabel()->text(), QString::fromUtf8("Transcribing…"));
    EXPECT_FALSE(bar->dot()->isVisible());
    EXPECT_FALSE(bar->timeLabel()->isVisible());
    EXPECT_FALSE(bar->levelBars()->isVisible());
    EXPECT_TRUE(bar->cancelButton()->isVisible());
    EXPECT_EQ(faults(window.get()), "");
    save(window.get(), "recording-bar-transcribing");

    // Cancel during transcription ends the take; the host's later words are dropped.
    spin();
    ASSERT_EQ(host.calls.size(), 1u);
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(voice->session());
    const QString path = host.calls.front().path;
    EXPECT_TRUE(QFile::exists(path));
    host.calls.front().done(CallResult::success(QJsonObject{{"ok", true}, {"transcript", "hello"}}));
    spin();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceRecordingViewsTest, CancelWhileLockedDropsTheTake) {
    voice->toggleHandsFree(key);
    ASSERT_EQ(voice->session()->phase, Phase::locked);
    showBar();
    play(tone(0.6));
    QTest::mouseClick(bar->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(voice->session());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(script->stops, 1);
}

TEST_F(VoiceRecordingViewsTest, TheTimeTurnsOrangeFromEightySeconds) {
    const QPalette palette;
    EXPECT_EQ(VoiceRecordingBar::timeColour(79.99, palette), ViewStyle::primary(palette));
    EXPECT_EQ(VoiceRecordingBar::timeColour(80.0, palette), ViewStyle::orange());

    voice->toggleHandsFree(key);
    showBar();
    clock->advance(80.0);
    EXPECT_EQ(bar->timeLabel()->text(), VoiceWav::preciseClock(80.0));
    EXPECT_EQ(bar->timeLabel()->palette().color(QPalette::WindowText), ViewStyle::orange());
    EXPECT_EQ(faults(window.get()), "");
    save(window.get(), "recording-bar-late");
}

} // namespace
