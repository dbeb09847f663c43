#pragma once

// Stand-ins for the controller's seams: a clock that moves only when told, a capture whose
// audio the test feeds, a microphone permission the test sets and a host whose
// transcriptions wait for the test's answer.

#include "ChatScheduling.h"
#include "ManualScheduler.h"
#include "MicrophoneAuthorizing.h"
#include "VoiceCapturing.h"
#include "VoiceNoteController.h"
#include "VoiceTranscribing.h"
#include "VoiceWav.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tevra::test {

// What the scripted captures of one test saw; shared with the factory.
struct CaptureScript {
    std::optional<AppError> startError;
    int starts = 0;
    int stops = 0;
    bool running = false;
    VoiceCapturing::AudioHandler onAudio;
    VoiceCapturing::InterruptHandler onInterrupted;

    void feed(const std::vector<int16_t>& samples) {
        if (running && onAudio)
            onAudio(std::span<const int16_t>(samples.data(), samples.size()));
    }
};

class ScriptedCapture : public VoiceCapturing {
public:
    explicit ScriptedCapture(std::shared_ptr<CaptureScript> script) : script_(std::move(script)) {}
    ~ScriptedCapture() override { stop(); }
    std::optional<AppError> start(AudioHandler onAudio, InterruptHandler onInterrupted) override {
        ++script_->starts;
        if (script_->startError)
            return script_->startError;
        script_->running = true;
        started_ = true;
        script_->onAudio = std::move(onAudio);
        script_->onInterrupted = std::move(onInterrupted);
        return std::nullopt;
    }
    void stop() override {
        if (!started_)
            return;
        started_ = false;
        ++script_->stops;
        script_->running = false;
        script_->onAudio = nullptr;
    }

private:
    std::shared_ptr<CaptureScript> script_;
    bool started_ = false;
};

class FakeMicrophone : public MicrophoneAuthorizing {
public:
    MicrophoneAccess status() const override { return access; }
    void request(std::function<void(bool)> done) override {
        ++requests;
        pending.push_back(std::move(done));
    }
    // The user answers the prompt.
    void answer(bool granted) {
        access = granted ? MicrophoneAccess::allowed : MicrophoneAccess::denied;
        auto list = std::move(pending);
        pending.clear();
        for (auto& done : list)
            done(granted);
    }

    MicrophoneAccess access = MicrophoneAccess::allowed;
    int requests = 0;
    std::vector<std::function<void(bool)>> pending;
};

// Keeps every transcribe call; the test answers through its `done`.
class PendingTranscriber : public VoiceTranscribing {
public:
    struct Call {
        QString path;
        QJsonObject options;
        CallCompletion done;
    };
    void transcribeRecording(const QString& path, const QJsonObject& options, CallCompletion done) override {
        calls.push_back({path, options, std::move(done)});
    }
    std::vector<Call> calls;
};

// A take the controller handed on to the chat.
struct DeliveredNote {
    ChatKey key;
    QString words;
    VoiceNote note;
};

// Keeps what the controller hands on: the heard takes and its log lines.
inline void keepOutput(VoiceNoteController& voice, std::vector<DeliveredNote>& delivered, QStringList& logs) {
    QObject::connect(&voice, &VoiceNoteController::noteReady,
                     [&delivered](const ChatKey& k, const QString& words, const VoiceNote& note) {
                         delivered.push_back({k, words, note});
                     });
    QObject::connect(&voice, &VoiceNoteController::logLine,
                     [&logs](const QString& line) { logs.append(line); });
}

// A sine tone of `seconds` at 16 kHz with the given peak.
inline std::vector<int16_t> tone(double seconds, double hz = 440, int peak = 12000) {
    const size_t n = size_t(std::llround(seconds * VoiceWav::kSampleRate));
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(
            std::lround(peak * std::sin(2 * std::numbers::pi * hz * double(i) / VoiceWav::kSampleRate)));
    return out;
}

// Feeds `samples` to the running capture in 50 ms blocks, one tick of the clock per block.
inline void playInBlocks(CaptureScript& script, ManualScheduler& clock, const std::vector<int16_t>& samples) {
    const size_t block = 800;
    for (size_t at = 0; at < samples.size(); at += block) {
        const size_t end = std::min(samples.size(), at + block);
        script.feed(std::vector<int16_t>(samples.begin() + std::ptrdiff_t(at),
                                         samples.begin() + std::ptrdiff_t(end)));
        clock.advance(0.05);
    }
}

} // namespace tevra::test
