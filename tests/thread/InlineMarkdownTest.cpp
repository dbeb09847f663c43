#include "BlockNotation.h"
#include "MarkdownCache.h"

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::notation;

namespace {

struct InlineCase {
    const char* input;
    const char* expected;
};

const InlineCase inlineCases[] = {
    {"", ""},
    {"plain", "<plain>"},
    // Block syntax stays text and every space and line break is kept.
    {"# x\n1. y\n> z", "<# x\n1. y\n> z>"},
    {"a  \n  b ", "<a  \n  b >"},
    // Emphasis by the delimiter rules.
    {"*a* **b** ***c***", "<a{e}>< ><b{s}>< ><c{es}>"},
    {"_a_ __b__", "<a{e}>< ><b{s}>"},
    {"snake_case_name", "<snake_case_name>"},
    {"2*3*4", "<2><3{e}><4>"},
    {"a * b * c", "<a * b * c>"},
    {"**a*", "<*><a{e}>"},
    {"*a **b** c*", "<a {e}><b{es}>< c{e}>"},
    {"*a**b*", "<a**b{e}>"},
    {"**unclosed", "<**unclosed>"},
    {"a ~~b~~ ~c~ ~~~d~~~", "<a ><b{x}>< ><c{x}>< ~~~d~~~>"},
    {"~~a~", "<~~a~>"},
    // Code spans win over everything else inside them.
    {"`code` x", "<code{cm}>< x>"},
    {"*a `b*` c", "<*a ><b*{cm}>< c>"},
    {"`` `x` ``", "<`x`{cm}>"},
    {"``a``b`", "<a{cm}><b`>"},
    {"` `", "< {cm}>"},
    {"`[a](b)`", "<[a](b){cm}>"},
    // Escapes and entities.
    {"\\*no\\* \\q", "<*no* \\q>"},
    {"a\\\nb", "<a\nb>"},
    {"&amp; &#65; &#x1F600; &bogus; &#0; &", "<& A \U0001F600 &bogus; \uFFFD &>"},
    // Every named reference of HTML, in its own letter case.
    {"&Eacute;t&eacute; &frac13; &AMP; &ngE; &Amp;", "<\u00C9t\u00E9 \u2153 & \u2267\u0338 &Amp;>"},
    // Links, titles and autolinks.
    {"[t](http://x.org \"T\")", "<t->http://x.org\"T\">"},
    {"[t](<a b.md> 'q')", "<t->a b.md\"q\">"},
    {"[*a* b](u)", "<a{e}->u>< b->u>"},
    {"[a [b](u) c](v)", "<[a ><b->u>< c](v)>"},
    {"[a](b(c)d)", "<a->b(c)d>"},
    // Neighbouring links merge only when they open the same address with the same title.
    {"[a](https://x.org/p)[b](https://X.ORG/p)", "<ab->https://x.org/p>"},
    {"[a](https://x.org/p)[b](HTTPS://x.org/p)", "<ab->https://x.org/p>"},
    {"[a](https://x.org/p)[b](https://x.org/P)", "<a->https://x.org/p><b->https://x.org/P>"},
    {"[a](https://x.org/p \"T\")[b](https://x.org/p)", "<a->https://x.org/p\"T\"><b->https://x.org/p>"},
    {"[a](", "<[a](>"},
    {"[a] (b)", "<[a] (b)>"},
    {"]x[", "<]x[>"},
    {"<https://a.org/c>", "<https://a.org/c->https://a.org/c>"},
    {"<me@x.org>", "<me@x.org->mailto:me@x.org>"},
    // A picture shows its description as text; a link around it still links.
    {"![a *b*](p.png) c", "<a ><b{e}>< c>"},
    {"[![badge](b.svg)](https://ci.x.org)", "<badge->https://ci.x.org>"},
    {"![a [b](u) c](p.png)", "<a ><b->u>< c>"},
    {"\\![a](u) !![b](v) ![c](", "<!><a->u>< !b ![c](>"},
    {"<not a link>", "<<not a link>>"},
    {"a<b", "<a<b>"},
};

TEST(InlineMarkdown, StylesPiecesByTheInlineRules) {
    for (const InlineCase& c : inlineCases) {
        EXPECT_EQ(notation(MarkdownCache::styleInline(QString::fromUtf8(c.input))),
                  QString::fromUtf8(c.expected))
            << c.input;
    }
}

TEST(InlineMarkdown, BracketNestingIsCapped) {
    // Beyond the cap brackets are text; the text itself is kept whole.
    const QString deep = QString(40, u'[') + QStringLiteral("x](u)");
    const StyledText t = MarkdownCache::styleInline(deep);
    QString linked;
    for (const StyledText::Run& r : t.runs()) {
        if (!r.attributes.link.isEmpty())
            linked += t.text().mid(r.start, r.length);
    }
    EXPECT_EQ(linked, QString(8, u'[') + QStringLiteral("x"));
    EXPECT_EQ(t.text(), QString(39, u'[') + QStringLiteral("x"));
}

struct LinkCase {
    const char* input;
    const char* expected;
};

const LinkCase linkCases[] = {
    // A label naming another host gets the real host right after it.
    {"[github.com](https://evil.example/x)", "<github.com (opens evil.example)->https://evil.example/x>"},
    {"[Docs.Example.com](https://WWW.Other.io)",
     "<Docs.Example.com (opens www.other.io)->https://www.other.io>"},
    // The same host, a leading "www." on either side ignored: honest.
    {"[www.github.com](https://github.com)", "<www.github.com->https://github.com>"},
    {"[github.com/a](https://www.github.com/b)", "<github.com/a->https://www.github.com/b>"},
    // Labels that name no host, and links that are not web links.
    {"[README.md](https://x.org)", "<README.md->https://x.org>"},
    {"[click here](https://x.org)", "<click here->https://x.org>"},
    {"[github.com](mailto:a@b.org)", "<github.com->mailto:a@b.org>"},
    // A label of several styles is one link; the added text carries the link only (so it
    // joins the label's last run when that run has no other style).
    {"[**git**hub.com](https://evil.io)",
     "<git{s}->https://evil.io><hub.com (opens evil.io)->https://evil.io>"},
    {"[github.**com**](https://evil.io)",
     "<github.->https://evil.io><com{s}->https://evil.io>< (opens evil.io)->https://evil.io>"},
    // Two links, each flagged after its own label.
    // The host is shown as the address writes it, in its ASCII form: decoded, an encoded
    // international name could show letters that only look like those of the label.
    {"[google.com](https://xn--ggle-55da.com)",
     "<google.com (opens xn--ggle-55da.com)->https://g\u043e\u043egle.com>"},
    {"[google.com](https://g\u043e\u043egle.com/x)",
     "<google.com (opens xn--ggle-55da.com)->https://g\u043e\u043egle.com/x>"},
    {"[a.com](https://B.Org/x)", "<a.com (opens b.org)->https://b.org/x>"},
    // A dot written as an entity, or one the URL parser reads as a dot, names a host too.
    {"[github&#46;com](https://evil.example/x)", "<github.com (opens evil.example)->https://evil.example/x>"},
    {"[github\u3002com](https://evil.example/x)",
     "<github\u3002com (opens evil.example)->https://evil.example/x>"},
    {"[a.com](https://b.org) and [c.com](https://d.org)",
     "<a.com (opens b.org)->https://b.org>< and ><c.com (opens "
     "d.org)->https://d.org>"},
    // Bare web addresses become links, without trailing punctuation; never inside code or
    // over an existing link.
    {"see https://example.com/a.", "<see ><https://example.com/a->https://example.com/a><.>"},
    {"(www.example.com)", "<(><www.example.com->http://www.example.com><)>"},
    {"`https://x.org` https://y.org", "<https://x.org{cm}>< ><https://y.org->https://y.org>"},
    {"[https://a.org](https://a.org)", "<https://a.org->https://a.org>"},
    {"[x.com](https://www.y.org) https://z.org",
     "<x.com (opens www.y.org)->https://www.y.org>< ><https://z.org->https://z.org>"},
    {"file://x and javascript://y", "<file://x and javascript://y>"},
    {"go to http:// now, xhttps://a.org or me@x.org", "<go to http:// now, xhttps://a.org or me@x.org>"},
    {"see https://a.org/x_(y)), ok", "<see ><https://a.org/x_(y)->https://a.org/x_(y)><), ok>"},
};

TEST(MarkdownLinks, DeceptiveLabelsAndBareAddresses) {
    for (const LinkCase& c : linkCases) {
        EXPECT_EQ(notation(MarkdownCache::styleInline(QString::fromUtf8(c.input))),
                  QString::fromUtf8(c.expected))
            << c.input;
    }
}

// Bare addresses are looked for sixteen code units at a time: one at every offset, so that
// each of its marks ("w" before ".", ":" before "/") also falls on either side of a
// stretch's edge, with text after it so that no later stretch overlaps that edge.
TEST(MarkdownLinks, BareAddressesAreFoundAtEveryOffset) {
    const QString after = u' ' + QString(40, u'b');
    for (const QString& address :
         {QStringLiteral("www.example.com"), QStringLiteral("https://example.com")}) {
        const QString target = address.startsWith(u'w') ? QStringLiteral("http://") + address : address;
        for (qsizetype offset = 0; offset < 40; ++offset) {
            const QString before = QString(offset, u'a') + u' ';
            EXPECT_EQ(notation(MarkdownCache::styleInline(before + address + after)),
                      QStringLiteral("<%1><%2->%3><%4>").arg(before, address, target, after))
                << offset << qPrintable(address);
        }
    }
}

} // namespace
