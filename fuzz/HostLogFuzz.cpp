// libFuzzer entry: a host's output cut into reads at places the input chooses. The text of
// the pieces must be the text of the whole, and the lines those of one read of it all.
#include "HostLogSplitter.h"
#include "Utf8Stream.h"

#include <cstddef>
#include <cstdint>

namespace {

// Read sizes from the first bytes of the input; the rest is the output.
struct Cuts {
    explicit Cuts(uint32_t seed) : state(seed | 1) {}
    qsizetype next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly short reads, so cuts fall inside sequences; now and then a long one.
        return (state & 7) == 0 ? qsizetype(state >> 8) % 9000 + 1 : qsizetype(state >> 8) % 5 + 1;
    }
    uint32_t state;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Cuts cuts{uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24};
    const QByteArray whole(reinterpret_cast<const char*>(data) + 4, qsizetype(size) - 4);

    tevra::Utf8Stream stream;
    tevra::HostLogSplitter pieces;
    tevra::HostLogSplitter once;
    QString decoded;
    QStringList lines;
    bool longLine = false;
    for (qsizetype at = 0; at < whole.size();) {
        const qsizetype length = std::min(cuts.next(), whole.size() - at);
        const QByteArray read = whole.mid(at, length);
        decoded += stream.decode(read);
        if (stream.held().size() > 3)
            __builtin_trap();
        lines += pieces.feed(read);
        // A line longer than the kept remainder loses its start, and how much depends on
        // where the reads ended; only shorter ones must match the single read.
        longLine = longLine || pieces.remainder().size() >= tevra::HostLogSplitter::kMaxRemainder;
        at += length;
    }
    // Exactly what one decode of everything gives, the unfinished tail included.
    if (decoded + QString::fromUtf8(stream.held()) != QString::fromUtf8(whole))
        __builtin_trap();
    const QStringList all = once.feed(whole);
    for (const QString& line : lines) {
        if (line.isEmpty() || line.contains(u'\n'))
            __builtin_trap();
    }
    if (!longLine && (lines != all || pieces.remainder() != once.remainder()))
        __builtin_trap();
    return 0;
}
