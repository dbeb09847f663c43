// Real sound through the session's sound server: a tone written into the pipe behind the
// default input is captured by MicrophoneCapture, written as WAV, played back by the
// VoiceNotePlayer into the null output and heard again on that output's monitor.
#include "MicrophoneCapture.h"
#include "PipeFeeder.h"
#include "SystemMicrophone.h"
#include "VoiceFakes.h"
#include "VoiceHost.h"
#include "VoiceLanguageSettings.h"
#include "VoiceMeter.h"
#include "VoiceNoteController.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"
#include "VoiceSampleBuffer.h"
#include "VoiceWav.h"

#include "AtomicFile.h"
#include "TestSupport.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace tevra;
using namespace tevra::test;

namespace {

// Needs the pipe source behind the default input, the null output with its monitor `s.monitor`,
// and the tools pactl, parec and soxi. A tone goes from PipeFeeder through `fifo` to the capture
// or the live controller, and the tests compare what comes out at the other end. The sound runs in
// real time, so they poll with waitUntil() and allow tolerances; a waitUntil() whose condition
// stays false is a pause of fixed length.
class VoiceAudioTest : public MicrophoneTest {
protected:
    // The first entry is the program and the rest its arguments, with no shell between, so the
    // list must not be empty. A timeout, a crash and a non-zero exit code all give false.
    static bool run(const QStringList& command, int timeoutMs = 5000) {
        QProcess p;
        p.start(command.first(), command.mid(1));
        return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Frequency from zero crossings, over the samples above a tenth of `peak`.
    static double frequency(const std::vector<int16_t>& s) {
        // A tone crosses zero twice in each period, so half the crossings divided by the seconds
        // gives the frequency: 1320 crossings in 24000 samples at 16000 a second are 660 periods
        // in 1.5 seconds, 440 Hz. All samples count, silence included. An empty vector would
        // divide zero by zero, so the caller checks the size first.
        int crossings = 0;
        for (size_t i = 1; i < s.size(); ++i)
            crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
        return crossings / 2.0 / (double(s.size()) / VoiceWav::kSampleRate);
    }
};

TEST_F(VoiceAudioTest, ACapturedToneIsWrittenAndPlayedBack) {
    VoiceSampleBuffer buffer;
    MicrophoneCapture capture;
    // Atomic because the block callback sets it from another thread, which is just what the test
    // expects to see.
    std::atomic_bool offMain{false};
    bool interrupted = false;
    const auto failure = capture.start(
        [&](std::span<const int16_t> block) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offMain = true;
            buffer.append(block);
        },
        [&] { interrupted = true; });
    ASSERT_FALSE(failure) << failure->description.toStdString();
    // The pipe already delivers 16 kHz mono, so nothing has to be converted.
    EXPECT_FALSE(capture.converting());
    // 3000 peak: RMS -23.8 dBFS, which the meter reads as 0.69.
    const auto sent = tone(1.5, 440, 3000);
    double level = 0;
    {
        PipeFeeder feeder(fifo, sent);
        ASSERT_TRUE(feeder.opened());
        // One second of the 1.5-second tone: the level is read while the tone still sounds, before
        // the silence after it can pull the level down.
        waitUntil([&] { return buffer.count() > 16000; }, 5000);
        level = buffer.latest();
        waitUntil([&] { return feeder.done(); }, 5000);
        // A finished feeder has written its samples, but the capture may not have delivered them
        // all yet. The result is not checked, because the size check below allows a tenth to be
        // missing: 21600 of 24000 samples are enough.
        waitUntil([&] { return buffer.count() >= sent.size(); }, 2000);
    }
    capture.stop();
    // A second stop must do no harm, and a stop that was asked for must not be reported as an
    // interruption.
    capture.stop();
    EXPECT_FALSE(interrupted);
    EXPECT_TRUE(offMain);
    EXPECT_NEAR(level, 0.69, 0.03);
    EXPECT_NEAR(buffer.loudest(), 3000, 30);
    const std::vector<int16_t> got = buffer.take();
    ASSERT_GE(got.size(), sent.size() * 9 / 10);
    EXPECT_NEAR(frequency(got), 440, 5);
    const QList<double> peaks = VoiceWav::peaks(got, 40);
    // The first and last of the 40 peaks are left out, since the tone may cover just a part of
    // them. A tone of 3000 still has to reach 0.95, so peaks are measured against the loudest
    // sample of the take and not against full scale.
    for (qsizetype i = 1; i + 1 < peaks.size(); ++i)
        EXPECT_GE(peaks[i], 0.95) << i;

    QTemporaryDir dir;
    const QString path = dir.filePath("take.wav");
    ASSERT_TRUE(AtomicFile::write(path, VoiceWav::encode(got), 0600));
    // sox reads the file as a 16 kHz mono recording of the same length.
    auto soxi = [&](const char* option) {
        // A missing or failing soxi gives a text that matches none of the expected values, so the
        // comparison fails and names the cause.
        QProcess sox;
        sox.start("soxi", {option, path});
        return sox.waitForFinished(5000) && sox.exitCode() == 0 ? sox.readAllStandardOutput().trimmed()
                                                                : QByteArray("no soxi");
    };
    EXPECT_EQ(soxi("-r"), "16000");
    EXPECT_EQ(soxi("-c"), "1");
    EXPECT_EQ(soxi("-s"), QByteArray::number(qulonglong(got.size())));

    // Play it into the null output while listening to that output's monitor.
    QProcess monitor;
    // Raw 16-bit little-endian mono, so the bytes can be copied straight into samples below.
    monitor.start("parec", {"-d", "s.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1"});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    // A started process is not yet a recording one; this leaves it time to attach before the sound
    // begins.
    QThread::msleep(300);
    VoiceNotePlayer player;
    // 16 samples make a millisecond: 24000 samples are 1500 ms.
    VoiceNote note{"n1", "take.wav", qint64(got.size() / 16), {}, 0};
    player.toggle(note, path);
    EXPECT_TRUE(player.isPlaying(note));
    EXPECT_EQ(player.currentId(), "n1");
    ASSERT_TRUE(waitUntil([&] { return player.progress(note) > 0.3; }, 5000));
    // Pausing keeps the position; resuming goes on from there.
    player.toggle(note, path);
    EXPECT_FALSE(player.isPlaying(note));
    const double kept = player.progress(note);
    waitUntil([] { return false; }, 300);
    // Compared exactly: a paused note must not move at all during the pause.
    EXPECT_EQ(player.progress(note), kept);
    player.toggle(note, path);
    EXPECT_TRUE(player.isPlaying(note));
    double highest = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Progress is followed up to the moment the player unloads the note, to show that it
            // does not run past 1.0 near the end.
            highest = std::max(highest, player.progress());
            return !player.currentId();
        },
        8000));
    EXPECT_LE(highest, 1.0);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.progress(note), 0);
    // The last sound may still be on its way to the monitor when the player has finished.
    QThread::msleep(300);
    monitor.terminate();
    monitor.waitForFinished(3000);
    const QByteArray heardBytes = monitor.readAllStandardOutput();
    // An odd byte at the end is dropped: 7 bytes give 3 samples, and 6 bytes are copied.
    std::vector<int16_t> heard(size_t(heardBytes.size() / 2));
    std::memcpy(heard.data(), heardBytes.constData(), heard.size() * 2);
    // Just the loudness is compared, since the recording also holds the silence before, between
    // and after the two parts. The tolerance is a tenth, wider than on the input side.
    EXPECT_NEAR(VoiceWav::loudest(heard), 3000, 300);
}

TEST_F(VoiceAudioTest, PlayerStatesWithRealOutput) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.wav");
    const QString b = dir.filePath("b.wav");
    // Two seconds each, so the first note is still playing when the second replaces it.
    ASSERT_TRUE(AtomicFile::write(a, VoiceWav::encode(tone(2.0)), 0600));
    ASSERT_TRUE(AtomicFile::write(b, VoiceWav::encode(tone(2.0, 880)), 0600));
    VoiceNotePlayer player;
    int changes = 0;
    QObject::connect(&player, &VoiceNotePlayer::changed, [&] { ++changes; });
    const VoiceNote noteA{"a", "a.wav", 2000, {}, 0};
    const VoiceNote noteB{"b", "b.wav", 2000, {}, 0};
    const VoiceNote gone{"g", "g.wav", 2000, {}, 0};
    player.toggle(noteA, a);
    ASSERT_TRUE(waitUntil([&] { return player.progress(noteA) > 0.1; }, 5000));
    player.toggle(noteB, b);
    EXPECT_EQ(player.currentId(), "b");
    EXPECT_EQ(player.progress(noteA), 0);
    EXPECT_FALSE(player.isPlaying(noteA));
    EXPECT_TRUE(player.isPlaying(noteB));
    // The new note starts from its own beginning and does not inherit the position of the first,
    // which was past 0.1.
    EXPECT_LT(player.progress(noteB), 0.1);
    // The replaced sink's last signals change nothing.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(player.isPlaying(noteB));
    // Stopping a note that is not the current one must leave the current one playing.
    player.stop(noteA);
    EXPECT_TRUE(player.isPlaying(noteB));
    player.stop(noteB);
    EXPECT_FALSE(player.currentId());
    // A missing file leaves the player idle, also after something played.
    player.toggle(noteA, a);
    // The first note is given up before the missing file fails, so nothing is current afterwards.
    player.toggle(gone, dir.filePath("g.wav"));
    EXPECT_FALSE(player.currentId());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_GT(changes, 0);
}

TEST_F(VoiceAudioTest, AnInputThatVanishesInterruptsTheTake) {
    QProcess list;
    list.start("pactl", {"list", "short", "modules"});
    ASSERT_TRUE(list.waitForFinished(5000));
    QString module;
    for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n')) {
        // The columns are separated by tabs and the first is the index that unload-module takes.
        // With several pipe sources the last one listed is used.
        if (line.contains("module-pipe-source"))
            module = line.section('\t', 0, 0);
    }
    ASSERT_FALSE(module.isEmpty());
    MicrophoneCapture capture;
    bool interrupted = false;
    ASSERT_FALSE(capture.start([](std::span<const int16_t>) {}, [&] { interrupted = true; }));
    ASSERT_TRUE(run({"pactl", "unload-module", module}));
    // Kept for the end of the test, so that the input is put back before the outcome is judged.
    const bool seen = waitUntil([&] { return interrupted; }, 5000);
    capture.stop();
    // Put the input back for the tests that follow.
    EXPECT_TRUE(run({"pactl", "load-module", "module-pipe-source", "source_name=mic", "file=" + fifo,
                     "format=s16le", "rate=16000", "channels=1"}));
    // The source is new to the server after loading, so it has to be made the default again. The
    // wait below gives Qt time to notice, because the next test opens Qt's default input.
    EXPECT_TRUE(run({"pactl", "set-default-source", "mic"}));
    waitUntil([] { return QMediaDevices::defaultAudioInput().id() == "mic"; }, 5000);
    EXPECT_TRUE(seen);
}

TEST_F(VoiceAudioTest, TheControllerRecordsTheMicrophoneAndTheHostHearsTheFile) {
    // The live capture, permission and timers: only the parts the application passes.
    LiveVoice live;
    VoiceNoteController& voice = live.voice;
    EXPECT_EQ(voice.microphone().status(), MicrophoneAccess::allowed);
    std::optional<QString> words;
    QObject::connect(&voice, &VoiceNoteController::noteReady,
                     [&](const ChatKey&, const QString& w, const VoiceNote&) { words = w; });
    const ChatKey key{"/work/app", "claude-1"};
    voice.press(key);
    ASSERT_TRUE(voice.session()) << (voice.hint() ? voice.hint()->text.toStdString() : "");
    {
        PipeFeeder feeder(fifo, tone(1.2, 300, 9000));
        ASSERT_TRUE(waitUntil([&] { return feeder.done(); }, 5000));
        // The feeder is done when the tone is written, not when it is heard; this waits up to a
        // second for the meter to show it.
        waitUntil([&] { return voice.meter()->level() > 0.5; }, 1000);
        waitUntil([] { return false; }, 200);
    }
    EXPECT_GT(voice.meter()->levels().size(), 10);
    voice.release();
    ASSERT_TRUE(voice.session());
    EXPECT_EQ(voice.session()->phase, VoiceNoteController::Phase::transcribing);
    // The session ends on success and on failure alike. `words` tells them apart, and a failed
    // assertion prints the hint.
    ASSERT_TRUE(waitUntil([&] { return !voice.session(); }, 15000));
    ASSERT_TRUE(words) << (voice.hint() ? voice.hint()->text.toStdString() : "");
    const QJsonArray received = live.host.received();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject request = received[0].toObject();
    EXPECT_EQ(*words, QString("voice note of %1 ms loudest %2")
                          .arg(request.value("durationMs").toInt())
                          .arg(request.value("loudest").toInt()));
    EXPECT_NEAR(request.value("loudest").toInt(), 9000, 100);
    // The tone of 1200 ms plus the time the take was held on after it.
    EXPECT_NEAR(request.value("durationMs").toInt(), 1300, 250);
}

// The input opens but nobody writes into its pipe: no block arrives, and the take ends
// with the silence hint instead of failing without a word.
TEST_F(VoiceAudioTest, AnInputThatDeliversNothingGetsTheSilenceHint) {
    {
        // First the capture alone: an input without data must give neither a block nor an
        // interruption. The scope closes it before the controller opens the same input.
        MicrophoneCapture capture;
        std::atomic<int> blocks{0};
        bool interrupted = false;
        const auto failure =
            capture.start([&](std::span<const int16_t>) { ++blocks; }, [&] { interrupted = true; });
        ASSERT_FALSE(failure) << failure->description.toStdString();
        waitUntil([] { return false; }, 800);
        capture.stop();
        EXPECT_EQ(blocks.load(), 0);
        EXPECT_FALSE(interrupted);
    }
    LiveVoice live;
    VoiceNoteController& voice = live.voice;
    QStringList logs;
    QObject::connect(&voice, &VoiceNoteController::logLine, [&](const QString& line) { logs.append(line); });
    const ChatKey key{"/work/app", "claude-1"};
    voice.press(key);
    ASSERT_TRUE(voice.session()) << (voice.hint() ? voice.hint()->text.toStdString() : "");
    waitUntil([] { return false; }, 1500);
    voice.release();
    // Gone at once on release: an empty take does not enter the transcribing phase.
    EXPECT_FALSE(voice.session());
    ASSERT_TRUE(voice.hint());
    EXPECT_EQ(voice.hint()->key, key);
    EXPECT_EQ(voice.hint()->text.toStdString(),
              "No sound reached the microphone. Check the input in the desktop's sound settings.");
    EXPECT_TRUE(voice.hint()->isError);
    ASSERT_EQ(logs.size(), 1);
    // The take was held for about 1.5 seconds; just the whole second is compared, because the
    // exact time varies from run to run.
    EXPECT_TRUE(logs[0].startsWith("Voice note: no audio arrived in 1.")) << logs[0].toStdString();
    // Leaves a request sent by mistake time to reach the host before the check that there was
    // none.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(live.host.received().isEmpty());
    // The silent take must not leave a file in the store either.
    EXPECT_TRUE(QDir(live.store.directory()).entryList({"*.wav"}, QDir::Files).isEmpty());
}

} // namespace
