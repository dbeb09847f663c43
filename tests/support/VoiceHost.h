#pragma once

// A real supervisor running the stand-in host, and the transcribe hook the application
// model gives the voice controller, for the end-to-end tests.

#include "ChatStoreKeyProvider.h"
#include "MemoryNativeSecrets.h"
#include "RuntimeSupervisor.h"
#include "StandInHost.h"
#include "VoiceNoteController.h"

#include <QJsonArray>

namespace tevra::test {

class VoiceHost {
public:
    void start() {
        supervisor = place.supervisor(keys);
        recorder.attach(*supervisor);
        ASSERT_FALSE(supervisor->start());
        ASSERT_TRUE(recorder.waitFor(QStringLiteral("runtime.ready"), 1, 20000));
    }

    ~VoiceHost() {
        if (supervisor)
            supervisor->stop();
    }

    // What the application model sets as the controller's `transcribe`.
    VoiceNoteController::Transcribe transcribe() {
        std::weak_ptr<RuntimeSupervisor> weak = supervisor;
        return [weak](const QString& path, const QJsonObject& options,
                      VoiceNoteController::TranscribeDone done) {
            auto s = weak.lock();
            if (!s) {
                done(CallResult::failure(AppError{"ChatHubError", 2, {}, "That connection was removed."}));
                return;
            }
            s->call(QStringLiteral("tevra.desktop.account.transcribe"), QJsonArray{path, options}, 150,
                    std::move(done));
        };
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

} // namespace tevra::test
