/*
 * Records one take from the default audio input. The main thread picks a format and starts a
 * capture thread; a reader living there gathers input into blocks, converts them and hands them to
 * the audio handler on that same thread. Device errors and a vanished device are reported the
 * other way, by a queued call to the main thread behind a shared once-flag. Stopping raises that
 * flag, waits while the reader delivers its remaining sound, and ends the thread before the reader
 * is deleted.
 */
#include "MicrophoneCapture.h"

#include "VoiceCaptureError.h"
#include "VoiceSampleConverter.h"
#include "VoiceWav.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace tevra {

namespace {

std::optional<VoiceSampleConverter::SampleType> sampleType(QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8:
        return VoiceSampleConverter::SampleType::UInt8;
    case QAudioFormat::Int16:
        return VoiceSampleConverter::SampleType::Int16;
    case QAudioFormat::Int32:
        return VoiceSampleConverter::SampleType::Int32;
    case QAudioFormat::Float:
        return VoiceSampleConverter::SampleType::Float;
    default:
        return std::nullopt;
    }
}

AppError audioError(QAudio::Error error) {
    QString text;
    switch (error) {
    case QAudio::OpenError:
        text = QStringLiteral("The audio input could not be opened.");
        break;
    case QAudio::IOError:
        text = QStringLiteral("The audio input stopped delivering sound.");
        break;
    case QAudio::UnderrunError:
        text = QStringLiteral("The audio input fell behind.");
        break;
    case QAudio::FatalError:
    default:
        text = QStringLiteral("The audio system is not available.");
        break;
    }
    return AppError{QStringLiteral("QAudio"), static_cast<int>(error), {}, text};
}

// Lives on the capture thread: owns the audio source and converts what it reads.
class Reader : public QObject {
public:
    Reader(VoiceSampleConverter converter, VoiceCapturing::AudioHandler onAudio,
           std::function<void()> onFailure)
        : converter_(std::move(converter)), onAudio_(std::move(onAudio)), onFailure_(std::move(onFailure)) {
        // About 40 ms of input per block: steady levels for the meter's 50 ms tick.
        blockBytes_ = qsizetype(std::max(1, converter_.inputRate() / 25)) * converter_.bytesPerFrame();
    }

    // Must run on the capture thread, so that the source belongs to it and its signals reach the
    // reader there. On failure nothing stays open and the reader can simply be deleted.
    std::optional<AppError> open(const QAudioDevice& device, const QAudioFormat& format) {
        source_ = new QAudioSource(device, format, this);
        QIODevice* io = source_->start();
        if (!io || source_->error() != QAudio::NoError) {
            // A null device counts as an open error whatever the source says, and the error is
            // read before the source is deleted.
            const AppError error = audioError(io ? source_->error() : QAudio::OpenError);
            delete source_;
            source_ = nullptr;
            return error;
        }
        io_ = io;
        QObject::connect(io, &QIODevice::readyRead, this, [this] { drain(); });
        QObject::connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError && !closing_)
                onFailure_();
        });
        return std::nullopt;
    }

    // Raises closing_ first so that stopping the source is not taken for a failure, and reads
    // before stopping, since the device handed out by start() goes away with its source.
    void close() {
        closing_ = true;
        // What the device gave since the last block is the end of the take: keep it.
        if (io_)
            pending_.append(io_->readAll());
        flush();
        if (source_) {
            source_->stop();
            delete source_;
            source_ = nullptr;
        }
        io_ = nullptr;
    }

private:
    void drain() {
        if (!io_)
            return;
        pending_.append(io_->readAll());
        if (pending_.size() < blockBytes_)
            return;
        flush();
    }

    // Less than one frame is left waiting. close() comes here too, which is how a last block
    // shorter than the usual one still gets out.
    void flush() {
        if (pending_.size() < converter_.bytesPerFrame())
            return;
        out_.clear();
        out_.reserve(VoiceSampleConverter::outputCapacity(
            size_t(pending_.size() / converter_.bytesPerFrame()), converter_.inputRate()));
        converter_.convert(pending_.constData(), size_t(pending_.size()), out_);
        pending_.clear();
        // The span points into out_, which the next flush overwrites: a handler that needs the
        // samples later must copy them.
        if (!out_.empty())
            onAudio_(std::span<const int16_t>(out_.data(), out_.size()));
    }

    VoiceSampleConverter converter_;
    VoiceCapturing::AudioHandler onAudio_;
    std::function<void()> onFailure_;
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    QByteArray pending_;
    std::vector<int16_t> out_;
    // At 16 kHz mono 16-bit this is 16000 / 25 = 640 frames of 2 bytes, so 1280 bytes. drain() may
    // pass on more than this at once, as it flushes everything gathered.
    qsizetype blockBytes_ = 0;
    bool closing_ = false;
};

} // namespace

// Must not be destroyed while its thread runs, as Qt aborts the program for that: both the failed
// start and stop() wait for the thread first, then delete the reader by hand.
struct MicrophoneCapture::Running {
    QThread thread;
    Reader* reader = nullptr;
    // Main thread: watches the device list, and carries interruption reports there.
    std::unique_ptr<QObject> context;
    QMediaDevices* devices = nullptr;
    QByteArray deviceId;
    bool converting = false;
    // Shared with the queued interruption calls, which may still be waiting when this struct is
    // gone.
    std::shared_ptr<std::atomic_bool> reported = std::make_shared<std::atomic_bool>(false);
};

MicrophoneCapture::MicrophoneCapture() = default;

MicrophoneCapture::~MicrophoneCapture() {
    stop();
}

bool MicrophoneCapture::converting() const {
    return running_ && running_->converting;
}

std::optional<AppError> MicrophoneCapture::start(AudioHandler onAudio, InterruptHandler onInterrupted) {
    if (running_ || used_)
        return audioError(QAudio::OpenError);
    // Set before the checks below, so a start that fails uses the object up as well and another
    // attempt needs a new one.
    used_ = true;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return VoiceCaptureError::toAppError(VoiceCaptureError::Kind::NoMicrophone);
    QAudioFormat wanted;
    wanted.setSampleRate(VoiceWav::kSampleRate);
    wanted.setChannelCount(1);
    wanted.setSampleFormat(QAudioFormat::Int16);
    QAudioFormat format = wanted;
    if (!device.isFormatSupported(wanted)) {
        format = device.preferredFormat();
        if (format.sampleRate() <= 0 || format.channelCount() <= 0)
            return VoiceCaptureError::toAppError(VoiceCaptureError::Kind::NoMicrophone);
    }
    const auto type = sampleType(format.sampleFormat());
    if (!type)
        return VoiceCaptureError::toAppError(VoiceCaptureError::Kind::UnsupportedFormat);
    VoiceSampleConverter converter(format.sampleRate(), format.channelCount(), *type);
    if (!converter.isValid())
        return VoiceCaptureError::toAppError(VoiceCaptureError::Kind::UnsupportedFormat);

    auto running = std::make_unique<Running>();
    running->context = std::make_unique<QObject>();
    running->deviceId = device.id();
    running->converting = format != wanted;
    QPointer<QObject> context(running->context.get());
    auto reported = running->reported;
    // Once per take, on the main thread, and never after stop().
    auto interrupt = [context, reported, onInterrupted] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context, reported, onInterrupted] {
                // exchange() returns the old value, so of several reports the first gets through,
                // and none does once stop() has stored true. The call is queued even from the main
                // thread, so a handler may call stop() without deleting the timer or device list
                // whose signal is being handled.
                if (context && onInterrupted && !reported->exchange(true))
                    onInterrupted();
            },
            Qt::QueuedConnection);
    };
    running->reader = new Reader(std::move(converter), std::move(onAudio), interrupt);
    running->reader->moveToThread(&running->thread);
    running->thread.setObjectName(QStringLiteral("tevra-microphone"));
    running->thread.start(QThread::TimeCriticalPriority);
    std::optional<AppError> failure;
    Reader* reader = running->reader;
    // Waits until open() has finished, which is what keeps the reference to the local failure
    // valid.
    QMetaObject::invokeMethod(
        reader, [reader, device, format, &failure] { failure = reader->open(device, format); },
        Qt::BlockingQueuedConnection);
    if (failure) {
        running->thread.quit();
        running->thread.wait();
        delete running->reader;
        return failure;
    }
    // The device leaving the list ends the take; other list changes do not. Qt 6.4 does
    // not always signal a change of the list, so it is also looked at twice a second.
    auto stillThere = [id = running->deviceId, interrupt] {
        // Compares with the device the take began on, so a change of the default input alone does
        // not end it.
        for (const QAudioDevice& d : QMediaDevices::audioInputs()) {
            if (d.id() == id)
                return;
        }
        interrupt();
    };
    running->devices = new QMediaDevices(running->context.get());
    QObject::connect(running->devices, &QMediaDevices::audioInputsChanged, running->context.get(),
                     stillThere);
    auto* poll = new QTimer(running->context.get());
    poll->setInterval(500);
    QObject::connect(poll, &QTimer::timeout, running->context.get(), stillThere);
    poll->start();
    // Set last, so a non-null running_ means an opened reader. The audio handler may already have
    // run by now.
    running_ = std::move(running);
    return std::nullopt;
}

void MicrophoneCapture::stop() {
    if (!running_)
        return;
    std::unique_ptr<Running> running = std::move(running_);
    running->reported->store(true);
    Reader* reader = running->reader;
    // The last samples reach the audio handler during this wait, so the handler must not itself
    // wait for the main thread: both would hang.
    QMetaObject::invokeMethod(
        reader, [reader] { reader->close(); }, Qt::BlockingQueuedConnection);
    running->thread.quit();
    running->thread.wait();
    delete reader;
    running->context.reset();
}

} // namespace tevra
