#include "Utf8Stream.h"

#include <QStringDecoder>

namespace tevra {

namespace {

// The number of bytes of the sequence that `lead` begins; 0 for a byte that begins none.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether `byte` may follow `lead` as the first continuation byte (overlong forms,
// surrogates and code points past U+10FFFF are ruled out here).
bool validSecond(unsigned char lead, unsigned char byte) {
    switch (lead) {
    case 0xE0:
        return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
        return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
        return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
        return byte >= 0x80 && byte <= 0x8F;
    default:
        return byte >= 0x80 && byte <= 0xBF;
    }
}

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

qsizetype Utf8Stream::unfinishedTail(const char* bytes, qsizetype size) {
    // A sequence is at most four bytes, so an unfinished one starts in the last three.
    for (qsizetype start = size - 1; start >= 0 && start >= size - 3; --start) {
        const auto lead = static_cast<unsigned char>(bytes[start]);
        if (continuation(lead))
            continue;
        const int length = sequenceLength(lead);
        const qsizetype have = size - start;
        if (length == 0 || have >= length)
            return 0;
        if (have >= 2 && !validSecond(lead, static_cast<unsigned char>(bytes[start + 1])))
            return 0;
        // The bytes after the second were all seen to be continuation bytes above.
        return have;
    }
    return 0;
}

QString Utf8Stream::decode(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    // Only the few held bytes make a copy necessary.
    const QByteArray joined = held_.isEmpty() ? bytes : held_ + bytes;
    const qsizetype tail = unfinishedTail(joined.constData(), joined.size());
    const qsizetype head = joined.size() - tail;
    held_ = joined.right(tail);
    if (head == 0)
        return {};
    // Every decision about a byte of the head depends only on bytes of the head: a
    // sequence that would reach into the held tail meets its lead byte and is invalid.
    qsizetype from = 0;
    if (!started_) {
        started_ = true;
        if (joined.startsWith("\xEF\xBB\xBF"))
            from = 3;
    }
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(joined.constData() + from, head - from));
}

} // namespace tevra
