#include "MarkdownCache.h"

#include "BoundedCache.h"
#include "CharScan.h"
#include "ChatLinkPolicy.h"
#include "InlineMarkdown.h"
#include "MarkdownParser.h"
#include "WebAddressDetector.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <mutex>

namespace tevra {

namespace {

BoundedCache<MarkdownBlocks>& blockCache() {
    static BoundedCache<MarkdownBlocks> cache(MarkdownCache::blockCountLimit, MarkdownCache::blockSizeLimit);
    return cache;
}

BoundedCache<StyledText>& inlineCache() {
    static BoundedCache<StyledText> cache(MarkdownCache::inlineCountLimit, MarkdownCache::inlineSizeLimit);
    return cache;
}

// The documents parsed last, so that a text continuing one of them (the next chunk of a
// streamed answer) is parsed only from where it may differ.
class RecentDocuments {
public:
    // Streamed answers are far shorter: longer texts are not kept here.
    static constexpr qsizetype sizeLimit = 512 * 1024;

    // The longest that `text` may continue. Only its ends are compared here: the parse
    // compares the whole and reads the text afresh when it does not continue it after all.
    MarkdownBlocks continuedBy(QStringView text) {
        std::lock_guard lock(m_mutex);
        MarkdownBlocks best;
        for (const MarkdownBlocks& d : m_documents) {
            if (!d || d->source().size() > text.size() ||
                (best && d->source().size() <= best->source().size()))
                continue;
            const QStringView source = d->source();
            const qsizetype ends = std::min<qsizetype>(source.size(), 16);
            if (text.startsWith(source.left(ends)) &&
                text.mid(source.size() - ends, ends) == source.right(ends))
                best = d;
        }
        return best;
    }

    // `parsed` takes the place of `base`, or of the oldest.
    void replace(const MarkdownBlocks& base, const MarkdownBlocks& parsed) {
        if (parsed->source().size() > sizeLimit)
            return;
        std::lock_guard lock(m_mutex);
        auto slot = std::find(m_documents.begin(), m_documents.end(), base);
        if (!base || slot == m_documents.end()) {
            std::move_backward(m_documents.begin(), m_documents.end() - 1, m_documents.end());
            slot = m_documents.begin();
        }
        *slot = parsed;
    }

    void clear() {
        std::lock_guard lock(m_mutex);
        m_documents.fill(nullptr);
    }

private:
    std::mutex m_mutex;
    std::array<MarkdownBlocks, 4> m_documents;
};

RecentDocuments& recentDocuments() {
    static RecentDocuments recent;
    return recent;
}

// Whether the text holds "://" (after a scheme) or "www." at all: the detector runs only then.
bool mayHoldWebAddress(QStringView text) {
    return charscan::containsWebMarker(text.utf16(), text.size());
}

// A builder per thread for the passes that rebuild a text.
StyledText::Builder& spareBuilder() {
    thread_local StyledText::Builder spare;
    return spare;
}

// What the builder made, in place of `text`.
void replaceWithBuilt(StyledText& text, StyledText::Builder& built) {
    text = built.take();
    built.release();
}

} // namespace

MarkdownBlocks MarkdownCache::parseBlocks(const QString& text) {
    return MarkdownParser::parse(text);
}

MarkdownBlocks MarkdownCache::parseBlocks(const QString& text, const MarkdownBlocks& base) {
    return MarkdownParser::parse(text, base.get());
}

MarkdownBlocks MarkdownCache::blocks(const QString& text) {
    if (auto hit = blockCache().findShared(text))
        return std::move(*hit);
    const size_t hash = BoundedCache<MarkdownBlocks>::hashOf(text);
    if (auto hit = blockCache().find(text, hash))
        return std::move(*hit);
    const MarkdownBlocks base = recentDocuments().continuedBy(text);
    MarkdownBlocks parsed = MarkdownParser::parse(text, base.get());
    recentDocuments().replace(base, parsed);
    blockCache().insert(text, hash, parsed, parsed->footprint());
    return parsed;
}

StyledText MarkdownCache::styleInline(QStringView text) {
    bool mayDeceive = false;
    StyledText styled = InlineMarkdown::parseWithCodeLook(text, mayDeceive);
    if (mayDeceive)
        flagDeceptiveLinks(styled);
    autolink(styled);
    return styled;
}

StyledText MarkdownCache::inlineText(QStringView text) {
    const size_t hash = BoundedCache<StyledText>::hashOf(text);
    if (auto hit = inlineCache().find(text, hash))
        return std::move(*hit);
    StyledText styled = styleInline(text);
    inlineCache().insert(text, hash, styled, text.size() + styled.footprint() + 1);
    return styled;
}

MarkdownCache::Usage MarkdownCache::usage() {
    return Usage{blockCache().count(), blockCache().cost(), inlineCache().count(), inlineCache().cost()};
}

void MarkdownCache::clear() {
    blockCache().clear();
    inlineCache().clear();
    recentDocuments().clear();
}

void MarkdownCache::flagDeceptiveLinks(StyledText& text) {
    const std::span<const StyledText::Run> runs = text.runs();
    struct Entry {
        qsizetype start;
        qsizetype end;
        const LinkTarget* url;
    };
    // A piece seldom holds more than a few links: keep them off the heap. The runs do not
    // change until the flags are placed.
    QVarLengthArray<Entry, 8> entries;
    for (const StyledText::Run& run : runs) {
        if (run.attributes.link.isEmpty())
            continue;
        if (!entries.empty() && entries.back().end == run.start && *entries.back().url == run.attributes.link)
            entries.back().end = run.start + run.length;
        else
            entries.push_back(Entry{run.start, run.start + run.length, &run.attributes.link});
    }
    if (entries.empty())
        return;
    struct Flag {
        qsizetype at;
        QString text;
        LinkTarget url;
    };
    QVarLengthArray<Flag, 4> flags;
    const QStringView plain = text.text();
    for (const Entry& entry : entries) {
        // A host needs a dot, or text beyond ASCII that the URL parser may turn into one:
        // most labels are words, settled here without a copy.
        const QStringView view = plain.mid(entry.start, entry.end - entry.start);
        if (!view.contains(u'.') && charscan::isAscii(view.utf16(), view.size()))
            continue;
        // The label is read in place.
        const QString label = QString::fromRawData(reinterpret_cast<const QChar*>(plain.data()) + entry.start,
                                                   entry.end - entry.start);
        // Most labels name no host; only those need the link parsed.
        if (!ChatLinkPolicy::hostNamed(label))
            continue;
        const auto target = ChatLinkPolicy::deceptiveTarget(label, entry.url->url());
        if (!target)
            continue;
        // The host as the address writes it: a decoded international name could show letters
        // that only look like those of the label.
        QString host = entry.url->asciiHost();
        if (host.isEmpty())
            host = *target;
        flags.push_back(Flag{entry.end, QStringLiteral(" (opens ") + host + u')', entry.url->withoutTitle()});
    }
    if (flags.empty())
        return;
    // Rebuilt in one pass: each flag goes right after the run that ends its label, with the
    // link as its only attribute.
    StyledText::Builder& out = spareBuilder();
    out.clear();
    qsizetype next = 0;
    for (const StyledText::Run& run : runs) {
        out.append(plain.mid(run.start, run.length), run.attributes);
        if (next < flags.size() && flags[next].at == run.start + run.length) {
            StyledText::Attributes only;
            only.link = flags[next].url;
            out.append(flags[next].text, only);
            ++next;
        }
    }
    replaceWithBuilt(text, out);
}

void MarkdownCache::autolink(StyledText& text) {
    const QStringView plain = text.text();
    if (!mayHoldWebAddress(plain))
        return;
    const std::vector<WebAddressDetector::Match> found = WebAddressDetector::matches(plain);
    const std::span<const StyledText::Run> runs = text.runs();
    // Matches and runs both go forward: one walk finds the matches over which no run has a
    // link or code already.
    std::vector<const WebAddressDetector::Match*> taken;
    size_t r = 0;
    for (const WebAddressDetector::Match& match : found) {
        const qsizetype end = match.start + match.length;
        while (r < runs.size() && runs[r].start + runs[r].length <= match.start)
            ++r;
        bool free = true;
        for (size_t k = r; k < runs.size() && runs[k].start < end; ++k) {
            if (!runs[k].attributes.link.isEmpty() || (runs[k].attributes.flags & StyledText::code)) {
                free = false;
                break;
            }
        }
        if (free)
            taken.push_back(&match);
    }
    if (taken.empty())
        return;
    StyledText::Builder& out = spareBuilder();
    out.clear();
    size_t m = 0;
    for (const StyledText::Run& run : runs) {
        const qsizetype end = run.start + run.length;
        for (qsizetype at = run.start; at < end;) {
            while (m < taken.size() && taken[m]->start + taken[m]->length <= at)
                ++m;
            if (m < taken.size() && taken[m]->start <= at) {
                const qsizetype stop = std::min(end, taken[m]->start + taken[m]->length);
                StyledText::Attributes linked = run.attributes;
                linked.link = taken[m]->url;
                out.append(plain.mid(at, stop - at), linked);
                at = stop;
            } else {
                const qsizetype stop = m < taken.size() ? std::min(end, taken[m]->start) : end;
                out.append(plain.mid(at, stop - at), run.attributes);
                at = stop;
            }
        }
    }
    replaceWithBuilt(text, out);
}

} // namespace tevra
