#include "MarkdownCache.h"

#include "BoundedCache.h"
#include "CharScan.h"
#include "ChatLinkPolicy.h"
#include "InlineMarkdown.h"
#include "MarkdownParser.h"
#include "WebAddressDetector.h"

#include <QVarLengthArray>

#include <algorithm>
#include <memory>

namespace tevra {

namespace {

using Blocks = std::shared_ptr<const std::vector<MarkdownBlock>>;

BoundedCache<Blocks>& blockCache() {
    static BoundedCache<Blocks> cache(MarkdownCache::blockCountLimit, MarkdownCache::blockSizeLimit);
    return cache;
}

BoundedCache<StyledText>& inlineCache() {
    static BoundedCache<StyledText> cache(MarkdownCache::inlineCountLimit, MarkdownCache::inlineSizeLimit);
    return cache;
}

QString normalisedLineEnds(const QString& text) {
    if (charscan::findChar(reinterpret_cast<const char16_t*>(text.constData()), 0, text.size(), u'\r') ==
        text.size())
        return text;
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

// Whether the text holds "://" or "www." at all: the detector runs only then.
bool mayHoldWebAddress(QStringView text) {
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype n = text.size();
    for (qsizetype i = charscan::findAny<u':', u'.'>(p, 0, n); i < n;
         i = charscan::findAny<u':', u'.'>(p, i + 1, n)) {
        if (p[i] == u':' ? i + 2 < n && p[i + 1] == u'/' && p[i + 2] == u'/'
                         : i >= 3 && p[i - 1] == u'w' && p[i - 2] == u'w' && p[i - 3] == u'w')
            return true;
    }
    return false;
}

} // namespace

std::vector<MarkdownBlock> MarkdownCache::parseBlocks(const QString& text) {
    MarkdownParser::Reader reader(normalisedLineEnds(text));
    return reader.blocks();
}

std::vector<MarkdownBlock> MarkdownCache::blocks(const QString& text) {
    if (const auto hit = blockCache().find(text))
        return **hit;
    auto parsed = std::make_shared<const std::vector<MarkdownBlock>>(parseBlocks(text));
    // The parsed blocks hold about as much text as their source.
    blockCache().insert(text, parsed, 2 * text.size() + 1);
    return *parsed;
}

StyledText MarkdownCache::styleInline(const QString& text) {
    StyledText styled = InlineMarkdown::parse(text);
    styleCode(styled);
    flagDeceptiveLinks(styled);
    autolink(styled);
    return styled;
}

StyledText MarkdownCache::inlineText(const QString& text) {
    if (auto hit = inlineCache().find(text))
        return std::move(*hit);
    StyledText styled = styleInline(text);
    inlineCache().insert(text, styled, text.size() + styled.text().size() + 1);
    return styled;
}

MarkdownCache::Usage MarkdownCache::usage() {
    return Usage{blockCache().count(), blockCache().cost(), inlineCache().count(), inlineCache().cost()};
}

void MarkdownCache::clear() {
    blockCache().clear();
    inlineCache().clear();
}

void MarkdownCache::styleCode(StyledText& text) {
    // Code spans are runs of their own already (the code flag sets them apart), so the look
    // is set on those runs in place.
    // The look follows from the code flag alone, so runs that differed still differ.
    text.restyleRuns([](StyledText::Run& run) {
        if (run.attributes.flags & StyledText::code) {
            run.attributes.font = StyledText::Font::monospacedBody;
            run.attributes.secondaryBackgroundOpacity = 0.15;
        }
    });
}

void MarkdownCache::flagDeceptiveLinks(StyledText& text) {
    struct Entry {
        qsizetype start;
        qsizetype end;
        LinkTarget url;
    };
    if (std::none_of(text.runs().begin(), text.runs().end(),
                     [](const StyledText::Run& r) { return !r.attributes.link.isEmpty(); }))
        return;
    // A piece seldom holds more than a few links: keep them off the heap.
    QVarLengthArray<Entry, 8> entries;
    for (const StyledText::Run& run : text.runs()) {
        if (run.attributes.link.isEmpty())
            continue;
        if (!entries.empty() && entries.back().end == run.start && entries.back().url == run.attributes.link)
            entries.back().end = run.start + run.length;
        else
            entries.push_back(Entry{run.start, run.start + run.length, run.attributes.link});
    }
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        // The label is read in place; the text changes only after the test.
        const QString label =
            QString::fromRawData(text.text().constData() + entry->start, entry->end - entry->start);
        // Most labels name no host; only those need the link parsed.
        if (!ChatLinkPolicy::hostNamed(label))
            continue;
        const auto target = ChatLinkPolicy::deceptiveTarget(label, entry->url.url());
        if (!target)
            continue;
        StyledText::Attributes only;
        only.link = entry->url;
        text.insert(entry->end, QStringLiteral(" (opens ") + *target + u')', only);
    }
}

void MarkdownCache::autolink(StyledText& text) {
    const QString& plain = text.text();
    if (!mayHoldWebAddress(plain))
        return;
    for (const WebAddressDetector::Match& match : WebAddressDetector::matches(plain)) {
        bool taken = false;
        const qsizetype end = match.start + match.length;
        for (const StyledText::Run& run : text.runs()) {
            if (run.start >= end)
                break;
            if (run.start + run.length <= match.start)
                continue;
            if (!run.attributes.link.isEmpty() || (run.attributes.flags & StyledText::code)) {
                taken = true;
                break;
            }
        }
        if (!taken)
            text.setLink(match.start, match.length, match.url);
    }
}

} // namespace tevra
