// End to end with real sound: the microphone button is pressed with the mouse, a tone
// goes into the pipe behind the session's default input and is captured for real, the
// stand-in host transcribes the file it was given, the words arrive, and the note plays
// from its bubble into the null output.
#include "PendingVoiceNoteView.h"
#include "PipeFeeder.h"
#include "RecordingCircle.h"
#include "VoiceHintLine.h"
#include "VoiceMicButton.h"
#include "VoiceNoteBubble.h"
#include "VoicePlayButton.h"
#include "VoiceWaveform.h"

#include "VoiceFakes.h"
#include "VoiceHost.h"
#include "VoiceLanguageSettings.h"
#include "VoiceMeter.h"
#include "VoiceNoteController.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"

#include "TestSupport.h"

#include <QAudioDevice>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The live controller on the stand-in host, and a window with a composer row that holds
// its microphone button.
class VoiceViewsAudioTest : public MicrophoneTest {
protected:
    void SetUp() override {
        MicrophoneTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        live = std::make_unique<LiveVoice>();
    }

    void showMic() {
        column = new QVBoxLayout(&window);
        column->addStretch(1);
        auto* composer = new QWidget(&window);
        auto* row = new QHBoxLayout(composer);
        row->addStretch(1);
        mic = new VoiceMicButton(&live->voice, key, composer);
        mic->setCoordinateSpace(composer);
        row->addWidget(mic);
        column->addWidget(composer);
        window.resize(420, 220);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        centre = mic->mapTo(&window, mic->rect().center());
    }

    std::unique_ptr<LiveVoice> live;
    const ChatKey key{"/work/app", "claude-1"};
    QWidget window;
    QVBoxLayout* column = nullptr;
    VoiceMicButton* mic = nullptr;
    QPoint centre;
};

TEST_F(VoiceViewsAudioTest, TheMicButtonRecordsTheMicrophoneAndTheBubblePlaysItBack) {
    VoiceNoteController& voice = live->voice;
    std::optional<DeliveredNote> delivered;
    QObject::connect(&voice, &VoiceNoteController::noteReady,
                     [&](const ChatKey& k, const QString& w, const VoiceNote& n) {
                         delivered = DeliveredNote{k, w, n};
                     });
    ASSERT_NO_FATAL_FAILURE(showMic());

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(voice.session()) << (voice.hint() ? voice.hint()->text.toStdString() : "");
    ASSERT_TRUE(mic->circle() && mic->circle()->isVisible());
    {
        PipeFeeder feeder(fifo, tone(1.4, 350, 8000));
        ASSERT_TRUE(feeder.opened());
        ASSERT_TRUE(waitUntil([&] { return feeder.done(); }, 6000));
        waitUntil([] { return false; }, 250);
    }
    // The circle pulsed with the real input.
    EXPECT_GT(voice.meter()->levels().size(), 10);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(voice.session());
    EXPECT_EQ(voice.session()->phase, VoiceNoteController::Phase::transcribing);
    EXPECT_EQ(mic->accessibleName(), "Transcribing voice message");
    ASSERT_TRUE(waitUntil([&] { return !voice.session(); }, 15000));
    ASSERT_TRUE(delivered) << (voice.hint() ? voice.hint()->text.toStdString() : "");

    // The host heard the file that was written, and its words came back.
    const QJsonArray received = live->host.received();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject request = received[0].toObject();
    EXPECT_EQ(delivered->key, key);
    EXPECT_EQ(delivered->words, QString("voice note of %1 ms loudest %2")
                                    .arg(request.value("durationMs").toInt())
                                    .arg(request.value("loudest").toInt()));
    EXPECT_NEAR(request.value("loudest").toInt(), 8000, 100);
    EXPECT_NEAR(request.value("durationMs").toInt(), 1450, 300);
    EXPECT_EQ(delivered->note.durationMs, request.value("durationMs").toInt());
    const auto path = live->store.url(delivered->note);
    ASSERT_TRUE(path);
    EXPECT_EQ(request.value("path").toString(), *path);

    // The note in the composer and in the thread; the bubble plays it for real.
    auto* pending = new PendingVoiceNoteView(
        delivered->note, path, voice.player(), [] {}, &window);
    auto* bubble = new VoiceNoteBubble(delivered->note, path, voice.player(), &window);
    column->insertWidget(0, bubble, 0, Qt::AlignRight);
    column->insertWidget(1, pending, 0, Qt::AlignLeft);
    QApplication::processEvents();
    const QString full = bubble->timeLabel()->text();
    EXPECT_EQ(full, VoiceWav::clock(double(delivered->note.durationMs) / 1000.0));
    QTest::mouseClick(bubble->playButton(), Qt::LeftButton);
    ASSERT_TRUE(voice.player()->isPlaying(delivered->note));
    EXPECT_EQ(bubble->playButton()->symbol(), "pause.fill");
    EXPECT_EQ(bubble->playButton()->accessibleName(), "Pause voice note");
    // The same note waiting in the composer shows it playing too.
    EXPECT_EQ(pending->playButton()->symbol(), "pause.fill");
    ASSERT_TRUE(waitUntil([&] { return voice.player()->progress(delivered->note) > 0.3; }, 5000));
    EXPECT_GT(bubble->waveform()->progress(), 0.3);
    QDir().mkpath(TEVRA_GRAB_DIR);
    window.grab().save(QStringLiteral(TEVRA_GRAB_DIR "/bubble-playing.png"));
    // Played to its end: the player unloads it and the full length shows again.
    ASSERT_TRUE(waitUntil([&] { return !voice.player()->currentId(); }, 8000));
    EXPECT_EQ(bubble->playButton()->symbol(), "play.fill");
    EXPECT_EQ(bubble->timeLabel()->text(), full);
    EXPECT_EQ(bubble->waveform()->progress(), 0);
}

// The input opens but nothing is written into its pipe: a held take ends with the
// silence hint under the composer, the red line a user sees instead of nothing at all.
TEST_F(VoiceViewsAudioTest, AHeldTakeOnAnInputThatDeliversNothingShowsTheSilenceHint) {
    VoiceNoteController& voice = live->voice;
    ASSERT_NO_FATAL_FAILURE(showMic());

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(voice.session()) << (voice.hint() ? voice.hint()->text.toStdString() : "");
    waitUntil([] { return false; }, 1500);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(voice.session());
    EXPECT_FALSE(mic->circle() && mic->circle()->isVisible());
    ASSERT_TRUE(voice.hint());
    EXPECT_EQ(voice.hint()->key, key);
    EXPECT_TRUE(voice.hint()->isError);

    // The composer shows the controller's hint for its chat as this line.
    auto* line = new VoiceHintLine(
        &voice, *voice.hint(), [] { return true; }, &window);
    column->addWidget(line);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // The whole text is in the window: wrapped, not cut at its edge.
    EXPECT_LE(line->geometry().right(), window.rect().right());
    EXPECT_LE(line->textLabel()->sizeHint().width(), line->textLabel()->width());
    EXPECT_EQ(line->textLabel()->text().simplified().toStdString(),
              "No sound reached the microphone. Check the input in the desktop's sound settings.");
    EXPECT_EQ(line->iconSymbol(), "exclamationmark.circle");
    EXPECT_TRUE(line->isVisible());
    QDir().mkpath(TEVRA_GRAB_DIR);
    window.grab().save(QStringLiteral(TEVRA_GRAB_DIR "/hint-no-audio.png"));
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(live->host.received().isEmpty());
}

} // namespace
