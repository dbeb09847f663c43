// libFuzzer entry: a terminal's scroll-back fed with writes made of the input, past its cap.
// The record must stay within its byte cap, count its bytes right, keep a tail of what was
// written, and begin that tail with a whole character.
#include "HostTerminalRecord.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <cstdint>

namespace {

// Code units the record looks at around a cut; a character longer than that may be cut.
constexpr qsizetype kContext = 256;

// Whether `start` begins a character of `written`, judged with twice the record's context.
bool startsWholeCharacter(const QString& written, qsizetype start) {
    const qsizetype from = std::max<qsizetype>(0, start - 2 * kContext);
    const QString around = written.mid(from, 4 * kContext);
    start -= from;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(start);
    if (finder.isAtBoundary())
        return true;
    const qsizetype previous = finder.toPreviousBoundary();
    finder.setPosition(start);
    const qsizetype next = finder.toNextBoundary();
    if (previous < 0 || next < 0 || next - previous > kContext)
        return true; // a character too long to be kept whole
    // Without a plain character in the context before the cut, a run of flags or joined
    // emoji may be read from the wrong start.
    for (qsizetype i = std::max<qsizetype>(0, start - kContext); i < start; ++i) {
        if (around[i].unicode() < 0x80)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks how the rest reads: as UTF-8, or as raw UTF-16 code units (lone
    // surrogates included). Each 0x00 (or U+0000) ends a write.
    QString text;
    if (data[0] & 1) {
        for (size_t i = 1; i + 1 < size; i += 2)
            text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);
    }
    const QStringList writes = text.split(QChar(u'\0'));
    qsizetype unitBytes = 0;
    for (const QString& w : writes)
        unitBytes += tevra::HostTerminalRecord::utf8Size(w.constData(), w.size());
    if (unitBytes == 0)
        return 0;

    tevra::HostTerminalRecord record{QStringLiteral("t"), {}, 0};
    // A scroll-back of the same text close to its cap, so that the writes pass it.
    QString written;
    const QString joined = writes.join(QString());
    for (qsizetype bytes = 0; bytes + 3 * unitBytes < tevra::HostTerminalRecord::kMaxBytes;
         bytes += unitBytes)
        written += joined;
    record.append(written);
    // Then rounds of the writes: until the cap was passed a few times, within a bound.
    const qsizetype rounds = std::min<qsizetype>(3 * tevra::HostTerminalRecord::kMaxBytes / unitBytes + 1,
                                                 20000 / writes.size() + 1);
    for (qsizetype round = 0; round < rounds; ++round) {
        for (const QString& w : writes) {
            const qsizetype before = record.output.size();
            record.append(w);
            written += w;
            if (record.outputBytes > tevra::HostTerminalRecord::kMaxBytes)
                __builtin_trap();
            if (record.output.size() != before + w.size()) {
                // A cut: within the kept budget, a tail of what was written, a whole start.
                if (record.outputBytes > tevra::HostTerminalRecord::kKeptBytes)
                    __builtin_trap();
                if (record.outputBytes != record.output.toUtf8().size())
                    __builtin_trap();
                if (!written.endsWith(record.output))
                    __builtin_trap();
                if (!startsWholeCharacter(written, written.size() - record.output.size()))
                    __builtin_trap();
                // Only what is still kept matters from here on.
                written = written.right(record.output.size() + 2 * kContext);
            }
        }
    }
    if (record.outputBytes != record.output.toUtf8().size() || !written.endsWith(record.output))
        __builtin_trap();
    return 0;
}
