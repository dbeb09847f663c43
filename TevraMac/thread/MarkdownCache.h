#pragma once

#include "MarkdownBlock.h"
#include "StyledText.h"

#include <QString>

#include <vector>

namespace tevra {

// The two cached conversions of agent answers: a whole text to its blocks, and one piece
// of inline markdown to styled text. Safe to call from any thread.
class MarkdownCache {
public:
    static constexpr qsizetype blockCountLimit = 400;
    static constexpr qsizetype blockSizeLimit = 2'000'000;
    static constexpr qsizetype inlineCountLimit = 4000;
    static constexpr qsizetype inlineSizeLimit = 1'000'000;

    struct Usage {
        qsizetype blockEntries = 0;
        qsizetype blockSize = 0;
        qsizetype inlineEntries = 0;
        qsizetype inlineSize = 0;
    };

    MarkdownCache() = delete;

    static std::vector<MarkdownBlock> blocks(const QString& text);
    // Named so because `inline` is taken by the language.
    static StyledText inlineText(const QString& text);

    // Parsing without the caches.
    static std::vector<MarkdownBlock> parseBlocks(const QString& text);
    static StyledText styleInline(const QString& text);

    static Usage usage();
    static void clear();

private:
    static void styleCode(StyledText& text);
    static void flagDeceptiveLinks(StyledText& text);
    static void autolink(StyledText& text);
};

} // namespace tevra
