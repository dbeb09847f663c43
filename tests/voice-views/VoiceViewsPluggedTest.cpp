// The voice views where they live: the composer bar made with the voice makers shows the
// microphone, swaps its field for the recording bar during a take, holds the transcribed
// note and shows the hint line; a message row shows a sent note as its bubble.
#include "ComposerBar.h"
#include "ComposerHubFixture.h"
#include "MessageRow.h"
#include "PendingVoiceNoteView.h"
#include "RecordingCircle.h"
#include "VoiceHintLine.h"
#include "VoiceMicButton.h"
#include "VoiceNoteBubble.h"
#include "VoiceRecordingBar.h"
#include "VoiceViewMakers.h"

#include "AtomicFile.h"
#include "LayoutCheck.h"
#include "TestSupport.h"
#include "VoiceFakes.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNotePlayer.h"

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;
using tevra::testing::ComposerHub;
using Phase = VoiceNoteController::Phase;

namespace {

// mkpath() also succeeds when the directory is there already, so each picture can be saved without
// any setup.
QString grabDir() {
    QDir().mkpath(QStringLiteral(TEVRA_GRAB_DIR));
    return QStringLiteral(TEVRA_GRAB_DIR);
}

// A real composer bar, hub and voice controller in a window, on a scripted capture, a fake
// microphone, a manual clock and a transcriber that waits for the test. A take runs through all of
// them: the mouse press starts the session, play() supplies the sound, the release sends the file
// to `host`, and the test's answer there comes back through noteReady to the hub, which fills the
// composer.
struct Composer {
    Composer() {
        defaults = std::make_unique<QSettings>(c.dir.path() + "/prefs.ini", QSettings::IniFormat);
        settings = std::make_unique<VoiceLanguageSettings>(defaults.get());
        // The factory holds its own share of `script`, so a capture made later by the controller
        // still reads the script that play() fills.
        voice = std::make_unique<VoiceNoteController>(
            c.store, *settings, nullptr, [s = script] { return std::make_unique<ScriptedCapture>(s); },
            microphone, clock);
        voice->setAvailable(true);
        voice->attach(&host);
        // As the application wires it: the words and the note go to the hub.
        QObject::connect(voice.get(), &VoiceNoteController::noteReady, &c.hub, &ChatHub::acceptVoiceNote);
        c.hub.select(c.key);
        ComposerHub::settle();
        bar = new ComposerBar(c.hub, c.key, voice.get(), VoiceViewMakers::composer(), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        layout->addWidget(bar);
        window.resize(620, 300);
        window.show();
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        ComposerHub::settle();
    }

    // The length of the take comes from the tone and the manual clock, not from waiting: after
    // play(1.2) the bar must show 1.2 seconds.
    void play(double seconds) { playInBlocks(*script, *clock, tone(seconds)); }
    // Null when the bar has no microphone button; micCentre() relies on it being there.
    VoiceMicButton* mic() const { return window.findChild<VoiceMicButton*>("composerMic"); }
    // In window coordinates, because the tests send the mouse to the native window and let Qt find
    // the button under it, as with a real mouse. Worked out on each call, since the layout can
    // move the button during a take.
    QPoint micCentre() const {
        return mic()->mapTo(&window, QPoint(mic()->width() / 2, mic()->height() / 2));
    }
    void save(const QString& name) {
        ComposerHub::settle();
        window.grab().save(grabDir() + "/" + name + ".png");
    }

    ComposerHub c;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<VoiceLanguageSettings> settings;
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    PendingTranscriber host;
    std::unique_ptr<VoiceNoteController> voice;
    // Declared after the hub and the controller, so it is destroyed first and takes the bar, its
    // child, with it while both are still alive.
    QWidget window;
    ComposerBar* bar = nullptr;
};

TEST(VoiceViewsPlugged, TheComposerRecordsAndHoldsTheNote) {
    Composer k;
    ASSERT_TRUE(k.mic());
    EXPECT_TRUE(k.mic()->isVisible());
    EXPECT_EQ(k.mic()->coordinateSpace(), k.bar);
    // The controller has to know the size of the same widget that the button uses as its
    // coordinate space.
    EXPECT_EQ(k.voice->composerSize(), QSizeF(k.bar->size()));
    // The pointer is used again after the take, so the field must be hidden meanwhile and not
    // deleted.
    QWidget* field = k.window.findChild<QWidget*>("composerField");
    ASSERT_TRUE(field);
    k.save("composer-idle");

    // Press and hold: the recording bar takes the field's place, the circle shows.
    QTest::mousePress(k.window.windowHandle(), Qt::LeftButton, {}, k.micCentre());
    ComposerHub::settle();
    ASSERT_TRUE(k.voice->session());
    auto* bar = k.window.findChild<VoiceRecordingBar*>("voiceRecordingBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(field->isVisible());
    ASSERT_TRUE(k.mic()->circle());
    EXPECT_TRUE(k.mic()->circle()->isVisible());
    k.play(1.2);
    EXPECT_EQ(bar->timeLabel()->text(), VoiceWav::preciseClock(1.2));
    // A running take shows no hint line.
    EXPECT_EQ(k.window.findChild<QWidget*>("voiceHint"), nullptr);
    EXPECT_EQ(layoutFaults(&k.window).join("\n").toStdString(), "");
    k.save("composer-recording");

    // Released where it was pressed, without a slide: the take is sent for transcription and the
    // session stays until the host answers.
    QTest::mouseRelease(k.window.windowHandle(), Qt::LeftButton, {}, k.micCentre());
    ComposerHub::settle();
    ASSERT_TRUE(k.voice->session());
    EXPECT_EQ(k.voice->session()->phase, Phase::transcribing);
    // Looked up again, so the test does not depend on the bar being the same widget in both
    // phases.
    bar = k.window.findChild<VoiceRecordingBar*>("voiceRecordingBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->transcribingLabel()->isVisible());
    // The focus fell on the microphone when the field went away: no keyboard ring on it.
    EXPECT_FALSE(k.mic()->keyboardFocusShown());
    k.save("composer-transcribing");

    // The words arrive: the field comes back with them and the note waits above it.
    ASSERT_EQ(k.host.calls.size(), 1u);
    // The test plays the host here. The assertion above keeps front() from being called on an
    // empty list.
    k.host.calls.front().done(
        CallResult::success(QJsonObject{{"ok", true}, {"transcript", "run the tests"}}));
    ComposerHub::settle();
    EXPECT_FALSE(k.voice->session());
    EXPECT_EQ(k.c.hub.composer()->text(), "run the tests");
    EXPECT_TRUE(field->isVisible());
    auto* note = k.window.findChild<PendingVoiceNoteView*>("pendingVoiceNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    // Whole seconds are shown: the take of 1.2 seconds reads 0:01.
    EXPECT_EQ(note->durationLabel()->text(), QString::fromUtf8("Voice note · 0:01"));
    EXPECT_EQ(layoutFaults(&k.window).join("\n").toStdString(), "");
    k.save("composer-pending-note");

    // Removed: the note goes, the words stay.
    QTest::mouseClick(note->removeButton(), Qt::LeftButton);
    ComposerHub::settle();
    EXPECT_FALSE(k.c.hub.composer()->voiceNote());
    // Widgets given to deleteLater() are not deleted by plain event processing outside a running
    // event loop, so their deletion is forced here. `note` must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(k.window.findChild<PendingVoiceNoteView*>("pendingVoiceNote"), nullptr);
    EXPECT_EQ(k.c.hub.composer()->text(), "run the tests");
}

TEST(VoiceViewsPlugged, AClickTeachesTheGestureInTheHintLine) {
    Composer k;
    // Press and release with no time between them: too short for a take, so no session remains and
    // the hint explains the gesture.
    QTest::mouseClick(k.window.windowHandle(), Qt::LeftButton, {}, k.micCentre());
    ComposerHub::settle();
    EXPECT_FALSE(k.voice->session());
    auto* hint = k.window.findChild<VoiceHintLine*>("voiceHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->hint().text, "Hold to record, let go to stop. Slide up to lock.");
    EXPECT_EQ(layoutFaults(&k.window).join("\n").toStdString(), "");
    k.save("composer-hint");
    QTest::mouseClick(hint->closeButton(), Qt::LeftButton);
    ComposerHub::settle();
    // Closing the line must clear the hint in the controller, not just hide the widget.
    EXPECT_FALSE(k.voice->hint());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(k.window.findChild<VoiceHintLine*>("voiceHint"), nullptr);
}

TEST(VoiceViewsPlugged, AMessageRowShowsItsNoteAsABubble) {
    QTemporaryDir dir;
    VoiceNote note;
    note.id = "0b7d3c62-1f55-4bd4-9a64-1c1c0b58a0e1";
    note.file = note.id + ".wav";
    // The file written below holds one second of sound, but the bubble must read 0:04: the length
    // comes from this field, 4200 ms, and not from the file.
    note.durationMs = 4200;
    note.peaks = QList<double>(40, 0.5);
    const QString path = dir.filePath(note.file);
    ASSERT_TRUE(AtomicFile::write(path, VoiceWav::encode(tone(1.0)), 0600));
    ChatMessage m;
    m.id = m.rowKey = "u:1";
    m.role = "user";
    m.text = "run the tests";
    m.createdAt = 1.7e12;
    MessageRowData d;
    d.message = m;
    d.voiceNote = note;
    d.voiceNoteURL = path;
    // Declared before the row, which gets a raw pointer to it, so that it outlives the row.
    VoiceNotePlayer player;

    MessageRow row(d, &player, nullptr, VoiceViewMakers::bubble());
    // The row hands out its note view as a general widget; the cast proves that the maker passed
    // in built it.
    auto* bubble = qobject_cast<VoiceNoteBubble*>(row.voiceNoteView());
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->objectName(), "voiceNoteBubble");
    EXPECT_TRUE(bubble->present());
    EXPECT_EQ(bubble->accessibleName(), "Voice message, 0:04");
    row.resize(560, row.sizeHint().height());
    row.show();
    ComposerHub::settle();
    row.grab().save(grabDir() + "/message-row-voice.png");
}

} // namespace
