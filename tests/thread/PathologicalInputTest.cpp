#include "MarkdownCache.h"

#include <gtest/gtest.h>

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
        EXPECT_FALSE(blocks.empty()) << c.name;
    }
}

} // namespace
