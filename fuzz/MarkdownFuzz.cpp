// libFuzzer entry: both parsers over arbitrary UTF-8, and parsing a text that continues an
// earlier one.
#include "MarkdownCache.h"

#include <cstddef>
#include <cstdint>

using namespace tevra;

namespace {

void checkStyled(const StyledText& styled) {
    // Runs must tile the text exactly.
    qsizetype at = 0;
    const auto runs = styled.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        const StyledText::Run& run = runs[i];
        if (run.start != at || run.length <= 0)
            __builtin_trap();
        // Adjacent runs always differ, and a link kept unparsed reads as the parser reads it.
        if (i > 0 && runs[i - 1].attributes == run.attributes)
            __builtin_trap();
        if (!run.attributes.link.isEmpty() && !run.attributes.link.url().isValid())
            __builtin_trap();
        at += run.length;
    }
    if (at != styled.text().size())
        __builtin_trap();
}

// Styles every inline piece, reading every view the blocks hold.
void styleAll(const MarkdownBlockList& blocks) {
    for (const MarkdownBlock b : blocks) {
        switch (b.kind()) {
        case MarkdownBlock::Kind::heading:
        case MarkdownBlock::Kind::paragraph:
            checkStyled(MarkdownCache::styleInline(b.text()));
            break;
        case MarkdownBlock::Kind::list:
            for (const MarkdownListItem& item : b.items())
                checkStyled(MarkdownCache::styleInline(item.text));
            break;
        case MarkdownBlock::Kind::table:
            for (QStringView cell : b.header())
                checkStyled(MarkdownCache::styleInline(cell));
            for (qsizetype r = 0; r < b.rowCount(); ++r) {
                if (b.row(r).size() != b.header().size())
                    __builtin_trap();
                for (QStringView cell : b.row(r))
                    checkStyled(MarkdownCache::styleInline(cell));
            }
            break;
        case MarkdownBlock::Kind::quote:
            styleAll(b.blocks());
            break;
        case MarkdownBlock::Kind::code:
            (void)b.text().size();
            break;
        case MarkdownBlock::Kind::rule:
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const MarkdownBlocks blocks = MarkdownCache::parseBlocks(text);
    styleAll(blocks->blocks());
    checkStyled(MarkdownCache::styleInline(text));

    // The same text arriving in two parts: what the second parse carries over from the
    // first must not change the result.
    if (size > 0) {
        const qsizetype cut = qsizetype(data[0]) * text.size() / 256;
        const MarkdownBlocks first = MarkdownCache::parseBlocks(text.left(cut));
        const MarkdownBlocks continued = MarkdownCache::parseBlocks(text, first);
        if (!(continued->blocks() == blocks->blocks()))
            __builtin_trap();
        if (continued->commonLeadingBlocks(*blocks) != blocks->blocks().size())
            __builtin_trap();
        styleAll(continued->blocks());
    }
    return 0;
}
