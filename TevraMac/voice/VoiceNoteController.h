#pragma once

#include "ChatKey.h"
#include "ChatScheduling.h"
#include "MicrophoneAccess.h"
#include "RuntimeControlling.h"
#include "VoiceNote.h"
#include "VoiceSampleBuffer.h"
#include "VoiceTranscribing.h"
#include "VoiceTranscription.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tevra {

class MicrophoneAuthorizing;
class VoiceCapturing;
class VoiceLanguageSettings;
class VoiceMeter;
class VoiceNotePlayer;
class VoiceNoteStore;

// The recording state machine behind the composer's microphone button: one take at a time
// for one chat, held or locked hands-free, checked for length and silence, written as a
// WAV note into the store and handed to the host for its words. It also owns the hint
// line under the composer. Main thread only; the audio thread only fills the buffer.
class VoiceNoteController : public QObject {
    Q_OBJECT

public:
    enum class Phase { holding, locked, transcribing };

    // The take in progress.
    struct Session {
        QUuid id;
        ChatKey key;
        Phase phase = Phase::holding;
        // How far the slide-up toward the lock has gone, 0 ... 1.
        double lockProgress = 0;
        // The pointer is where a release throws the take away.
        bool outside = false;

        friend bool operator==(const Session&, const Session&) = default;
    };

    // The hint line of one chat's composer.
    struct Hint {
        ChatKey key;
        QString text;
        bool isError = false;
        bool opensMicrophoneSettings = false;

        friend bool operator==(const Hint&, const Hint&) = default;
    };

    using CaptureFactory = std::function<std::unique_ptr<VoiceCapturing>()>;

    static constexpr double kMaxSeconds = 90;
    static constexpr double kTickSeconds = 0.05;

    // Absent parts get their live forms: a new player, a new MicrophoneCapture per take,
    // the system microphone and timers on the main thread.
    VoiceNoteController(VoiceNoteStore& store, VoiceLanguageSettings& settings,
                        VoiceNotePlayer* player = nullptr, CaptureFactory capture = {},
                        std::shared_ptr<MicrophoneAuthorizing> microphone = nullptr,
                        std::shared_ptr<ChatScheduling> scheduler = nullptr, QObject* parent = nullptr);
    ~VoiceNoteController() override;

    // Published state.
    const std::optional<Session>& session() const { return session_; }
    const std::optional<Hint>& hint() const { return hint_; }
    bool available() const { return available_; }
    // True while the account is logged in.
    void setAvailable(bool available);
    QSizeF composerSize() const { return composerSize_; }
    // The composer bar's size in its own coordinates (origin top-left, y down).
    void setComposerSize(const QSizeF& size) { composerSize_ = size; }

    VoiceMeter* meter() const { return meter_; }
    VoiceNoteStore& store() const { return store_; }
    VoiceLanguageSettings& settings() const { return settings_; }
    VoiceNotePlayer* player() const { return player_; }
    MicrophoneAuthorizing& microphone() const { return *microphone_; }

    // The host that hears the takes, or none (a finished take then gets the "still starting"
    // hint). Not owned: the host detaches itself before it goes.
    void attach(VoiceTranscribing* host) { host_ = host; }

    // The microphone button.
    void press(const ChatKey& key);
    // up = start.y - location.y, sideways = location.x - start.x, in the composer's space.
    void drag(double up, double sideways, bool outside);
    bool isOutside(const QPointF& start, const QPointF& location) const;
    void release();
    // The button's accessibility action: start a locked take, or finish the running one.
    void toggleHandsFree(const ChatKey& key);
    // Ends the take: checks, WAV file, transcription.
    void finish();
    // Ends the take and drops its audio (also a transcribing one, whose words are dropped).
    void cancel();
    void dismissHint();
    // Asks for microphone access; `done` gets the state read after the answer.
    void requestMicrophone(std::function<void(MicrophoneAccess)> done);

    // The application.
    void chatChanged(const std::optional<ChatKey>& key);
    // After logout: cancel, clear the hint, stop playback.
    void reset();

    // A key press while a take runs (Qt key code); true when it was used. The controller
    // watches the application's key presses itself while recording.
    bool handleKey(int key);

signals:
    void sessionChanged();
    void hintChanged();
    void availableChanged(bool available);
    // A take was heard: its words and the note go to the chat.
    void noteReady(const ChatKey& key, const QString& words, const VoiceNote& note);
    // One line for the diagnostics log.
    void logLine(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(const ChatKey& key, bool locked);
    void showHint(const ChatKey& key, const QString& text, bool isError, bool opensSettings);
    void setSession(std::optional<Session> session);
    void setHint(std::optional<Hint> hint);
    void stopCapture();
    void installMonitors();
    void removeMonitors();
    void tick();
    void scheduleTick();
    void inputChanged();
    double secondsSinceStart() const;
    void transcribeNote(const QUuid& id, const ChatKey& key, const VoiceNote& note, const QString& path,
                        const QJsonObject& options);
    void settle(const QUuid& id, const ChatKey& key, const VoiceNote& note,
                const VoiceTranscription& outcome);

    std::optional<Session> session_;
    std::optional<Hint> hint_;
    QSizeF composerSize_;
    bool available_ = false;
    VoiceMeter* meter_;
    VoiceNoteStore& store_;
    VoiceLanguageSettings& settings_;
    VoiceNotePlayer* player_;
    VoiceTranscribing* host_ = nullptr;
    CaptureFactory makeCapture_;
    std::shared_ptr<MicrophoneAuthorizing> microphone_;
    std::shared_ptr<ChatScheduling> scheduler_;
    VoiceSampleBuffer buffer_;
    std::unique_ptr<VoiceCapturing> capture_;
    std::optional<QDateTime> startedAt_;
    std::shared_ptr<ChatScheduledWork> tickWork_;
    std::shared_ptr<ChatScheduledWork> hintWork_;
    bool monitoring_ = false;
    bool pressedLocked_ = false;
};

} // namespace tevra
