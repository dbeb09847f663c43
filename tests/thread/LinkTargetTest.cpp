/*
 * Holds LinkTarget to the behaviour of QUrl. Both tests parse the same table of sources with QUrl
 * and take its answer as the right one, first source by source, then for equality between pairs. A
 * source added to the table is therefore covered by both tests without further changes.
 */
#include "LinkTarget.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace tevra;

namespace {

// Sources a link can carry, plain web addresses and every near miss of one.
const char* const sources[] = {
    "https://example.com/docs/x",
    "http://example.com",
    "https://Example.COM/Path",
    "https://a-b.example.org/x_y.z~w/?q=1&r=2#frag",
    "https://example.com/",
    "https://example.com?x",
    "https://example.com#f",
    "https://example.com/a#b#c",
    "https://example.com/a b",
    "https://example.com/%zz",
    "https://example.com/%41",
    "https://example.com:8080/x",
    "https://example.com:99999/x",
    "https://user@example.com/x",
    "https://exa_mple.com/x",
    "https://-a.com/x",
    "https://a-.com/x",
    "https://a..b/x",
    "https://example.com./x",
    "https://.example.com/x",
    "https://1.2.3.4/x",
    "https://999.1.1.1/x",
    "https://1.2.3/x",
    "https://xn--zz.com/x",
    "https://xn--bcher-kva.example/x",
    "https://ab--cd.com/x",
    "https://[::1]/x",
    "https://[zz/x",
    "https://",
    "https:///x",
    "HTTPS://example.com/x",
    "http://ex\u00e4mple.com/x",
    "ftp://example.com/x",
    "mailto:a@b.c",
    "docs/x.md",
    ":bad",
    "1abc:def",
    "",
    "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com/x",
};

TEST(LinkTarget, ReadsEverySourceAsTheUrlParserDoes) {
    for (const char* raw : sources) {
        const QString source = QString::fromUtf8(raw);
        const QUrl expected(source);
        const LinkTarget target = LinkTarget::fromSource(source);
        EXPECT_EQ(target.url(), expected) << raw;
        // Compares the written form too, so the match does not rest on QUrl's own equality alone.
        EXPECT_EQ(target.url().toString(QUrl::FullyEncoded), expected.toString(QUrl::FullyEncoded)) << raw;
        EXPECT_EQ(target.isValid(), expected.isValid()) << raw;
        EXPECT_EQ(target.isEmpty(), expected.isEmpty()) << raw;
        // Whatever is kept unparsed must be something the parser takes as it is.
        if (LinkTarget::isPlainWebAddress(source)) {
            // Works one way only: a source that isPlainWebAddress() turns down may still be valid,
            // and only a wrongly accepted one fails here.
            EXPECT_TRUE(expected.isValid() && !expected.isEmpty() && !expected.host().isEmpty()) << raw;
        }
    }
}

TEST(LinkTarget, ComparesAsTheParsedUrlsCompare) {
    QStringList all;
    for (const char* raw : sources)
        all.append(QString::fromUtf8(raw));
    // Pairs that differ only where parsing evens them out.
    all << QStringLiteral("https://EXAMPLE.com/docs/x") << QStringLiteral("https://example.com/Docs/x")
        << QStringLiteral("https://example.com/docs/x?") << QStringLiteral("https://example.com/docs/x#");
    // Pairs are taken in both orders, and a source also with itself, so the comparison must give
    // the same answer from either side.
    for (const QString& a : all) {
        for (const QString& b : all) {
            // Both outcomes occur: a host in capitals equals the same host in small letters, while
            // /Docs/x and /docs/x stay different, since case counts in a path.
            const bool expected = QUrl(a) == QUrl(b);
            EXPECT_EQ(LinkTarget::fromSource(a) == LinkTarget::fromSource(b), expected)
                << qPrintable(a) << " / " << qPrintable(b);
            // The right side comes from a parsed QUrl here, so a target made from text must also
            // match one made from a URL.
            EXPECT_EQ(LinkTarget::fromSource(a) == LinkTarget(QUrl(b)), expected)
                << qPrintable(a) << " / " << qPrintable(b);
        }
    }
    EXPECT_TRUE(LinkTarget() == LinkTarget(QUrl()));
    EXPECT_FALSE(LinkTarget() == LinkTarget::fromSource(QStringLiteral("https://example.com")));
}

} // namespace
