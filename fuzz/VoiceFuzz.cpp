// libFuzzer entry: any bytes read as a WAV file, as device audio of some format, and as a
// host's transcription reply keep the readers' promises.
#include "VoiceSampleConverter.h"
#include "VoiceTranscription.h"
#include "VoiceWav.h"
#include "VoiceWavReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tevra;

namespace {

// Runs three independent checks over the same bytes, each trapping when a result leaves its
// allowed range. The converter check takes its format from the first three bytes, while the other
// two read those bytes as content. Converted samples go on to the peak, level and encoding checks,
// so these see whatever the converter can produce.
void checkWav(const QByteArray& bytes) {
    const auto audio = VoiceWavReader::parse(bytes);
    if (!audio)
        return;
    // The frame size is tested before the modulo, so short-circuiting prevents a division by zero.
    // The negated duration test also catches NaN.
    if (audio->sampleRate <= 0 || audio->channels <= 0 || audio->bytesPerFrame() <= 0 ||
        audio->data.size() % audio->bytesPerFrame() != 0 || audio->data.size() > bytes.size() ||
        !(audio->durationSeconds() >= 0))
        __builtin_trap();
}

void checkConverter(const uint8_t* data, size_t size) {
    if (size < 3)
        return;
    static const int rates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 4000, 383999};
    // Bytes 6, 9, 5 select 96000 Hz, 1 + 9 % 8 = 2 channels and sample type 5 % 4 = 1.
    const int rate = rates[data[0] % (sizeof(rates) / sizeof(rates[0]))];
    const int channels = 1 + data[1] % 8;
    const auto type = VoiceSampleConverter::SampleType(data[2] % 4);
    VoiceSampleConverter converter(rate, channels, type);
    if (!converter.isValid())
        __builtin_trap();
    const char* body = reinterpret_cast<const char*>(data + 3);
    const size_t bytes = size - 3;
    std::vector<int16_t> out;
    // The cut counts bytes, not frames, so it may split a sample: 10 bytes become 5 and 5. The
    // second call has to continue where the first stopped.
    const size_t half = bytes / 2;
    converter.convert(body, half, out);
    converter.convert(body + half, bytes - half, out);
    const size_t frames = bytes / size_t(converter.bytesPerFrame());
    // Frames are counted over both halves together. The limit is a loose ceiling, not the expected
    // length.
    if (out.size() > VoiceSampleConverter::outputCapacity(frames, rate) * 2 + 2)
        __builtin_trap();
    const QList<double> peaks = VoiceWav::peaks(out, 40);
    for (const double p : peaks) {
        // Written as a negated range so that NaN traps too.
        if (!(p >= 0.08 && p <= 1.0))
            __builtin_trap();
    }
    const double level = VoiceWav::level(out);
    if (!(level >= 0 && level <= 1))
        __builtin_trap();
    // A 44-byte header and two bytes per sample: 3 samples make 50 bytes.
    if (VoiceWav::encode(out).size() != qsizetype(44 + 2 * out.size()))
        __builtin_trap();
}

void checkReply(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Bytes that are not JSON become an empty optional, so the parser also meets a missing reply.
    const std::optional<QJsonValue> reply =
        doc.isObject() ? std::optional<QJsonValue>(doc.object())
                       : (doc.isArray() ? std::optional<QJsonValue>(doc.array()) : std::nullopt);
    const VoiceTranscription t = VoiceTranscription::parse(reply);
    if (t.kind == VoiceTranscription::Kind::ok && t.text != t.text.trimmed())
        __builtin_trap();
    const QString logged = VoiceTranscription::loggableCode(t.code);
    // A code is passed on whole or replaced by "unknown", never partly cleaned: "bad key" must not
    // come out as "badkey".
    if (logged != QStringLiteral("unknown") && logged != t.code)
        __builtin_trap();
    for (const QChar c : logged) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkWav(bytes);
    checkConverter(data, size);
    checkReply(bytes);
    return 0;
}
