#include "MarkdownCache.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tevra;

namespace {

// Inputs that once overflowed the stack or went quadratic must simply finish.
TEST(MarkdownPathologicalInput, FinishesWithoutCrashing) {
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"100000 quote markers", QString(100000, u'>')},
        {"100000 quote markers with spaces", QStringLiteral("> ").repeated(50000) + QStringLiteral("x")},
        {"100000 open brackets", QString(100000, u'[')},
        {"brackets closing into links",
         QStringLiteral("[").repeated(50000) + QStringLiteral("](u)").repeated(50000)},
        {"10000 unclosed backticks", QString(10000, u'`')},
        {"10000 unclosed backtick runs",
         QStringLiteral("`a").repeated(5000) + QStringLiteral("``b").repeated(5000)},
        {"growing backtick runs",
         [] {
             QString s;
             for (int i = 1; i < 300; ++i)
                 s += QString(i, u'`') + u' ';
             return s;
         }()},
        {"50000 emphasis openers", QStringLiteral("*a ").repeated(50000)},
        {"alternating delimiters", QStringLiteral("*_").repeated(50000)},
        {"deep parentheses in a link", QStringLiteral("[a](") + QString(50000, u'(')},
        {"many list levels",
         [] {
             QString s;
             for (int i = 0; i < 2000; ++i)
                 s += QString(i, u' ') + QStringLiteral("- x\n");
             return s;
         }()},
        {"pictures inside links inside pictures",
         QStringLiteral("![[").repeated(30000) + QStringLiteral("](p)").repeated(30000)},
        {"table of many columns", QStringLiteral("|a").repeated(20000) + QStringLiteral("|\n") +
                                      QStringLiteral("|-").repeated(20000) + QStringLiteral("|\n")},
    };
    for (const auto& c : cases) {
        const auto blocks = MarkdownCache::parseBlocks(c.text);
        const StyledText styled = MarkdownCache::styleInline(c.text);
        EXPECT_FALSE(styled.text().isEmpty()) << c.name;
        EXPECT_FALSE(blocks->blocks().empty()) << c.name;
    }
}

qsizetype countRuns(const StyledText& t, const std::function<bool(const StyledText::Run&)>& test) {
    qsizetype n = 0;
    for (const StyledText::Run& r : t.runs())
        n += test(r) ? 1 : 0;
    return n;
}

bool linked(const StyledText::Run& r) {
    return !r.attributes.link.isEmpty();
}

// About a megabyte of the worst repeating input for each pass, as one inline piece and as
// a whole text: a pass that rescans the text for each match takes minutes here, a linear
// one a few milliseconds.
TEST(MarkdownPathologicalInput, EveryPassIsLinearInAMegabyteOfRepeats) {
    constexpr qsizetype size = 1 << 20;
    const auto repeat = [](const QString& unit) { return unit.repeated(size / unit.size()); };
    const auto count = [&](const QString& unit) { return size / unit.size(); };

    {
        const QString unit = QStringLiteral("see https://a.org/x www.b.com ");
        const StyledText t = MarkdownCache::styleInline(repeat(unit));
        EXPECT_EQ(countRuns(t, linked), 2 * count(unit));
        EXPECT_EQ(t.runs()[1].attributes.link.toString(), "https://a.org/x");
        EXPECT_EQ(t.runs()[3].attributes.link.toString(), "http://www.b.com");
    }
    {
        // Addresses without a space between: one long address, then nothing to rescan.
        const QString unit = QStringLiteral("https://a.org/");
        const StyledText t = MarkdownCache::styleInline(repeat(unit));
        EXPECT_EQ(countRuns(t, linked), 1);
    }
    {
        // Trailing closers are weighed against the openers once, not once per closer.
        const QString unit = QStringLiteral("https://a.org/") + QString(50, u')') + u' ';
        const StyledText t = MarkdownCache::styleInline(repeat(unit));
        EXPECT_EQ(countRuns(t, linked), count(unit));
        EXPECT_EQ(t.text().mid(t.runs()[0].start, t.runs()[0].length), QStringLiteral("https://a.org/"));
    }
    {
        // "www" without the dot, and "://" without a scheme, again and again.
        const StyledText t = MarkdownCache::styleInline(repeat(QStringLiteral("www:// ")));
        EXPECT_EQ(countRuns(t, linked), 0);
    }
    {
        const QString unit = QStringLiteral("[a.com](https://b.org) ");
        const StyledText t = MarkdownCache::styleInline(repeat(unit));
        EXPECT_EQ(t.text(), QStringLiteral("a.com (opens b.org) ").repeated(count(unit)));
        // The flag carries the link only, like the plain label before it: one run each.
        EXPECT_EQ(countRuns(t, linked), count(unit));
    }
    {
        const QString unit = QStringLiteral("`a ");
        const StyledText t = MarkdownCache::styleInline(repeat(unit));
        EXPECT_EQ(
            countRuns(t, [](const StyledText::Run& r) { return r.attributes.flags & StyledText::code; }),
            count(unit) / 2);
    }
    {
        // Runs of one, two and three backticks, none ever closed by its own length after it.
        const QString unit = QStringLiteral("x```y``z`");
        const QString text = QStringLiteral("`") + repeat(unit);
        const StyledText t = MarkdownCache::styleInline(text);
        EXPECT_GT(
            countRuns(t, [](const StyledText::Run& r) { return r.attributes.flags & StyledText::code; }), 0);
        EXPECT_GT(t.text().size(), size / 2);
    }
    {
        const QString text = repeat(QStringLiteral("[a "));
        EXPECT_EQ(MarkdownCache::styleInline(text).text(), text);
    }
    {
        // Link attempts that fail after their destination, each one.
        const QString text = repeat(QStringLiteral("[a](b c "));
        EXPECT_EQ(MarkdownCache::styleInline(text).text(), text);
    }
    {
        const QString text = repeat(QStringLiteral("*a _b "));
        EXPECT_EQ(MarkdownCache::styleInline(text).text(), text);
        const StyledText nested = MarkdownCache::styleInline(repeat(QStringLiteral("**a* ")));
        EXPECT_EQ(
            countRuns(nested,
                      [](const StyledText::Run& r) { return r.attributes.flags & StyledText::emphasized; }),
            count(QStringLiteral("**a* ")));
    }
    {
        const QString unit = QStringLiteral("&amp;&#65;&bogus; ");
        EXPECT_EQ(MarkdownCache::styleInline(repeat(unit)).text(),
                  QStringLiteral("&A&bogus; ").repeated(count(unit)));
    }
    {
        // A table of a megabyte, and a line of a megabyte of pipes.
        const QString unit = QStringLiteral("| a | b \\| c | `d|e` |\n");
        const auto table = MarkdownCache::parseBlocks(QStringLiteral("|x|y|z|\n|-|-|-|\n") + repeat(unit));
        ASSERT_EQ(table->blocks().size(), 1);
        const MarkdownBlock b = table->blocks().front();
        EXPECT_EQ(b.rowCount(), count(unit));
        EXPECT_EQ(b.row(b.rowCount() - 1)[1], QStringLiteral("b | c"));
        const auto pipes = MarkdownCache::parseBlocks(QStringLiteral("a|b\n-|-\n") + QString(size, u'|'));
        EXPECT_EQ(pipes->blocks().front().rowCount(), 1);
    }
    {
        // Blank lines inside one list item, and items without end.
        const auto list =
            MarkdownCache::parseBlocks(QStringLiteral("- a\n") + repeat(QStringLiteral("\n\n  b\n")));
        ASSERT_EQ(list->blocks().size(), 1);
        EXPECT_EQ(list->blocks().front().items().size(), 1u);
        const auto items = MarkdownCache::parseBlocks(repeat(QStringLiteral("- a\n  b\n")));
        EXPECT_EQ(items->blocks().front().items().size(), size_t(count(QStringLiteral("- a\n  b\n"))));
    }
}

} // namespace
