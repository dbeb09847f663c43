/*
 * Plays one WAV note at a time through a QAudioSink, fed from the whole recording held in memory.
 * toggle() is the way in: it pauses or resumes the loaded note, or unloads it and starts another.
 * While a note plays, a timer turns the sink's processed time into a fraction, and set() publishes
 * it together with the id and the playing flag. The end of the data or a device error comes back
 * through the event loop to finished(), which unloads the note like a manual stop.
 */
#include "VoiceNotePlayer.h"

#include "VoiceWavReader.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>

#include <algorithm>

namespace tevra {

namespace {

QAudioFormat formatOf(const VoiceWavAudio& audio) {
    QAudioFormat format;
    format.setSampleRate(audio.sampleRate);
    format.setChannelCount(audio.channels);
    // Tested before the sample width, since 32-bit float samples would otherwise fall through to
    // Int32.
    if (audio.isFloat)
        format.setSampleFormat(QAudioFormat::Float);
    else if (audio.bitsPerSample == 8)
        format.setSampleFormat(QAudioFormat::UInt8);
    else if (audio.bitsPerSample == 16)
        format.setSampleFormat(QAudioFormat::Int16);
    else
        format.setSampleFormat(QAudioFormat::Int32);
    return format;
}

void discardSink(QAudioSink* sink) {
    if (!sink)
        return;
    // Disconnecting comes first because stop() itself changes the sink's state and would call the
    // handler again. Deletion waits for the event loop, and the QBuffer, a child of the sink, goes
    // with it.
    QObject::disconnect(sink, nullptr, nullptr, nullptr);
    sink->stop();
    sink->deleteLater();
}

} // namespace

VoiceNotePlayer::VoiceNotePlayer(QObject* parent) : QObject(parent) {}

VoiceNotePlayer::~VoiceNotePlayer() {
    stopTimer();
    discardSink(sink_);
}

void VoiceNotePlayer::set(std::optional<QString> id, bool playing, double progress) {
    // A tick that moves nothing emits nothing, so listeners hear changed() only for a real
    // difference.
    if (id == currentId_ && playing == playing_ && progress == progress_)
        return;
    currentId_ = std::move(id);
    playing_ = playing;
    progress_ = progress;
    emit changed();
}

void VoiceNotePlayer::toggle(const VoiceNote& note, const QString& path) {
    if (currentId_ == note.id && sink_) {
        if (playing_) {
            sink_->suspend();
            stopTimer();
            set(currentId_, false, progress_);
        } else {
            sink_->resume();
            set(currentId_, true, progress_);
            startTimer();
        }
        return;
    }
    // The old note goes before the new file is read, so every early return below leaves the player
    // empty.
    stop();
    const std::optional<VoiceWavAudio> audio = VoiceWavReader::readFile(path);
    if (!audio || audio->frames() == 0)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    auto* sink = new QAudioSink(device, formatOf(*audio), this);
    auto* buffer = new QBuffer(sink);
    buffer->setData(audio->data);
    buffer->open(QIODevice::ReadOnly);
    QPointer<QAudioSink> guard(sink);
    // The end of playback, and a device failing on the way, unload the note; a sink that
    // was replaced meanwhile changes nothing.
    connect(sink, &QAudioSink::stateChanged, this, [this, guard](QAudio::State state) {
        if (!guard)
            return;
        const bool drained = state == QAudio::IdleState;
        const bool failed = state == QAudio::StoppedState && guard->error() != QAudio::NoError;
        if (drained || failed) {
            QAudioSink* which = guard.data();
            // Queued, because finished() discards the sink, which is still emitting this signal.
            // The raw pointer is only compared there, never dereferenced.
            QMetaObject::invokeMethod(
                this, [this, which] { finished(which); }, Qt::QueuedConnection);
        }
    });
    sink->start(buffer);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        discardSink(sink);
        return;
    }
    // Set only after a successful start; a finished() call queued by a failed start therefore
    // matches no loaded sink.
    sink_ = sink;
    duration_ = audio->durationSeconds();
    set(note.id, true, 0);
    startTimer();
}

bool VoiceNotePlayer::isPlaying(const VoiceNote& note) const {
    return playing_ && currentId_ == note.id;
}

double VoiceNotePlayer::progress(const VoiceNote& note) const {
    return currentId_ == note.id ? progress_ : 0.0;
}

void VoiceNotePlayer::stop(const VoiceNote& note) {
    if (currentId_ == note.id)
        stop();
}

void VoiceNotePlayer::stop() {
    discardSink(sink_);
    // All fields are cleared before set() emits, so a listener that reads the player sees it fully
    // unloaded.
    sink_ = nullptr;
    duration_ = 0;
    stopTimer();
    set(std::nullopt, false, 0);
}

void VoiceNotePlayer::finished(QAudioSink* sink) {
    if (sink && sink == sink_.data())
        stop();
}

void VoiceNotePlayer::startTimer() {
    stopTimer();
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] { updateProgress(); });
    timer_->start();
}

void VoiceNotePlayer::stopTimer() {
    if (!timer_)
        return;
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
}

void VoiceNotePlayer::updateProgress() {
    if (!sink_ || duration_ <= 0)
        return;
    // Microseconds to seconds, then to a share of the length: 2,500,000 processed in a 10 s note
    // gives 0.25. The clamp keeps a count beyond the stated duration at 1.
    const double played = double(sink_->processedUSecs()) / 1e6;
    set(currentId_, playing_, std::clamp(played / duration_, 0.0, 1.0));
}

} // namespace tevra
