#pragma once

#include "MarkdownDocument.h"
#include "StyledText.h"

#include <QString>
#include <QStringView>

namespace tevra {

// The two cached conversions of agent answers: a whole text to its blocks, and one piece
// of inline markdown to styled text. Both hand out shared, immutable results, so a hit
// copies nothing. Safe to call from any thread.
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

    // A text that continues one parsed a moment ago (an answer streaming in) is parsed
    // only from its last settled block on; the blocks before keep their identities.
    static MarkdownBlocks blocks(const QString& text);
    // Named so because `inline` is taken by the language.
    static StyledText inlineText(QStringView text);

    // Parsing without the caches.
    static MarkdownBlocks parseBlocks(const QString& text);
    // The same, carrying over what it can of `base` when `text` continues base's text.
    static MarkdownBlocks parseBlocks(const QString& text, const MarkdownBlocks& base);
    static StyledText styleInline(QStringView text);

    static Usage usage();
    static void clear();

private:
    static void flagDeceptiveLinks(StyledText& text);
    static void autolink(StyledText& text);
};

} // namespace tevra
