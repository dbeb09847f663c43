// The recording state machine with a scripted capture, a fake permission and a clock
// that moves only when the test says so.
#include "VoiceNoteController.h"
#include "HostLinkError.h"
#include "ScriptedVoiceTest.h"
#include "VoiceFakes.h"
#include "VoiceLanguageSettings.h"
#include "VoiceMeter.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tevra;
using namespace tevra::test;
using Phase = VoiceNoteController::Phase;

namespace {

class VoiceNoteControllerTest : public ScriptedVoiceTest {
protected:
    // The base builds the controller, so its output has to be hooked up after that. A test that
    // calls build again gets a new controller whose notes and logs are still collected.
    void build(const QString& folder) override {
        ScriptedVoiceTest::build(folder);
        keepOutput(*voice, delivered, logs);
    }

    // Press, hold while `samples` play, release.
    void hold(const std::vector<int16_t>& samples) {
        voice->press(key);
        // A drag with no movement stands for the pointer events that come with a real press. It
        // must neither lock the take nor mark it as outside.
        voice->drag(0, 0, false);
        play(samples);
        voice->drag(0, 0, false);
        voice->release();
        spin();
    }

    QStringList recordings() const { return QDir(store->directory()).entryList({"*.wav"}, QDir::Files); }

    // Replies to the newest host call with a call that succeeded. Whether the transcription itself
    // worked is up to the "ok" field in the reply.
    void answer(const QJsonValue& reply) {
        // A fatal assertion leaves only this helper. The test goes on, but without reading the
        // back of an empty vector.
        ASSERT_FALSE(host.calls.empty());
        host.calls.back().done(CallResult::success(reply));
        spin();
    }

    std::vector<DeliveredNote> delivered;
    QStringList logs;
};

TEST_F(VoiceNoteControllerTest, ClickRecordsNothingAndTeachesTheGesture) {
    // A press of 0.2 s counts as a click: the capture did start and is stopped once, but its audio
    // is dropped.
    hold(tone(0.2));
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "Hold to record, let go to stop. Slide up to lock.");
    EXPECT_FALSE(voice->hint()->isError);
    EXPECT_EQ(voice->hint()->key, key);
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(script->stops, 1);
    // A tip stays 5 s.
    clock->advance(4.9);
    EXPECT_TRUE(voice->hint());
    // 4.9 s plus 0.2 s passes the 5 s mark.
    clock->advance(0.2);
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceNoteControllerTest, HoldThenReleaseWritesAPrivateWavAndDeliversTheWords) {
    const auto samples = tone(2.0);
    hold(samples);
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(voice->session()->lockProgress, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    const QString path = host.calls[0].path;
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(store->directory()).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file must match the encoder's output byte for byte, so no sample may be lost or added
    // between the capture and the disk.
    EXPECT_EQ(bytes, VoiceWav::encode(samples));
    // Qt keeps one hex digit each for owner, current user, group and others. The mask covers all
    // four, so a single extra bit for group or others fails the comparison.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // For the folder, only the group and others digits are checked, and they must be empty.
    EXPECT_EQ(QFileInfo(store->directory()).permissions() & 0x0077, 0);
    EXPECT_EQ(host.calls[0].options, (QJsonObject{{"language", "en"}, {"durationMs", 2000}}));
    // The meter is emptied as soon as recording ends, without waiting for the host's reply.
    EXPECT_EQ(voice->meter()->levels().size(), 0);

    // The spaces and line break around the word test trimming: the note must hold just "hello".
    answer(QJsonObject{{"ok", true}, {"transcript", "  hello  \n"}, {"language", "en"}});
    EXPECT_FALSE(voice->session());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].key, key);
    EXPECT_EQ(delivered[0].words, "hello");
    const VoiceNote& note = delivered[0].note;
    EXPECT_EQ(note.file, note.id + ".wav");
    EXPECT_EQ(QFileInfo(path).fileName(), note.file);
    EXPECT_EQ(note.id, note.id.toLower());
    EXPECT_EQ(note.durationMs, 2000);
    EXPECT_EQ(note.peaks, VoiceWav::peaks(samples, 40));
    // The clock has stood still since the release, so the creation time equals the current time
    // exactly.
    EXPECT_EQ(note.createdAt, clock->nowMs());
    EXPECT_EQ(logs, QStringList{"Voice note: 2000 ms, 1 word(s)"});
    // The recording now belongs to the note in the composer.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceNoteControllerTest, SlidingUpLocksAndASecondPressFinishes) {
    voice->press(key);
    // The first argument is the distance upward and 64 locks the take, so 32 gives a progress of
    // 32 / 64 = 0.5.
    voice->drag(32, 5, false);
    EXPECT_EQ(voice->session()->lockProgress, 0.5);
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    // 40 upward would be 0.625, but 60 sideways leaves the column, which reaches 54 to each side,
    // so progress falls to 0.
    voice->drag(40, 60, true);
    EXPECT_EQ(voice->session()->lockProgress, 0);
    EXPECT_TRUE(voice->session()->outside);
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    // A NaN must count as no movement. Passed on, it would make each later comparison with the
    // lock distance false.
    voice->drag(std::numeric_limits<double>::quiet_NaN(), 0, false);
    EXPECT_EQ(voice->session()->lockProgress, 0);
    // Both limits are met exactly, 64 up and 54 sideways, and both are inclusive here. Locking
    // also wins over the outside flag passed in the same call.
    voice->drag(64, -54, true);
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    EXPECT_EQ(voice->session()->lockProgress, 1);
    EXPECT_FALSE(voice->session()->outside);
    // Further drags after the lock change nothing.
    voice->drag(0, 0, true);
    EXPECT_FALSE(voice->session()->outside);
    // Lifting the finger keeps recording.
    voice->release();
    play(tone(1.0));
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    EXPECT_GT(voice->meter()->elapsed(), 0.9);
    // One second of audio gives 20 levels, one for each 50 ms.
    EXPECT_EQ(voice->meter()->levels().size(), 20);
    // The second press alone changes nothing. The take ends on the release that follows it.
    voice->press(key);
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    voice->release();
    spin();
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(VoiceNoteControllerTest, ReleasingOutsideThrowsTheTakeAway) {
    voice->press(key);
    play(tone(1.0));
    // Outside is decided by the caller's flag, and the last drag before the release is the one
    // that counts.
    voice->drag(-50, 0, true);
    voice->release();
    spin();
    EXPECT_FALSE(voice->session());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(recordings().isEmpty());
    // Throwing a take away is deliberate, so no tip appears, unlike after a click that was too
    // short.
    EXPECT_FALSE(voice->hint());
    EXPECT_EQ(script->stops, 1);
}

TEST_F(VoiceNoteControllerTest, CancelAreaFollowsTheComposerAndTheLockColumn) {
    struct Case {
        QSizeF composer;
        QPointF start;
        QPointF location;
        bool outside;
    };
    const QPointF s(580, 50);
    // The measured composer is 600 wide and 80 high, with a margin around it: x = 609.9 is still
    // inside, while 611 and -11 are outside.
    const QSizeF measured(600, 80);
    // The column is centred on the start and half of 108 is 54, so it ends at x = 580 + 54 = 634,
    // which is already outside. It reaches up to y = 50 - 170 = -120, so -119 is inside. Without a
    // measured size the limits are distances from the start: 40 below gives y = 90, inclusive, 40
    // to the right gives 620, and 400 to the left gives 180.
    const Case cases[] = {
        {measured, s, {609.9, 50}, false},
        {measured, s, {611, 50}, true},
        {measured, s, {580, 101}, true},
        {measured, s, {-11, 50}, true},
        // Inside the 108 × 170 column above the start, even far outside the composer.
        {measured, s, {580, -100}, false},
        {measured, s, {633.9, -119}, false},
        {measured, s, {634, -119}, true},
        {{}, s, {580, 91}, true},
        {{}, s, {580, 90}, false},
        {{}, s, {621, 50}, true},
        {{}, s, {640, 9}, true},
        {{}, s, {580, -100}, false},
        {{}, s, {179, 50}, true},
        {{}, s, {181, 50}, false},
    };
    for (const Case& c : cases) {
        // An empty size means the composer has not been measured. Setting it for each case keeps
        // the previous size from leaking into the next.
        voice->setComposerSize(c.composer);
        EXPECT_EQ(voice->isOutside(c.start, c.location), c.outside)
            << c.location.x() << "," << c.location.y() << " composer " << c.composer.width();
    }
}

TEST_F(VoiceNoteControllerTest, NinetySecondsEndTheTakeAsIfLocked) {
    voice->press(key);
    // One second more than the limit is played. The excess must be dropped, and no release is
    // needed to end the take.
    play(tone(91.0, 300, 8000));
    spin();
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].options.value("durationMs").toInteger(), 90000);
    // 90 s at 16000 samples per second are 1,440,000 samples of 2 bytes each, after the 44-byte
    // WAV header.
    EXPECT_EQ(QFileInfo(host.calls[0].path).size(), 44 + 2 * 1'440'000);
    EXPECT_FALSE(voice->hint());
    // Lifting the finger at last changes nothing.
    voice->release();
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
}

TEST_F(VoiceNoteControllerTest, SilenceIsNotSentAndLogged) {
    // Two seconds of audio in which every seventh sample is 8 or -8 and the rest are 0, so the
    // loudest magnitude is 8.
    std::vector<int16_t> quiet(32000, 0);
    for (size_t i = 0; i < quiet.size(); i += 7)
        quiet[i] = (i % 2) ? 8 : -8;
    hold(quiet);
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text,
              "No sound reached the microphone. Check the input in the desktop's sound settings.");
    EXPECT_TRUE(voice->hint()->isError);
    EXPECT_EQ(logs, QStringList{"Voice note: 2.0 s of silence, not sent"});
    EXPECT_TRUE(recordings().isEmpty());
    // An error hint stays 10 s, twice as long as a tip: it is still there at 9.9 s and gone at
    // 10.1 s.
    clock->advance(9.9);
    EXPECT_TRUE(voice->hint());
    clock->advance(0.2);
    EXPECT_FALSE(voice->hint());

    // A single sample of magnitude 9 is enough to make the take worth sending. It is negative, so
    // the sign must not matter.
    quiet[1000] = -9;
    hold(quiet);
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(recordings().size(), 1);
}

// A capture that starts and then delivers nothing (no block, or only empty ones) by the
// take's end: the silence hint, never a file or a host call.
TEST_F(VoiceNoteControllerTest, AnInputThatDeliversNothingGetsTheSilenceHint) {
    const QString silence =
        "No sound reached the microphone. Check the input in the desktop's sound settings.";
    const QString nothing = "Nothing was recorded. Try again.";
    struct Case {
        const char* name;
        bool locked;
        double seconds;
        bool emptyBlocks;
        bool interrupt;
        QString hint;
        QString log;
    };
    // For hands-free takes the line runs between 0.25 s and 0.3 s: the shorter one gets the
    // general hint and no log line, the longer one the silence hint. An interruption and the 90 s
    // stop lead to the same result as letting go.
    const Case cases[] = {
        {"held, no block", false, 2.0, false, false, silence,
         "Voice note: no audio arrived in 2.0 s, not sent"},
        {"held, empty blocks", false, 1.5, true, false, silence,
         "Voice note: no audio arrived in 1.5 s, not sent"},
        {"hands-free, no block", true, 0.3, false, false, silence,
         "Voice note: no audio arrived in 0.3 s, not sent"},
        {"interrupted", false, 1.0, false, true, silence, "Voice note: no audio arrived in 1.0 s, not sent"},
        {"the 90 s stop", false, 91.0, false, false, silence,
         "Voice note: no audio arrived in 90.0 s, not sent"},
        // Too short for a first block to arrive from a working input.
        {"hands-free, 0.25 s", true, 0.25, false, false, nothing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // Clears what the previous case left, so that an old hint cannot satisfy the checks below.
        voice->dismissHint();
        if (c.locked)
            voice->toggleHandsFree(key);
        else
            voice->press(key);
        ASSERT_TRUE(voice->session());
        // Time moves in 50 ms steps. The small subtraction keeps a rounding error in t from adding
        // one step too many. The loop also stops when the session ends by itself, which is why the
        // 91 s case logs 90.0 s.
        for (double t = 0; t < c.seconds - 1e-9 && voice->session(); t += 0.05) {
            if (c.emptyBlocks)
                script->feed({});
            clock->advance(0.05);
        }
        if (c.interrupt) {
            // The callback is set by the controller when it starts the capture. Calling it plays
            // the part of the audio system taking the input away.
            ASSERT_TRUE(script->onInterrupted);
            script->onInterrupted();
        } else if (c.locked) {
            voice->toggleHandsFree(key);
        } else {
            // In the 90 s case the take is over by now, and this release has to be harmless.
            voice->release();
        }
        spin();
        EXPECT_FALSE(voice->session());
        // Whichever way the take ended, the capture must have been stopped.
        EXPECT_FALSE(script->running);
        ASSERT_TRUE(voice->hint());
        EXPECT_EQ(voice->hint()->text, c.hint);
        EXPECT_TRUE(voice->hint()->isError);
        EXPECT_FALSE(voice->hint()->opensMicrophoneSettings);
        // An empty log text in the table means that nothing may be logged at all.
        EXPECT_EQ(logs, c.log.isEmpty() ? QStringList{} : QStringList{c.log});
    }
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(recordings().isEmpty());
    // The hint goes after its 10 s like any error, and the next take starts fresh.
    clock->advance(10.1);
    EXPECT_FALSE(voice->hint());
    // A normal take right after shows that the missing audio left no state behind in the
    // controller.
    hold(tone(1.0));
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(VoiceNoteControllerTest, HandsFreeTakesAreNeverClicksButNeedAudio) {
    // 0.4 s with 0.4 s of loud audio: written and transcribed.
    voice->toggleHandsFree(key);
    EXPECT_EQ(voice->session()->phase, Phase::locked);
    play(tone(0.4));
    voice->toggleHandsFree(key);
    spin();
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(host.calls.size(), 1u);
    // The first take is still with the host, and a new one cannot start until it is cancelled.
    voice->cancel();
    spin();

    // 0.6 s on the clock but only 0.2 s of audio arrived.
    voice->toggleHandsFree(key);
    // Feeding the script directly leaves the clock alone, so the recorded audio and the elapsed
    // time can differ.
    script->feed(tone(0.2));
    clock->advance(0.6);
    voice->toggleHandsFree(key);
    spin();
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    // The amount of audio decides, not the time on the clock: 0.6 s passed, but 0.2 s of sound is
    // too little to send.
    EXPECT_EQ(voice->hint()->text, "Nothing was recorded. Try again.");
    EXPECT_TRUE(voice->hint()->isError);
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(VoiceNoteControllerTest, CancelDuringTranscriptionDropsTheLateReply) {
    hold(tone(1.5));
    ASSERT_EQ(host.calls.size(), 1u);
    const QString path = host.calls[0].path;
    voice->cancel();
    // The session ends at once, without waiting for the host. The file is checked only after the
    // late reply, because until then the host may still be reading it.
    EXPECT_FALSE(voice->session());
    answer(QJsonObject{{"ok", true}, {"transcript", "too late"}});
    EXPECT_TRUE(delivered.empty());
    EXPECT_FALSE(voice->hint());
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // A reset (logout) while the host works ends the same way, and a new take in the
    // meantime is not disturbed by the old reply.
    hold(tone(1.5));
    ASSERT_EQ(host.calls.size(), 2u);
    voice->reset();
    voice->press(key);
    // The old reply arrives while a new take is being held. It must be matched to its own take, or
    // it would end the new one.
    host.calls[1].done(CallResult::success(QJsonObject{{"ok", true}, {"transcript", "old"}}));
    spin();
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    EXPECT_TRUE(delivered.empty());
    // The old take's file is still removed, although the session now belongs to another take.
    EXPECT_FALSE(QFile::exists(host.calls[1].path));
}

TEST_F(VoiceNoteControllerTest, ChatChangesCancelRecordingButNotTranscription) {
    voice->press(key);
    play(tone(1.0));
    // Being told of the chat the take already belongs to is not a change.
    voice->chatChanged(key);
    EXPECT_TRUE(voice->session());
    voice->chatChanged(other);
    EXPECT_FALSE(voice->session());

    voice->toggleHandsFree(key);
    play(tone(1.0));
    // Having no chat open cancels too, and a locked take gets no exception.
    voice->chatChanged(std::nullopt);
    EXPECT_FALSE(voice->session());

    hold(tone(1.0));
    // Once the audio is with the host, leaving the chat no longer matters. The note keeps the chat
    // it was recorded for.
    voice->chatChanged(other);
    ASSERT_TRUE(voice->session());
    // Another chat's button does nothing while this take is with the host.
    voice->press(other);
    voice->toggleHandsFree(other);
    EXPECT_EQ(voice->session()->key, key);
    // Three starts belong to this chat's three takes. The two attempts from the other chat did not
    // open the microphone.
    EXPECT_EQ(script->starts, 3);
    answer(QJsonObject{{"ok", true}, {"transcript", "for the first chat"}});
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].key, key);
}

TEST_F(VoiceNoteControllerTest, KeysWhileRecording) {
    // With no take running, Escape is left to the rest of the application.
    EXPECT_FALSE(voice->handleKey(Qt::Key_Escape));
    voice->press(key);
    play(tone(1.0));
    // Return finishes only a locked take. In a held take the finger decides, so the key is not
    // consumed.
    EXPECT_FALSE(voice->handleKey(Qt::Key_Return));
    EXPECT_FALSE(voice->handleKey(Qt::Key_A));
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    // Escape, as the application delivers it, is swallowed and cancels.
    QObject target;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The event goes to an object unrelated to the controller, so this works only if the
    // controller watches keys for the whole application.
    QCoreApplication::sendEvent(&target, &escape);
    EXPECT_FALSE(voice->session());

    voice->toggleHandsFree(key);
    play(tone(1.0));
    // The keypad key has its own code and carries a modifier, and it must finish a locked take all
    // the same.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::sendEvent(&target, &enter);
    spin();
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(host.calls.size(), 1u);
    // No key is watched once the take stopped recording.
    QKeyEvent late(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &late);
    EXPECT_TRUE(voice->session());
}

// Counts the mouse releases that reach it.
class Target : public QObject {
public:
    // Counting here shows that the controller lets mouse releases through. A swallowed event would
    // never reach this method.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease)
            ++releases;
        return QObject::event(e);
    }
    int releases = 0;
};

TEST_F(VoiceNoteControllerTest, AMouseReleaseAnywhereEndsAHeldTake) {
    Target elsewhere;
    voice->press(key);
    play(tone(1.0));
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
    // Only the left button holds a take, so lifting another one is ignored.
    QCoreApplication::sendEvent(&elsewhere, &right);
    spin();
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    QMouseEvent left(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
    // The event itself goes on to its target; the release follows after it.
    QCoreApplication::sendEvent(&elsewhere, &left);
    EXPECT_EQ(elsewhere.releases, 2);
    // The take is still held at this point, because the release is queued. It takes effect in the
    // spin() that follows.
    EXPECT_EQ(voice->session()->phase, Phase::holding);
    spin();
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);

    // A locked take is not ended by lifting the mouse.
    voice->cancel();
    voice->toggleHandsFree(key);
    play(tone(1.0));
    // The same event as before. Now the take is locked, so only the phase after spin() matters.
    QCoreApplication::sendEvent(&elsewhere, &left);
    spin();
    EXPECT_EQ(voice->session()->phase, Phase::locked);
}

TEST_F(VoiceNoteControllerTest, PermissionAndLoginHints) {
    microphone->access = MicrophoneAccess::notAsked;
    voice->setAvailable(false);
    voice->press(key);
    EXPECT_EQ(voice->hint()->text, "Log in to Tevra on this computer to send voice messages.");
    EXPECT_TRUE(voice->hint()->isError);
    // Login is checked before permission, so a user who cannot send anyway is not asked for the
    // microphone.
    EXPECT_EQ(microphone->requests, 0);

    voice->setAvailable(true);
    voice->press(key);
    EXPECT_EQ(microphone->requests, 1);
    // Asking does not start a take, and neither does the later grant. The hint asks for a fresh
    // press instead.
    EXPECT_FALSE(voice->session());
    EXPECT_EQ(script->starts, 0);
    microphone->answer(true);
    EXPECT_EQ(voice->hint()->text,
              "The microphone is allowed. Hold to record, let go to stop. Slide up to lock.");
    EXPECT_FALSE(voice->hint()->isError);
    EXPECT_FALSE(voice->hint()->opensMicrophoneSettings);

    microphone->access = MicrophoneAccess::notAsked;
    voice->press(key);
    microphone->answer(false);
    const QString denied = "Tevra finds no microphone. Connect one or pick the input in the sound settings.";
    EXPECT_EQ(voice->hint()->text, denied);
    // Only this hint offers the way to the sound settings, since that is where the user can act on
    // it.
    EXPECT_TRUE(voice->hint()->opensMicrophoneSettings);
    // Denied from then on, without asking again.
    voice->dismissHint();
    voice->press(key);
    EXPECT_EQ(voice->hint()->text, denied);
    // Two requests for the two presses made while access was not yet asked for. The press after
    // the denial added none.
    EXPECT_EQ(microphone->requests, 2);

    std::optional<MicrophoneAccess> seen;
    microphone->access = MicrophoneAccess::notAsked;
    // Asking directly, without a press, reports the outcome through the callback.
    voice->requestMicrophone([&](MicrophoneAccess a) { seen = a; });
    microphone->answer(false);
    EXPECT_EQ(seen, MicrophoneAccess::denied);
}

TEST_F(VoiceNoteControllerTest, ACaptureThatCannotStartLeavesNoSession) {
    // The capture will fail on start with this error, and its text ends up in the hint after a
    // fixed prefix.
    script->startError = AppError{"VoiceCaptureError", 0, {}, "No microphone is connected."};
    voice->press(key);
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "The microphone could not start: No microphone is connected.");
    EXPECT_TRUE(voice->hint()->isError);
    // No timer of the failed take may be left running. The hint's own timer is due after 10 s and
    // lies outside this window.
    EXPECT_EQ(clock->pendingWithin(1), 0);
}

TEST_F(VoiceNoteControllerTest, HintsReplaceEachOtherAndTheirTimers) {
    hold(tone(0.1));
    clock->advance(4);
    // Making voice unavailable is a simple way to get an error hint for another chat while the
    // first tip still has 1 s to go.
    voice->setAvailable(false);
    voice->press(other);
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->key, other);
    // The first tip's timer would have fired at 5 s; the new hint stays its own 10 s.
    clock->advance(9.9);
    EXPECT_TRUE(voice->hint());
    voice->dismissHint();
    EXPECT_FALSE(voice->hint());
    // Dismissing a hint must also cancel its timer, or it could later remove a hint that came
    // after it.
    EXPECT_EQ(clock->pendingWithin(100), 0);

    // Starting a take clears this chat's hint but not another chat's.
    voice->press(other);
    voice->setAvailable(true);
    voice->press(key);
    EXPECT_TRUE(voice->hint());
    voice->cancel();
    // Now the take starts in the chat that owns the hint, so the hint goes.
    voice->press(other);
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceNoteControllerTest, TranscriptionOutcomes) {
    struct Case {
        const char* name;
        std::optional<CallResult> result; // none: no host attached
        QString hint;
        bool isError;
        QString log;
    };
    const QString forged = "bad\n2024-01-01T00:00:00Z Logged out";
    // A code from the host is logged only if it is plain: "quota_exceeded" passes, while a capital
    // letter or a line break turns it into "unknown". A failure without a code is logged as
    // "failed". The text "true" is not the boolean, so it counts as failure, and a reply that is
    // not an object is taken as a host that cannot transcribe. A reply with no words is no error,
    // so its hint is only a tip.
    const Case cases[] = {
        {"host failure",
         CallResult::success(
             QJsonObject{{"ok", false}, {"error", "quota_exceeded"}, {"message", "Out of minutes."}}),
         "Out of minutes.", true, "Voice note: 1500 ms, not transcribed (quota_exceeded)"},
        {"forged code", CallResult::success(QJsonObject{{"ok", false}, {"error", forged}, {"message", ""}}),
         "", true, "Voice note: 1500 ms, not transcribed (unknown)"},
        {"upper-case code", CallResult::success(QJsonObject{{"ok", false}, {"error", "Quota"}}),
         "Could not transcribe the voice message. Try again.", true,
         "Voice note: 1500 ms, not transcribed (unknown)"},
        {"bare failure", CallResult::success(QJsonObject{{"ok", "true"}}),
         "Could not transcribe the voice message. Try again.", true,
         "Voice note: 1500 ms, not transcribed (failed)"},
        {"not an object", CallResult::success(QJsonArray{1}),
         "Tevra's services on this computer can't transcribe voice messages. Update Tevra.", true,
         "Voice note: 1500 ms, not transcribed (unsupported)"},
        {"call failed", CallResult::failure(HostLinkError::timeout().toAppError()),
         "Could not transcribe the voice message: The request timed out. Check the connection and try again.",
         true, "Voice note: 1500 ms, not transcribed (failed)"},
        {"no words", CallResult::success(QJsonObject{{"ok", true}, {"transcript", " \n "}}),
         "Heard you, but got no words — speak a bit louder or closer.", false,
         "Voice note: 1500 ms, no words"},
        {"no host", std::nullopt, "Tevra's services are still starting. Try again in a moment.", true,
         "Voice note: 1500 ms, not transcribed (unavailable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        // Each case expects its own call at index 0.
        host.calls.clear();
        // The host is not attached again afterwards, so this case has to stay last in the table.
        if (!c.result)
            voice->attach(nullptr);
        hold(tone(1.5));
        QString path;
        if (c.result) {
            ASSERT_EQ(host.calls.size(), 1u);
            path = host.calls[0].path;
            host.calls[0].done(*c.result);
            spin();
        }
        EXPECT_FALSE(voice->session());
        ASSERT_TRUE(voice->hint());
        EXPECT_EQ(voice->hint()->text, c.hint);
        EXPECT_EQ(voice->hint()->isError, c.isError);
        EXPECT_FALSE(voice->hint()->opensMicrophoneSettings);
        EXPECT_EQ(logs, QStringList{c.log});
        // A take that produced no note must not leave its recording behind, whatever the reason.
        EXPECT_TRUE(recordings().isEmpty());
        EXPECT_TRUE(delivered.empty());
    }
}

TEST_F(VoiceNoteControllerTest, ADoubleAnswerCountsOnce) {
    hold(tone(1.0));
    // Copied out of the record so that it can be called twice, as a host that answers twice would
    // do.
    auto done = host.calls[0].done;
    done(CallResult::success(QJsonObject{{"ok", true}, {"transcript", "once"}}));
    done(CallResult::success(QJsonObject{{"ok", true}, {"transcript", "twice"}}));
    // Both answers are in before any queued work runs, so the second cannot rely on the session
    // having ended already.
    spin();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].words, "once");
}

TEST_F(VoiceNoteControllerTest, AnInterruptionFinishesTheTake) {
    voice->press(key);
    play(tone(1.0));
    ASSERT_TRUE(script->onInterrupted);
    // With audio recorded, losing the input ends the take as a release would: the second already
    // captured is sent, not thrown away.
    script->onInterrupted();
    spin();
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    EXPECT_EQ(host.calls.size(), 1u);
    EXPECT_FALSE(script->running);
}

TEST_F(VoiceNoteControllerTest, ARecordingThatCannotBeWrittenSaysSo) {
    // A plain file stands where a folder is needed, so the store cannot create its directory below
    // it. This fails for every user, whereas removing write permission would not stop root.
    QFile blocker(root.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Builds a new store and controller on that path, replacing the ones made in set-up.
    build(root.filePath("file/voice-notes"));
    hold(tone(1.0));
    EXPECT_FALSE(voice->session());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "The recording could not be saved on this computer.");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(VoiceNoteControllerTest, AutomaticLanguageSendsTheHeardLanguageForShortTakes) {
    settings->setChoice("auto");
    hold(tone(1.0));
    // Nothing has been heard yet, so the request has no "shortTakeLanguage" at all, not even an
    // empty one.
    EXPECT_EQ(host.calls[0].options, (QJsonObject{{"language", "multi"}, {"durationMs", 1000}}));
    // Five words are enough to learn from, and the reported "de" fits the text, so German becomes
    // the heard language.
    answer(QJsonObject{{"ok", true}, {"transcript", "das ist ein kleiner Test"}, {"language", "de"}});
    EXPECT_EQ(settings->heard(), "de");
    hold(tone(1.0));
    // The language stays "multi", so the host may still detect another one. The heard language is
    // sent beside it.
    EXPECT_EQ(host.calls[1].options,
              (QJsonObject{{"language", "multi"}, {"durationMs", 1000}, {"shortTakeLanguage", "de"}}));
}

} // namespace
