// The real controller hands its recordings to the stand-in host through a real supervisor
// over the real host link; the host answers from the file it was sent.
#include "VoiceFakes.h"
#include "VoiceHost.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;
using Phase = VoiceNoteController::Phase;

namespace {

// Records tones through the controller, lets a separately running host answer them, and judges the
// result by delivered notes, log lines, the hint and the files left in the store. Two kinds of
// time meet here: the recording runs on a manual clock inside record(), while the host answers in
// real time, so a test records first and then polls with settled() or waitUntil. The host must
// start before the rest is built, because the store's folder comes from the host's profile. Host
// behaviour is scripted by commands sent before the recording they affect.
class VoiceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.start();
        defaults = std::make_unique<QSettings>(host.place.root.filePath("prefs.ini"), QSettings::IniFormat);
        store = std::make_unique<VoiceNoteStore>(host.place.profile.storageURL + "/voice-notes");
        settings = std::make_unique<VoiceLanguageSettings>(defaults.get());
        // The lambda copies the shared pointer to the script, so each capture the controller
        // creates plays from the same script that record() feeds.
        voice = std::make_unique<VoiceNoteController>(
            *store, *settings, nullptr, [s = script] { return std::make_unique<ScriptedCapture>(s); },
            microphone, clock);
        voice->setAvailable(true);
        voice->attach(&host);
        keepOutput(*voice, delivered, logs);
    }

    // Members are destroyed in reverse order, which would take delivered and logs before voice.
    // Resetting voice here ends the controller while all that it was given still exists.
    void TearDown() override { voice.reset(); }

    void record(const std::vector<int16_t>& samples) {
        voice->press(key);
        playInBlocks(*script, *clock, samples);
        voice->release();
    }

    // True once the session is gone, which happens on failure as well as on success, so callers
    // still have to check hint, logs or delivered.
    bool settled() {
        return waitUntil([&] { return !voice->session(); }, 15000);
    }

    QStringList recordings() const { return QDir(store->directory()).entryList({"*.wav"}, QDir::Files); }

    VoiceHost host;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<VoiceNoteStore> store;
    std::unique_ptr<VoiceLanguageSettings> settings;
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<VoiceNoteController> voice;
    std::vector<DeliveredNote> delivered;
    QStringList logs;
    ChatKey key{QStringLiteral("/work/app"), QStringLiteral("claude-1")};
};

TEST_F(VoiceEndToEndTest, TheHostTranscribesTheFileThatWasWritten) {
    record(tone(1.5, 440, 12000));
    ASSERT_TRUE(voice->session());
    EXPECT_EQ(voice->session()->phase, Phase::transcribing);
    ASSERT_TRUE(settled());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].key, key);
    // Both numbers can only come from the audio: 1.5 s of tone gives 1500 ms, and 12000 is the
    // amplitude passed to tone().
    EXPECT_EQ(delivered[0].words, "voice note of 1500 ms loudest 12000");
    // The seven words are those of the host's answer, with "1500" and "12000" counted as words.
    EXPECT_EQ(logs, QStringList{"Voice note: 1500 ms, 7 word(s)"});
    const QString path = store->url(delivered[0].note).value_or(QString());
    EXPECT_TRUE(QFile::exists(path));
    const QJsonArray received = host.received();
    ASSERT_EQ(received.size(), 1);
    const QJsonObject request = received[0].toObject();
    EXPECT_EQ(request.value("path").toString(), path);
    EXPECT_EQ(request.value("options").toObject(), (QJsonObject{{"language", "en"}, {"durationMs", 1500}}));
    EXPECT_EQ(request.value("durationMs").toInt(), 1500);
}

TEST_F(VoiceEndToEndTest, HostFailuresBecomeHintsAndSafeLogLines) {
    // The error code carries a line break and text shaped like a log line. The message reaches the
    // user unchanged, while the log replaces the code with "unknown" and stays one line.
    host.command("standin.voice.script",
                 {QJsonObject{{"reply", QJsonObject{{"ok", false},
                                                    {"error", "no_minutes\nVoice note: forged"},
                                                    {"message", "Your voice minutes are used up."}}}}});
    record(tone(1.0));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(voice->hint());
    EXPECT_EQ(voice->hint()->text, "Your voice minutes are used up.");
    EXPECT_EQ(logs, QStringList{"Voice note: 1000 ms, not transcribed (unknown)"});
    EXPECT_TRUE(recordings().isEmpty());

    // The log is compared as a whole list, so the first take's line has to go.
    logs.clear();
    // Here the call itself fails, instead of succeeding with a reply whose ok is false. The hint
    // then gains a prefix and the logged code is "failed".
    host.command("standin.voice.script", {QJsonObject{{"error", "The account service is down."}}});
    record(tone(1.0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(voice->hint()->text, "Could not transcribe the voice message: The account service is down.");
    EXPECT_EQ(logs, QStringList{"Voice note: 1000 ms, not transcribed (failed)"});
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_TRUE(delivered.empty());
}

TEST_F(VoiceEndToEndTest, CancellingWhileTheHostWorksDeletesTheRecording) {
    host.command("standin.voice.script", {QJsonObject{{"delayMs", 800}}});
    record(tone(1.0));
    // Waiting for the request makes sure the cancel falls inside the 800 ms delay, after the host
    // has been given the path.
    ASSERT_TRUE(waitUntil([&] { return host.received().size() == 1; }, 10000));
    EXPECT_EQ(recordings().size(), 1);
    voice->cancel();
    // The answer still comes, and changes nothing but the file.
    ASSERT_TRUE(waitUntil([&] { return recordings().isEmpty(); }, 10000));
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_FALSE(voice->hint());
}

TEST_F(VoiceEndToEndTest, AHostThatIsGoneFailsTheTake) {
    // With the supervisor stopped the call cannot reach a host. Only the hint's prefix is checked,
    // since the rest is the link's own error text.
    host.supervisor->stop();
    record(tone(1.0));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(voice->hint());
    EXPECT_TRUE(voice->hint()->text.startsWith("Could not transcribe the voice message: "));
    EXPECT_EQ(logs, QStringList{"Voice note: 1000 ms, not transcribed (failed)"});
    EXPECT_TRUE(recordings().isEmpty());
}

} // namespace
