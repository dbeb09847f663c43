#include "MarkdownCache.h"
#include "BlockNotation.h"
#include "BoundedCache.h"

#include <gtest/gtest.h>

using namespace tevra;

namespace {

TEST(BoundedCache, EvictsLeastRecentlyUsedByCountAndBySize) {
    BoundedCache<int> cache(3, 10);
    cache.insert("a", 1, 2);
    cache.insert("b", 2, 2);
    cache.insert("c", 3, 2);
    EXPECT_EQ(cache.find("a"), 1); // now most recently used
    cache.insert("d", 4, 2);       // over the count: "b" goes
    EXPECT_FALSE(cache.find("b"));
    EXPECT_EQ(cache.count(), 3);

    cache.insert("e", 5, 7); // over the size: the oldest go until it fits
    EXPECT_EQ(cache.cost(), 9);
    EXPECT_EQ(cache.find("e"), 5);
    EXPECT_EQ(cache.find("d"), 4);
    EXPECT_FALSE(cache.find("a"));
    EXPECT_FALSE(cache.find("c"));

    cache.insert("e", 6, 1); // replacing an entry replaces its cost too
    EXPECT_EQ(cache.cost(), 3);
    EXPECT_EQ(cache.find("e"), 6);

    cache.insert("huge", 7, 11); // larger than the whole budget: not kept, nothing evicted
    EXPECT_FALSE(cache.find("huge"));
    EXPECT_EQ(cache.count(), 2);
}

TEST(BoundedCache, KeysSharingCharactersAreFoundByThemAndChangedKeysAreNot) {
    BoundedCache<int> cache(4, 100);
    const QString key = QStringLiteral("abc") + QStringLiteral("def");
    cache.insert(key, 1, 1);
    QString same = key;
    EXPECT_EQ(cache.find(same), 1);
    same[0] = u'x'; // no longer shares them
    EXPECT_FALSE(cache.find(same));
    EXPECT_EQ(cache.find(QString(key.constData(), key.size())), 1);
    QString shorter = key;
    shorter.chop(1);
    EXPECT_FALSE(cache.find(shorter));
    // A string over characters it does not own is copied, never kept as it is.
    QString outside = QStringLiteral("outside");
    cache.insert(QString::fromRawData(outside.constData(), outside.size()), 2, 1);
    outside[0] = u'O';
    EXPECT_EQ(cache.find(QStringLiteral("outside")), 2);
}

TEST(MarkdownCache, LineEndsAreNormalisedButKeyedRaw) {
    MarkdownCache::clear();
    const auto lf = MarkdownCache::blocks("# a\n\n- b\n- c");
    const auto crlf = MarkdownCache::blocks("# a\r\n\r\n- b\r\n- c");
    const auto cr = MarkdownCache::blocks("# a\r\r- b\r- c");
    EXPECT_EQ(lf->blocks(), crlf->blocks());
    EXPECT_EQ(lf->blocks(), cr->blocks());
    EXPECT_EQ(test::notation(lf), "H1(a) L[0:• b;0:• c]");
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 3);
    // A hit hands out the very result stored.
    EXPECT_EQ(MarkdownCache::blocks("# a\n\n- b\n- c"), lf);
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 3);

    EXPECT_TRUE(MarkdownCache::blocks(QString())->blocks().empty());
    EXPECT_TRUE(MarkdownCache::inlineText(QString()).isEmpty());
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 4);
    EXPECT_EQ(MarkdownCache::usage().inlineEntries, 1);
}

TEST(MarkdownCache, InlineHitReturnsTheSameStyledText) {
    MarkdownCache::clear();
    const StyledText first = MarkdownCache::inlineText(u"**a** [b.com](https://c.org) `d`");
    EXPECT_EQ(MarkdownCache::inlineText(u"**a** [b.com](https://c.org) `d`"), first);
    EXPECT_EQ(MarkdownCache::usage().inlineEntries, 1);
    EXPECT_EQ(test::notation(first), "<a{s}>< ><b.com (opens c.org)->https://c.org>< ><d{cm}>");
}

// A long answer streamed in chunks asks for every growing prefix: the caches must stay
// within their size budget rather than hold hundreds of near-copies.
TEST(MarkdownCache, StreamedPrefixesStayWithinTheSizeBudget) {
    MarkdownCache::clear();
    QString answer;
    const QString chunk = QString(1000, u'x') + QStringLiteral("\n\n");
    for (int i = 0; i < 300; ++i) {
        answer += chunk;
        MarkdownCache::blocks(answer);
        MarkdownCache::inlineText(answer);
    }
    const auto usage = MarkdownCache::usage();
    EXPECT_LE(usage.blockSize, MarkdownCache::blockSizeLimit);
    EXPECT_LE(usage.inlineSize, MarkdownCache::inlineSizeLimit);
    EXPECT_LT(usage.blockEntries, 300);
    EXPECT_GT(usage.blockEntries, 0);
    // The newest prefix is the one kept.
    EXPECT_EQ(MarkdownCache::blocks(answer)->blocks().size(), 300);
    EXPECT_EQ(MarkdownCache::usage().blockEntries, usage.blockEntries);
}

} // namespace

namespace {

// Every kind of block, with the lookahead cases that decide where a block ends: a table
// row, a list continued across blank lines, a lazy line, an unclosed fence at the end.
const char* const streamedAnswer = "# Plan\n"
                                   "\n"
                                   "First we read the *config* and\n"
                                   "then the `cache`.\n"
                                   "| File | Lines |\n"
                                   "|:--|--:|\n"
                                   "| `a.ts` | 3 |\n"
                                   "\n"
                                   "- one\n"
                                   "  more of one\n"
                                   "\n"
                                   "\n"
                                   "  still one\n"
                                   "- [x] two\n"
                                   "\n"
                                   "> quoted\n"
                                   "> > deeper | not a table\n"
                                   "---\n"
                                   "1. first\n"
                                   "lazy line\n"
                                   "```ts\n"
                                   "  const x = 1;\n"
                                   "```\n"
                                   "  ~~~\n"
                                   "  code without end\n";

TEST(MarkdownCache, ATextContinuingAnEarlierOneParsesAsTheWholeText) {
    const QString lf = QString::fromUtf8(streamedAnswer);
    // Line ends of every kind: an earlier text may end between the two of a "\r\n".
    QString mixed = lf;
    mixed.replace(QStringLiteral("\n\n"), QStringLiteral("\r\n\r"));
    mixed.replace(QStringLiteral("|\n"), QStringLiteral("|\r\n"));
    for (const QString& text : {lf, mixed}) {
        const MarkdownBlocks whole = MarkdownCache::parseBlocks(text);
        ASSERT_EQ(test::notation(whole), test::notation(MarkdownCache::parseBlocks(lf)));
        qsizetype carried = 0;
        // The earlier text may end anywhere: inside a word, a marker, a row, a fence.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            const MarkdownBlocks earlier = MarkdownCache::parseBlocks(text.left(cut));
            const MarkdownBlocks continued = MarkdownCache::parseBlocks(text, earlier);
            ASSERT_EQ(test::notation(continued), test::notation(whole)) << "cut at " << cut;
            EXPECT_EQ(continued->commonLeadingBlocks(*whole), whole->blocks().size());
            if (!earlier->blocks().empty() &&
                continued->blocks()[0].identity() == earlier->blocks()[0].identity())
                ++carried;
        }
        // Most cuts leave settled blocks to carry over.
        EXPECT_GT(carried, text.size() / 2);
    }
}

TEST(MarkdownCache, AStreamedAnswerKeepsItsSettledBlocks) {
    MarkdownCache::clear();
    const MarkdownBlocks first = MarkdownCache::blocks(QStringLiteral("# Title\n\nFirst"));
    const MarkdownBlocks second = MarkdownCache::blocks(QStringLiteral("# Title\n\nFirst part.\n\nSec"));
    const MarkdownBlocks third =
        MarkdownCache::blocks(QStringLiteral("# Title\n\nFirst part.\n\nSecond part"));
    ASSERT_EQ(test::notation(third), "H1(Title) P(First part.) P(Second part)");
    // The heading was settled at once; the first paragraph once a blank line followed it.
    EXPECT_EQ(second->blocks()[0].identity(), first->blocks()[0].identity());
    EXPECT_NE(second->blocks()[1].identity(), first->blocks()[1].identity());
    EXPECT_EQ(third->blocks()[1].identity(), second->blocks()[1].identity());
    EXPECT_NE(third->blocks()[2].identity(), second->blocks()[2].identity());
    // What a view of the earlier text may keep.
    EXPECT_EQ(second->commonLeadingBlocks(*first), 1);
    EXPECT_EQ(third->commonLeadingBlocks(*second), 2);

    // Without carried blocks, equal blocks still count as kept.
    const MarkdownBlocks fresh =
        MarkdownCache::parseBlocks(QStringLiteral("# Title\n\nFirst part.\n\nOther"));
    EXPECT_EQ(fresh->commonLeadingBlocks(*third), 2);
    EXPECT_EQ(MarkdownCache::parseBlocks(QStringLiteral("# Other"))->commonLeadingBlocks(*third), 0);
}

TEST(MarkdownCache, StreamedChunksWithCarriageReturnsParseAsAWhole) {
    MarkdownCache::clear();
    const QString text = QString::fromUtf8(streamedAnswer).replace(u'\n', QStringLiteral("\r\n"));
    const QString expected = test::notation(MarkdownCache::parseBlocks(QString::fromUtf8(streamedAnswer)));
    for (qsizetype cut = 1; cut <= text.size(); cut += 7)
        MarkdownCache::blocks(text.left(cut));
    EXPECT_EQ(test::notation(MarkdownCache::blocks(text)), expected);
}

TEST(MarkdownDocument, TextsViewTheSourceUnlessTheyAreRewritten) {
    const MarkdownBlocks doc =
        MarkdownCache::parseBlocks(QStringLiteral("one\ntwo\n\n- item\n  more\n\n| a | b \\| c |\n|-|-|\n"));
    const QStringView source = doc->source();
    const auto inSource = [&](QStringView v) {
        return v.data() >= source.data() && v.data() + v.size() <= source.data() + source.size();
    };
    const MarkdownBlockList blocks = doc->blocks();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_TRUE(inSource(blocks[0].text()));
    // An indented continuation line loses its indentation: that text is the document's own.
    EXPECT_EQ(blocks[1].items()[0].text, QStringLiteral("item\nmore"));
    EXPECT_FALSE(inSource(blocks[1].items()[0].text));
    EXPECT_TRUE(inSource(blocks[2].header()[0]));
    EXPECT_EQ(blocks[2].header()[1], QStringLiteral("b | c"));
    EXPECT_FALSE(inSource(blocks[2].header()[1]));
}

} // namespace
