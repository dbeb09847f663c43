#pragma once

// The real voice controller on scripted parts, for the model and view tests: a capture the
// test feeds, a permission the test sets, a clock that moves when told, a host whose
// transcriptions wait for the test's answer, and a store in a throw-away folder. The system
// speaks English.

#include "VoiceFakes.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tevra::test {

class ScriptedVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        defaults =
            std::make_unique<QSettings>(root.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        build(root.filePath(QStringLiteral("voice-notes")));
    }

    // A new controller with its store in `folder`; the choices in the preferences stay.
    virtual void build(const QString& folder) {
        voice.reset();
        store = std::make_unique<VoiceNoteStore>(folder);
        settings = std::make_unique<VoiceLanguageSettings>(defaults.get(), [] {
            return std::pair<std::optional<QString>, std::optional<QString>>{QStringLiteral("en"),
                                                                             std::nullopt};
        });
        auto factory = [s = script] { return std::make_unique<ScriptedCapture>(s); };
        voice = std::make_unique<VoiceNoteController>(*store, *settings, nullptr, factory, microphone, clock);
        voice->setAvailable(true);
        voice->attach(&host);
    }

    static void spin() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void play(const std::vector<int16_t>& samples) { playInBlocks(*script, *clock, samples); }

    QTemporaryDir root;
    std::unique_ptr<QSettings> defaults;
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<VoiceNoteStore> store;
    std::unique_ptr<VoiceLanguageSettings> settings;
    PendingTranscriber host;
    std::unique_ptr<VoiceNoteController> voice;
    ChatKey key{QStringLiteral("/work/app"), QStringLiteral("claude-1")};
    ChatKey other{QStringLiteral("/work/app"), QStringLiteral("codex-2")};
};

} // namespace tevra::test
