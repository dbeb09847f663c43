// libFuzzer entry: both parsers over arbitrary UTF-8.
#include "MarkdownCache.h"

#include <cstddef>
#include <cstdint>

// Bytes that are not valid UTF-8 become replacement characters, so every input reaches both
// parsers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto blocks = tevra::MarkdownCache::parseBlocks(text);
    const tevra::StyledText styled = tevra::MarkdownCache::styleInline(text);
    // Runs must tile the text exactly.
    qsizetype at = 0;
    // Runs of lengths 3 and 2 must start at 0 and 3, over a text of exactly 5; a gap, overlap or
    // empty run traps.
    for (const tevra::StyledText::Run& run : styled.runs()) {
        if (run.start != at || run.length <= 0)
            __builtin_trap();
        at += run.length;
    }
    if (at != styled.text().size())
        __builtin_trap();
    (void)blocks;
    return 0;
}
