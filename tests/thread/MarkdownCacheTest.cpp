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

TEST(MarkdownCache, LineEndsAreNormalisedButKeyedRaw) {
    MarkdownCache::clear();
    const auto lf = MarkdownCache::blocks("# a\n\n- b\n- c");
    const auto crlf = MarkdownCache::blocks("# a\r\n\r\n- b\r\n- c");
    const auto cr = MarkdownCache::blocks("# a\r\r- b\r- c");
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(lf, cr);
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 3);
    EXPECT_EQ(MarkdownCache::blocks("# a\n\n- b\n- c"), lf);
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 3);

    EXPECT_TRUE(MarkdownCache::blocks(QString()).empty());
    EXPECT_TRUE(MarkdownCache::inlineText(QString()).isEmpty());
    EXPECT_EQ(MarkdownCache::usage().blockEntries, 4);
    EXPECT_EQ(MarkdownCache::usage().inlineEntries, 1);
}

TEST(MarkdownCache, InlineHitReturnsTheSameStyledText) {
    MarkdownCache::clear();
    const StyledText first = MarkdownCache::inlineText("**a** [b.com](https://c.org) `d`");
    EXPECT_EQ(MarkdownCache::inlineText("**a** [b.com](https://c.org) `d`"), first);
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
    EXPECT_EQ(MarkdownCache::blocks(answer).size(), 300u);
    EXPECT_EQ(MarkdownCache::usage().blockEntries, usage.blockEntries);
}

} // namespace
