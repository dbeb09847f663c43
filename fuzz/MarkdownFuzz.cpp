// libFuzzer entry: both parsers over arbitrary UTF-8.
#include "MarkdownCache.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto blocks = tevra::MarkdownCache::parseBlocks(text);
    const tevra::StyledText styled = tevra::MarkdownCache::styleInline(text);
    // Runs must tile the text exactly.
    qsizetype at = 0;
    for (qsizetype i = 0; i < styled.runs().size(); ++i) {
        const tevra::StyledText::Run& run = styled.runs()[i];
        if (run.start != at || run.length <= 0)
            __builtin_trap();
        // Adjacent runs always differ, and a link kept unparsed reads as the parser reads it.
        if (i > 0 && styled.runs()[i - 1].attributes == run.attributes)
            __builtin_trap();
        if (!run.attributes.link.isEmpty() && !run.attributes.link.url().isValid())
            __builtin_trap();
        at += run.length;
    }
    if (at != styled.text().size())
        __builtin_trap();
    (void)blocks;
    return 0;
}
