/*
 * Runs a voice message from the press of a button to its transcript. A take starts in begin(), is
 * held or locked while a repeating tick feeds the meter, and ends in finish(), which checks the
 * samples, writes the file and asks the host. The answer reaches settle(), which either discards
 * the recording or announces it with its text. The session ties these steps together: its phase
 * decides which input counts, and its id tells a late answer from the current take. The sample
 * buffer is shared with the capture's thread, so capture must stop before samples are taken.
 */
#include "VoiceNoteController.h"

#include "LiveChatScheduler.h"

#include "MicrophoneCapture.h"
#include "SpeechText.h"
#include "SystemMicrophone.h"
#include "VoiceLanguageSettings.h"
#include "VoiceMeter.h"
#include "VoiceNotePlayer.h"
#include "VoiceNoteStore.h"
#include "VoiceWav.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace tevra {

using namespace Qt::StringLiterals;

namespace {

const QString kLoginHint = u"Log in to Tevra on this computer to send voice messages."_s;
const QString kDeniedHint =
    u"Tevra finds no microphone. Connect one or pick the input in the sound settings."_s;
const QString kAllowedHint =
    u"The microphone is allowed. Hold to record, let go to stop. Slide up to lock."_s;
const QString kStartFailed = u"The microphone could not start: "_s;
const QString kGestureTip = u"Hold to record, let go to stop. Slide up to lock."_s;
const QString kNothingRecorded = u"Nothing was recorded. Try again."_s;
const QString kSilence =
    u"No sound reached the microphone. Check the input in the desktop's sound settings."_s;
const QString kNotSaved = u"The recording could not be saved on this computer."_s;
const QString kStarting = u"Tevra's services are still starting. Try again in a moment."_s;
const QString kCallFailed = u"Could not transcribe the voice message: "_s;
const QString kNoWords = u"Heard you, but got no words — speak a bit louder or closer."_s;

// A hold locks after rising 64, provided it stays within 54 to either side of the start.
constexpr double kLockRise = 64;
constexpr double kLockColumn = 54;
// Two different measures in seconds: the first is compared with the clock time since the start,
// the second mainly with the length of the samples that arrived.
constexpr double kShortPress = 0.5;
constexpr double kShortAudio = 0.3;
constexpr int kSilentBelow = 9;

void cancelWork(std::shared_ptr<ChatScheduledWork>& work) {
    if (work)
        work->cancel();
    work.reset();
}

} // namespace

// Each collaborator that is not passed in gets a working default; a player made here is owned by
// this object as its parent.
VoiceNoteController::VoiceNoteController(VoiceNoteStore& store, VoiceLanguageSettings& settings,
                                         VoiceNotePlayer* player, CaptureFactory capture,
                                         std::shared_ptr<MicrophoneAuthorizing> microphone,
                                         std::shared_ptr<ChatScheduling> scheduler, QObject* parent)
    : QObject(parent), meter_(new VoiceMeter(this)), store_(store), settings_(settings),
      player_(player ? player : new VoiceNotePlayer(this)),
      makeCapture_(capture ? std::move(capture)
                           : CaptureFactory([] { return std::make_unique<MicrophoneCapture>(); })),
      microphone_(microphone ? std::move(microphone) : std::make_shared<SystemMicrophone>()),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<LiveChatScheduler>()) {}

VoiceNoteController::~VoiceNoteController() {
    // The audio thread writes into the buffer: it stops before the buffer goes.
    stopCapture();
    cancelWork(hintWork_);
}

// Turning this off does not end a running take; begin() checks it before starting a new one.
void VoiceNoteController::setAvailable(bool available) {
    if (available == available_)
        return;
    available_ = available;
    emit availableChanged(available_);
}

// Equal values emit nothing, so repeated drags that change nothing cause no notification.
void VoiceNoteController::setSession(std::optional<Session> session) {
    if (session == session_)
        return;
    session_ = std::move(session);
    emit sessionChanged();
}

void VoiceNoteController::setHint(std::optional<Hint> hint) {
    if (hint == hint_)
        return;
    hint_ = std::move(hint);
    emit hintChanged();
}

void VoiceNoteController::showHint(const ChatKey& key, const QString& text, bool isError,
                                   bool opensSettings) {
    setHint(Hint{key, text, isError, opensSettings});
    // The previous timer must go, or it would clear the newer hint too early. Showing the same
    // hint again emits nothing but restarts its time: 10 seconds for an error, 5 otherwise.
    cancelWork(hintWork_);
    QPointer<VoiceNoteController> self(this);
    hintWork_ = scheduler_->schedule(isError ? 10.0 : 5.0, [self] {
        if (!self)
            return;
        self->setHint(std::nullopt);
        self->hintWork_.reset();
    });
}

void VoiceNoteController::dismissHint() {
    setHint(std::nullopt);
    cancelWork(hintWork_);
}

void VoiceNoteController::press(const ChatKey& key) {
    if (!session_) {
        begin(key, false);
    } else if (session_->key == key && session_->phase == Phase::locked) {
        // Only marks the press; the matching release ends the take. Without the mark, the release
        // of the very hold that slid up into the lock would end it at once.
        pressedLocked_ = true;
    }
}

void VoiceNoteController::toggleHandsFree(const ChatKey& key) {
    if (!session_) {
        begin(key, true);
    } else if (session_->key == key && session_->phase != Phase::transcribing) {
        finish();
    }
}

// Starts a take, or shows a hint saying why it can't. No session exists until the capture is
// running, so each early return leaves the controller idle.
void VoiceNoteController::begin(const ChatKey& key, bool locked) {
    if (!available_) {
        showHint(key, kLoginHint, true, false);
        return;
    }
    switch (microphone_->status()) {
    case MicrophoneAccess::notAsked: {
        QPointer<VoiceNoteController> self(this);
        // This press only asks. Even when access is granted no recording starts, because the
        // button may be long released by then; the hint invites a new press.
        microphone_->request([self, key](bool granted) {
            if (!self)
                return;
            if (granted)
                self->showHint(key, kAllowedHint, false, false);
            else
                self->showHint(key, kDeniedHint, true, true);
        });
        return;
    }
    case MicrophoneAccess::denied:
        showHint(key, kDeniedHint, true, true);
        return;
    case MicrophoneAccess::allowed:
        break;
    }
    // Cleared before the start, because blocks may arrive from another thread as soon as capture
    // begins. Playback stops too, so that it isn't recorded.
    buffer_.reset();
    meter_->reset();
    player_->stop();
    std::unique_ptr<VoiceCapturing> capture = makeCapture_();
    VoiceSampleBuffer* buffer = &buffer_;
    QPointer<VoiceNoteController> self(this);
    const std::optional<AppError> failure =
        capture->start([buffer](std::span<const int16_t> block) { buffer->append(block); },
                       [self] {
                           if (self)
                               self->inputChanged();
                       });
    // The capture is still a local here, so a failed one is destroyed on return and never becomes
    // a member.
    if (failure) {
        showHint(key, kStartFailed + failure->description, true, false);
        return;
    }
    capture_ = std::move(capture);
    startedAt_ = scheduler_->now();
    if (hint_ && hint_->key == key)
        dismissHint();
    pressedLocked_ = false;
    // The fresh id marks this take; settle() compares it to recognise an answer meant for an
    // earlier one.
    setSession(Session{QUuid::createUuid(), key, locked ? Phase::locked : Phase::holding, 0, false});
    installMonitors();
    scheduleTick();
}

// Clock time since capture began, so 1500 ms gives 1.5; zero when no take is running.
double VoiceNoteController::secondsSinceStart() const {
    if (!startedAt_)
        return 0;
    return double(startedAt_->msecsTo(scheduler_->now())) / 1000.0;
}

void VoiceNoteController::scheduleTick() {
    QPointer<VoiceNoteController> self(this);
    tickWork_ = scheduler_->schedule(kTickSeconds, [self] {
        if (self)
            self->tick();
    });
}

void VoiceNoteController::tick() {
    // The work is one-shot: its handle is dropped here and a new tick is scheduled only while the
    // take is below the limit.
    tickWork_.reset();
    if (!session_ || session_->phase == Phase::transcribing || !startedAt_)
        return;
    const double elapsed = secondsSinceStart();
    meter_->update(elapsed, buffer_.latest());
    if (elapsed < kMaxSeconds) {
        scheduleTick();
        return;
    }
    if (session_->phase == Phase::holding) {
        Session s = *session_;
        s.phase = Phase::locked;
        setSession(s);
    }
    finish();
}

void VoiceNoteController::drag(double up, double sideways, bool outside) {
    if (!session_ || session_->phase != Phase::holding)
        return;
    Session s = *session_;
    // Progress is the rise over 64: 32 gives 0.5, and 64 or more locks. Leaving the column
    // sideways sets it back to 0.
    if (std::abs(sideways) <= kLockColumn) {
        double progress = up / kLockRise;
        // Written as a negation so that NaN, for which each comparison is false, becomes 0 along
        // with downward movement.
        if (!(progress >= 0))
            progress = 0;
        if (progress < 1) {
            s.lockProgress = progress;
            s.outside = outside;
        } else {
            s.lockProgress = 1;
            s.outside = false;
            // From here on drag() returns early, so sliding back down can't undo the lock.
            s.phase = Phase::locked;
        }
    } else {
        s.lockProgress = 0;
        s.outside = outside;
    }
    setSession(s);
}

// Tells whether letting go at this point would cancel. The column above the start, 108 wide and
// 170 high, is tested first, so sliding up to lock never counts as outside.
bool VoiceNoteController::isOutside(const QPointF& start, const QPointF& location) const {
    // Minimum edges belong to a rectangle, maximum edges do not.
    auto inside = [&](double left, double top, double width, double height) {
        return location.x() >= left && location.x() < left + width && location.y() >= top &&
               location.y() < top + height;
    };
    if (inside(start.x() - kLockColumn, start.y() - 170, 2 * kLockColumn, 170))
        return false;
    const double width = composerSize_.width();
    const double height = composerSize_.height();
    // With a known size, the composer plus a margin of 10 counts as inside: at 300 by 40, x runs
    // from -10 up to but not including 310, and y likewise to 50.
    if (width > 0 && height > 0)
        return !inside(-10, -10, width + 20, height + 20);
    // Without a size, distance from the start decides: more than 40 down, right or up, or more
    // than 400 to the left, is outside.
    return location.y() - start.y() > 40 || location.x() - start.x() > 40 || start.x() - location.x() > 400 ||
           start.y() - location.y() > 40;
}

void VoiceNoteController::release() {
    if (!session_)
        return;
    switch (session_->phase) {
    case Phase::holding:
        if (session_->outside)
            cancel();
        else
            finish();
        break;
    case Phase::locked:
        // Only a press made while already locked ends the take here; the release that follows the
        // locking slide leaves it running.
        if (pressedLocked_) {
            pressedLocked_ = false;
            finish();
        }
        break;
    case Phase::transcribing:
        break;
    }
}

void VoiceNoteController::inputChanged() {
    if (!session_ || session_->phase == Phase::transcribing)
        return;
    // Locking first keeps finish() from treating a very short take as a mere tap and answering
    // with the gesture tip. What was recorded so far is still used.
    if (session_->phase == Phase::holding) {
        Session s = *session_;
        s.phase = Phase::locked;
        setSession(s);
    }
    finish();
}

// Ends recording and decides the take's fate: a hint for a tap, an empty, short or silent take or
// a failed write, otherwise the transcribing phase. A second call during transcription does
// nothing.
void VoiceNoteController::finish() {
    if (!session_ || session_->phase == Phase::transcribing)
        return;
    const Session current = *session_;
    // Must be read before stopCapture(), which clears the start time.
    const double ran = secondsSinceStart();
    const bool shortPress = !startedAt_ || ran < kShortPress;
    // Stops the audio callbacks first, so no block is appended while the samples are taken out
    // below.
    stopCapture();
    pressedLocked_ = false;
    const int loudest = buffer_.loudest();
    const std::vector<int16_t> samples = buffer_.take();
    meter_->reset();
    const double seconds = double(samples.size()) / double(VoiceWav::kSampleRate);
    // Applies to holds only: a 0.4 s hold gets the tip, while a locked take of 0.4 s goes on, as
    // it exceeds the 0.3 s minimum.
    if (current.phase == Phase::holding && shortPress) {
        setSession(std::nullopt);
        showHint(current.key, kGestureTip, false, false);
        return;
    }
    // An input that opened but delivered no block at all is as mute as a silent one; only
    // a take too short for a first block to arrive counts as nothing recorded.
    if (samples.empty() && ran >= kShortAudio) {
        setSession(std::nullopt);
        showHint(current.key, kSilence, true, false);
        emit logLine(u"Voice note: no audio arrived in "_s + QString::asprintf("%.1f", ran) +
                     u" s, not sent"_s);
        return;
    }
    if (seconds < kShortAudio) {
        setSession(std::nullopt);
        showHint(current.key, kNothingRecorded, true, false);
        return;
    }
    // A peak of 8 counts as silence, 9 is sent. Checked after the length, so a very short take is
    // reported as unrecorded instead.
    if (loudest < kSilentBelow) {
        setSession(std::nullopt);
        showHint(current.key, kSilence, true, false);
        emit logLine(u"Voice note: "_s + QString::asprintf("%.1f", seconds) + u" s of silence, not sent"_s);
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QString file = id + u".wav"_s;
    const QString path = QDir(store_.directory()).filePath(file);
    const QByteArray wav = VoiceWav::encode(samples);
    // The store writes the recording private from its first byte, under a name of its own.
    if (wav.isEmpty() || !store_.writeRecording(file, wav)) {
        setSession(std::nullopt);
        showHint(current.key, kNotSaved, true, false);
        return;
    }
    VoiceNote note;
    note.id = id;
    note.file = file;
    // Length follows from the samples, not the clock: at 16 kHz, 20000 samples are 1.25 s, stored
    // as 1250.
    note.durationMs = std::llround(seconds * 1000.0);
    note.peaks = VoiceWav::peaks(samples, 40);
    note.createdAt = scheduler_->nowMs();
    // Copied from the current session to keep its id, which settle() needs to match the answer.
    Session transcribing = current;
    transcribing.phase = Phase::transcribing;
    transcribing.outside = false;
    transcribing.lockProgress = 0;
    setSession(transcribing);
    QJsonObject options{{u"language"_s, settings_.sttLanguage()}, {u"durationMs"_s, note.durationMs}};
    if (const auto shortTake = settings_.shortTakeLanguage())
        options.insert(u"shortTakeLanguage"_s, *shortTake);
    QPointer<VoiceNoteController> self(this);
    // The request leaves in a later turn, after this call has returned. A take cancelled in
    // between is still sent, and settle() then discards its file.
    QMetaObject::invokeMethod(
        this,
        [self, id = current.id, key = current.key, note, path, options] {
            if (self)
                self->transcribeNote(id, key, note, path, options);
        },
        Qt::QueuedConnection);
}

void VoiceNoteController::transcribeNote(const QUuid& id, const ChatKey& key, const VoiceNote& note,
                                         const QString& path, const QJsonObject& options) {
    if (!host_) {
        // Goes through settle() like a real answer, so the session ends and the file is removed in
        // one place.
        settle(id, key, note, VoiceTranscription::failed(u"unavailable"_s, kStarting));
        return;
    }
    QPointer<VoiceNoteController> self(this);
    // Shared by all copies of the callback: the first answer sets it and later ones are dropped,
    // even if they come from different threads.
    auto answered = std::make_shared<std::atomic_bool>(false);
    host_->transcribeRecording(path, options, [self, answered, id, key, note](CallResult result) {
        if (answered->exchange(true))
            return;
        const VoiceTranscription outcome =
            result.ok() ? VoiceTranscription::parse(result.value)
                        : VoiceTranscription::failed(u"failed"_s, kCallFailed + result.error->description);
        // Moves the outcome to the application's thread, where the session may be touched; the
        // controller is checked only there, since it may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, key, note, outcome] {
                if (self)
                    self->settle(id, key, note, outcome);
            },
            Qt::QueuedConnection);
    });
}

void VoiceNoteController::settle(const QUuid& id, const ChatKey& key, const VoiceNote& note,
                                 const VoiceTranscription& outcome) {
    if (!session_ || session_->id != id) {
        // Cancelled or reset while the host worked: only the file is cleaned up.
        store_.discard(note);
        return;
    }
    // Cleared before hints and signals go out, so a listener to noteReady finds the controller
    // idle and can start a new take.
    setSession(std::nullopt);
    const QString prefix = u"Voice note: "_s + QString::number(note.durationMs) + u" ms, "_s;
    if (outcome.kind == VoiceTranscription::Kind::failed) {
        store_.discard(note);
        showHint(key, outcome.message, true, false);
        // The code comes from the host: only a plain identifier goes into the log.
        emit logLine(prefix + u"not transcribed ("_s + VoiceTranscription::loggableCode(outcome.code) +
                     u")"_s);
        return;
    }
    // Speech without words is no failure: the hint is not marked as an error and therefore stays 5
    // seconds, but the recording is still removed.
    if (outcome.text.isEmpty()) {
        store_.discard(note);
        showHint(key, kNoWords, false, false);
        emit logLine(prefix + u"no words"_s);
        return;
    }
    // Remembered before the note is announced. On this path the file is kept, since the receiver
    // gets a note that refers to it.
    settings_.noteHeardSpeech(outcome.text, outcome.language);
    emit logLine(prefix + QString::number(SpeechText::wordCount(outcome.text)) + u" word(s)"_s);
    emit noteReady(key, outcome.text, note);
}

// Works in every phase. During transcription the host is not interrupted; its answer no longer
// finds a matching session, and settle() deletes the file.
void VoiceNoteController::cancel() {
    if (!session_)
        return;
    stopCapture();
    buffer_.reset();
    meter_->reset();
    pressedLocked_ = false;
    setSession(std::nullopt);
}

void VoiceNoteController::chatChanged(const std::optional<ChatKey>& key) {
    if (!session_ || key == session_->key)
        return;
    // A take being transcribed survives the switch, because its result carries the key of its own
    // chat. Having no chat at all also counts as a change.
    if (session_->phase != Phase::transcribing)
        cancel();
}

void VoiceNoteController::reset() {
    cancel();
    dismissHint();
    player_->stop();
}

void VoiceNoteController::requestMicrophone(std::function<void(MicrophoneAccess)> done) {
    QPointer<VoiceNoteController> self(this);
    microphone_->request([self, done = std::move(done)](bool) {
        // Reports the status read afresh, not the granted flag; nothing is reported once the
        // controller is gone.
        if (self && done)
            done(self->microphone_->status());
    });
}

// Shared by finish(), cancel() and the destructor, and harmless when nothing runs. The capture is
// stopped before it is destroyed, then the tick, start time and event filter go.
void VoiceNoteController::stopCapture() {
    if (capture_)
        capture_->stop();
    capture_.reset();
    cancelWork(tickWork_);
    startedAt_.reset();
    removeMonitors();
}

void VoiceNoteController::installMonitors() {
    QCoreApplication* app = QCoreApplication::instance();
    if (monitoring_ || !app)
        return;
    // A filter on the application sees keys and releases wherever the focus is, so it is installed
    // only while recording.
    app->installEventFilter(this);
    monitoring_ = true;
}

void VoiceNoteController::removeMonitors() {
    if (!monitoring_)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    monitoring_ = false;
}

// Returns true when the key was used. Return ends a locked take but passes through during a hold;
// Escape cancels in any phase, though finish() removes the filter, so keys typed during
// transcription don't arrive through it.
bool VoiceNoteController::handleKey(int key) {
    if (!session_)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (session_->phase == Phase::locked) {
            finish();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        cancel();
        return true;
    default:
        return false;
    }
}

bool VoiceNoteController::eventFilter(QObject* watched, QEvent* event) {
    if (monitoring_) {
        if (event->type() == QEvent::KeyPress) {
            if (handleKey(static_cast<QKeyEvent*>(event)->key()))
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the release has reached its target: ends a held take even when the
            // button never saw the release.
            QPointer<VoiceNoteController> self(this);
            QMetaObject::invokeMethod(
                this,
                [self] {
                    // If the button did handle the release, the take is no longer held and this
                    // does nothing, so it can't end twice.
                    if (self && self->session_ && self->session_->phase == Phase::holding)
                        self->release();
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tevra
