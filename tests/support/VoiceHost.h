#pragma once

// A real supervisor running the stand-in host, heard by the voice controller the way the
// application model has it heard, and the live controller on it, for the end-to-end tests.

#include "ChatStoreKeyProvider.h"
#include "MemoryNativeSecrets.h"
#include "RuntimeSupervisor.h"
#include "StandInHost.h"
#include "VoiceLanguageSettings.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"
#include "VoiceTranscribing.h"

#include <QJsonArray>
#include <QSettings>

namespace tevra::test {

class VoiceHost : public VoiceTranscribing {
public:
    void start() {
        supervisor = place.supervisor(keys);
        recorder.attach(*supervisor);
        ASSERT_FALSE(supervisor->start());
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("runtime.ready"), 1, 20000));
    }

    ~VoiceHost() override {
        if (supervisor)
            supervisor->stop();
    }

    // The command the application model sends for a take.
    void transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) override {
        if (!supervisor) {
            done(CallResult::failure(AppError{"ChatHubError", 2, {}, "That connection was removed."}));
            return;
        }
        supervisor->call(QStringLiteral("tevra.desktop.account.transcribe"), QJsonArray{path, options}, 150,
                         std::move(done));
    }

    CallResult command(const QString& name, const QJsonArray& args = {}) {
        std::optional<CallResult> result;
        std::mutex m;
        supervisor->call(name, args, 10, [&](CallResult r) {
            std::lock_guard g(m);
            result = std::move(r);
        });
        waitUntil(
            [&] {
                std::lock_guard g(m);
                return result.has_value();
            },
            15000);
        std::lock_guard g(m);
        return result.value_or(CallResult::failure(AppError{"Test", 0, {}, "no completion"}));
    }

    QJsonArray received() {
        const CallResult r = command(QStringLiteral("standin.voice.received"));
        return r.value ? r.value->toArray() : QJsonArray();
    }

    StandInPlace place;
    Recorder recorder;
    std::shared_ptr<MemoryNativeSecrets> secrets = std::make_shared<MemoryNativeSecrets>();
    std::shared_ptr<ChatStoreKeyProvider> keys = std::make_shared<ChatStoreKeyProvider>(secrets);
    std::shared_ptr<RuntimeSupervisor> supervisor;
};

// The controller with the live capture, permission, player and timers, as the application
// builds them, heard by a started stand-in host; its store and languages are in the host's
// scratch folder.
struct LiveVoice {
    LiveVoice() {
        host.start();
        voice.setAvailable(true);
        voice.attach(&host);
    }

    VoiceHost host;
    QSettings defaults{host.place.root.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat};
    VoiceNoteStore store{host.place.profile.storageURL + QStringLiteral("/voice-notes")};
    VoiceLanguageSettings settings{&defaults};
    VoiceNoteController voice{store, settings};
};

} // namespace tevra::test
