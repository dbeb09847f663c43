#pragma once

// The real voice controller for view tests: a capture the test feeds, a permission the
// test sets, a clock that moves when told, and a store in a throw-away folder.

#include "LayoutCheck.h"
#include "VoiceFakes.h"
#include "VoiceLanguageSettings.h"
#include "VoiceMeter.h"
#include "VoiceNoteController.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tevra::test {

class VoiceViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        defaults = std::make_unique<QSettings>(root.filePath("prefs.ini"), QSettings::IniFormat);
        store = std::make_unique<VoiceNoteStore>(root.filePath("voice-notes"));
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
            QApplication::processEvents();
    }

    void play(const std::vector<int16_t>& samples) { playInBlocks(*script, *clock, samples); }

    static QString grabDir() {
        QDir().mkpath(QStringLiteral(TEVRA_GRAB_DIR));
        return QStringLiteral(TEVRA_GRAB_DIR);
    }

    // Layout faults a user would notice, one a line.
    static std::string faults(QWidget* w) {
        QApplication::processEvents();
        return layoutFaults(w).join(QLatin1Char('\n')).toStdString();
    }

    // Saves the widget's picture for a person to look at.
    static QImage save(QWidget* w, const QString& name) {
        const QImage image = w->grab().toImage();
        image.save(grabDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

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
