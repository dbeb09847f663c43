/*
 * Checks the block parser at two levels. Whole texts go through parsed(), which writes the
 * resulting blocks in a compact notation that is compared as a string, while the helpers for
 * single lines and the Reader are called directly on small inputs. The main table of cases feeds
 * one parameterised test, so each grammar rule passes or fails under its own name. The last tests
 * cover state: how far a reader advances, and whether a text changed in place is read again.
 */
#include "MarkdownParser.h"
#include "BlockNotation.h"
#include "MarkdownCache.h"

#include <gtest/gtest.h>

using namespace tevra;
using tevra::test::notation;

namespace {

// The pointers refer to string literals, which live as long as the program, so copying a case into
// the test parameters is enough. The name also becomes part of the test's name and must stay
// unique once its punctuation and spaces turn into underscores.
struct BlockCase {
    const char* name;
    const char* input;
    const char* expected;
};

QString parsed(const QString& text) {
    return notation(MarkdownCache::parseBlocks(text));
}

// In the expected notation a space separates blocks. H2(x) is a heading with its level, P a
// paragraph, R a rule, C(language|code) a code block and Q[...] a quote around its own blocks.
// L[level:marker text;...] lists the items. T(a,b|L T|1,) holds header cells, alignments (L
// leading, C center, T trailing) and row cells; the empty cell after "1," fills up a row shorter
// than the header.
const BlockCase blockCases[] = {
    {"empty", "", ""},
    {"blank lines only", "  \n\t\n", ""},
    {"paragraph joins lines without indentation", "a  \n    b", "P(a  \nb)"},
    {"text then three hyphens is a rule", "text\n---", "P(text) R"},
    {"indented line is never code", "    word", "P(word)"},
    {"unclosed fence runs to the end", "``` sh run\na\nb", "C(sh|a\nb)"},
    {"backtick fence info with a backtick is text", "``` a`b\nx", "P(``` a`b\nx)"},
    {"tilde fence holds backticks, four tildes close", "~~~\n```\n~~~~\nafter", "C(|```) P(after)"},
    {"indented fence removes up to its indent, keeps tabs", "  ```\n    a\n \tb\n\tc\n  ```",
     "C(|  a\n\tb\n\tc)"},
    {"backtick run followed by a word closes nothing", "```\n``` x\n```", "C(|``` x)"},
    {"tilde fence info may hold backticks", "~~~ js `x`\ncode\n~~~", "C(js|code)"},
    {"fence interrupts a paragraph", "text\n```\ncode\n```", "P(text) C(|code)"},
    {"hash directly followed by a word is text", "#word", "P(#word)"},
    {"closing hashes removed", "## Title ##", "H2(Title)"},
    {"one closing hash removed", "# Title #", "H1(Title)"},
    {"hash without space before it stays", "# C#", "H1(C#)"},
    {"lone hash", "#", "H1()"},
    {"only hashes", "### ###", "H3()"},
    {"hash space hash space hash", "# # #", "H1(#)"},
    {"seven hashes are text", "####### x", "P(####### x)"},
    {"heading indented four is text", "    # x", "P(# x)"},
    {"heading indented three", "   ## x", "H2(x)"},
    {"heading with tab", "#\tx", "H1(x)"},
    {"spaced hyphens are a rule", "- - -", "R"},
    {"asterisks rule", "***", "R"},
    {"underscores rule", "___", "R"},
    {"two hyphens are a list item", "--", "P(--)"},
    {"mixed rule characters", "-*-", "P(-*-)"},
    {"bold word is no rule", "***a***", "P(***a***)"},
    {"quote then unmarked text", "> a\nb", "Q[P(a)] P(b)"},
    {"marker directly followed by a word", ">word", "Q[P(word)]"},
    {"nested quote", "> > x", "Q[Q[P(x)]]"},
    {"blank line ends a quote", "> a\n\n> b", "Q[P(a)] Q[P(b)]"},
    {"quote keeps a tab after the marker", ">\tx", "Q[P(x)]"},
    {"quote of a list", "> - a\n> - b", "Q[L[0:• a;0:• b]]"},
    {"table with alignments and a short row", "| a | b |\n|:--|--:|\n| 1 |", "T(a,b|L T|1,)"},
    {"table without outer pipes, long row cut", "a | b\n--- | :-:\n1 | 2 | 3", "T(a,b|L C|1,2)"},
    {"one column needs a leading pipe", "| a\n| - |\n| x", "T(a|L|x)"},
    {"one column without leading pipe is no table", "a |\n- |", "P(a |) L[0:• |]"},
    {"malformed delimiter row", "a | b\n--- | x", "P(a | b\n--- | x)"},
    {"delimiter count differs", "a | b\n---", "P(a | b) R"},
    {"table ends at a heading", "a|b\n-|-\n1|2\n# h", "T(a,b|L L|1,2) H1(h)"},
    {"table ends at a line without pipe", "a|b\n-|-\nx", "T(a,b|L L|) P(x)"},
    {"escaped and code pipes", "a|b\n-|-\n`x|y`|c\\|d", "T(a,b|L L|`x|y`,c|d)"},
    {"same numbers kept", "1. a\n1. b", "L[0:1. a;0:1. b]"},
    {"paren delimiter shows a dot", "3) x", "L[0:3. x]"},
    {"ten digits are text", "1234567890. x", "P(1234567890. x)"},
    {"nine digits", "123456789. x", "L[0:123456789. x]"},
    {"leading zeros", "007. x", "L[0:7. x]"},
    {"digit after dot is text", "1.5 apples", "P(1.5 apples)"},
    {"ticked box upper case", "- [X] Done", "L[0:•[x] Done]"},
    {"empty box alone", "- [ ]", "L[0:•[ ] ]"},
    {"box followed by a word is plain", "- [x]Done", "L[0:• [x]Done]"},
    {"continuation line joined", "- a\nb", "L[0:• a\nb]"},
    {"blank lines then indented text", "- a\n\n\n  b", "L[0:• a\n\nb]"},
    {"blank line then unindented text", "- a\n\nb", "L[0:• a] P(b)"},
    {"blank line then another item", "- a\n\n- b", "L[0:• a;0:• b]"},
    {"list then heading", "- a\n# h", "L[0:• a] H1(h)"},
    {"list then fence", "- a\n```\nx\n```", "L[0:• a] C(|x)"},
    {"indented fence after blank ends list", "- a\n\n  ```\n  x", "L[0:• a] C(|x)"},
    {"list then quote", "- a\n> q", "L[0:• a] Q[P(q)]"},
    {"list then rule", "- a\n***", "L[0:• a] R"},
    {"indented heading after blank is item text", "- a\n\n  # h", "L[0:• a\n\n# h]"},
    {"levels from the indent stack", "- a\n  - b\n - c\n- d", "L[0:• a;1:◦ b;1:◦ c;0:• d]"},
    {"third level marker", "- a\n  - b\n    - c\n      - d", "L[0:• a;1:◦ b;2:▪ c;3:▪ d]"},
    {"mixed ordered and bullets", "1. a\n- b", "L[0:1. a;0:• b]"},
    {"list at the end after blank lines", "- a\n\n", "L[0:• a]"},
    {"paragraph interrupted by a list", "text\n- item", "P(text) L[0:• item]"},
    {"crlf and cr line ends", "a\r\n\r\nb\rc", "P(a) P(b\nc)"},
};

// Adds nothing of its own, but TEST_P needs a fixture class that fixes the parameter type.
class BlockCases : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockCases, ParsesToExpectedBlocks) {
    const BlockCase& c = GetParam();
    // The original name is added to a failure because the test's own name has lost its
    // punctuation.
    EXPECT_EQ(parsed(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Grammar, BlockCases, ::testing::ValuesIn(blockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "closing hashes removed" becomes
                             // "closing_hashes_removed". The cast matters because std::isalnum is
                             // undefined for a negative char.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A marker followed by a combining mark is another character and matches nothing.
TEST(MarkdownParserGraphemes, MarkerWithCombiningMarkMatchesNothing) {
    // U+0301 combines with the character before it.
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("#\u0301 x"), QStringLiteral("P(#\u0301 x)")},
        {QStringLiteral("-\u0301 x"), QStringLiteral("P(-\u0301 x)")},
        {QStringLiteral(">\u0301x"), QStringLiteral("P(>\u0301x)")},
        {QStringLiteral("```\u0301\nx"), QStringLiteral("P(```\u0301\nx)")},
        {QStringLiteral("---\u0301"), QStringLiteral("P(---\u0301)")},
        {QStringLiteral("1.\u0301 x"), QStringLiteral("P(1.\u0301 x)")},
        // A space carrying a mark is neither the blank after a marker nor a blank line.
        {QStringLiteral("- \u0301x"), QStringLiteral("P(- \u0301x)")},
        {QStringLiteral("a\n \u0301\nb"), QStringLiteral("P(a\n \u0301\nb)")},
        // ... and is not trimmed from a heading.
        {QStringLiteral("# x \u0301"), QStringLiteral("H1(x \u0301)")},
        // A code line's indentation ends at a space that carries a mark.
        {QStringLiteral("  ```\n  \u0301x"), QStringLiteral("C(| \u0301x)")},
        // The language is split off the info text at space characters only.
        {QStringLiteral("```a \u0301b\nx"), QStringLiteral("C(a \u0301b|x)")},
        {QStringLiteral("```a  \u0301b\nx"), QStringLiteral("C(a|x)")},
        // Marks after other characters change nothing.
        {QStringLiteral("# e\u0301t\u00e9 #"), QStringLiteral("H1(e\u0301t\u00e9)")},
        {QStringLiteral("- [x] \U0001F44D\U0001F3FD ok"),
         QStringLiteral("L[0:\u2022[x] \U0001F44D\U0001F3FD ok]")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.input), c.expected) << c.input.toStdString();

    // The mark on "b" leaves the pipes around it alone, so there are three cells. Below, the
    // second pipe carries the mark: only the first one splits, and the marked pipe is the text of
    // the second cell.
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("a|b\u0301|c")),
              (QStringList{"a", QStringLiteral("b\u0301"), "c"}));
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("a||\u0301")),
              (QStringList{"a", QStringLiteral("|\u0301")}));
}

TEST(MarkdownParserGraphemes, UnicodeSpaceSeparatorsAreTrimmedButOtherWhitespaceIsText) {
    // U+3000 is a space separator: trimmed from a heading's text. A no-break space before
    // the text is not indentation, so the line is not blank.
    EXPECT_EQ(parsed(QStringLiteral("# x\u3000")), QStringLiteral("H1(x)"));
    EXPECT_EQ(parsed(QStringLiteral("\u00A0")), QStringLiteral("P(\u00A0)"));
    // Cells are trimmed of space separators on both sides, here U+2003 around the "a".
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("\u2003a\u2003|b")), (QStringList{"a", "b"}));
}

// A tab moves on to the next multiple of four. In " \t \tx" the space gives 1, the tab 4, the next
// space 5 and the last tab 8; two spaces and a tab give 4, not 6.
TEST(MarkdownParserLines, IndentMeasures) {
    const struct {
        const char* line;
        qsizetype width;
    } widths[] = {{"  \tx", 4}, {"\t  x", 6}, {"   x", 3}, {"", 0}, {" \t \tx", 8}};
    for (const auto& w : widths)
        EXPECT_EQ(MarkdownParser::indentWidth(QString::fromUtf8(w.line)), w.width) << w.line;

    EXPECT_EQ(MarkdownParser::removeIndent(QStringLiteral("    a"), 2), QStringLiteral("  a"));
    // Only spaces are removed, up to the given number, and a tab stops the removal. One space goes
    // here and the tab stays, although the two together are four columns wide. Code inside an
    // indented fence keeps its tabs this way.
    EXPECT_EQ(MarkdownParser::removeIndent(QStringLiteral(" \ta"), 4), QStringLiteral("\ta"));
    EXPECT_EQ(MarkdownParser::removeIndent(QStringLiteral("  a"), 0), QStringLiteral("  a"));
    // Leading spaces and tabs all go, whatever their width, while the trailing space stays.
    EXPECT_EQ(MarkdownParser::stripIndent(QStringLiteral(" \t a ")), QStringLiteral("a "));
}

TEST(MarkdownParserLines, FencesAndClosers) {
    const auto f = MarkdownParser::fence(QStringLiteral("  ````  py  extra "));
    ASSERT_TRUE(f);
    // The fields are the fence character, the length of its run, its indentation and the info
    // text. The info is trimmed at both ends but keeps the two spaces inside it; splitting off the
    // language is a later step.
    EXPECT_EQ(*f, (MarkdownParser::Fence{u'`', 4, 2, QStringLiteral("py  extra")}));
    EXPECT_FALSE(MarkdownParser::fence(QStringLiteral("``")));
    // A closing run must be at least as long as the opening one, so three backticks do not close
    // four. The next line shows what a closer may have: more backticks, a deeper indentation than
    // an opening fence, and blanks after it.
    EXPECT_FALSE(MarkdownParser::closes(QStringLiteral("```"), *f));
    EXPECT_TRUE(MarkdownParser::closes(QStringLiteral("      `````  \t"), *f));
    const MarkdownParser::Fence three{u'`', 3, 0, {}};
    EXPECT_TRUE(MarkdownParser::closes(QStringLiteral("````"), three));
    EXPECT_FALSE(MarkdownParser::closes(QStringLiteral("~~~"), three));
}

// contentIndent is the column later lines are measured against. It is 4 for "12. word" and 2 for a
// lone "-", as if a blank followed. Six blanks after the hyphen give 5 rather than 7, though the
// text loses all of them, and a tab after "+" counts as one column.
TEST(MarkdownParserLines, ListMarkers) {
    const struct {
        const char* line;
        qsizetype contentIndent;
        const char* text;
    } cases[] = {
        {"- word", 2, "word"},      {"12. word", 4, "word"}, {"-", 2, ""},
        {"-      word", 5, "word"}, {"  * a  ", 4, "a  "},   {"+\tx", 2, "x"},
    };
    for (const auto& c : cases) {
        const auto m = MarkdownParser::listMarker(QString::fromUtf8(c.line));
        ASSERT_TRUE(m) << c.line;
        EXPECT_EQ(m->contentIndent, c.contentIndent) << c.line;
        EXPECT_EQ(m->text, QString::fromUtf8(c.text)) << c.line;
    }
    // In turn: no blank after the marker, a digit after the dot, a letter for a number, an empty
    // line, a blank line, and ten digits where nine are the most.
    for (const char* none : {"-word", "1.2", "a. x", "", "   ", "1234567890) x"})
        EXPECT_FALSE(MarkdownParser::listMarker(QString::fromUtf8(none))) << none;
}

TEST(MarkdownParserLines, CellsAndDelimiterRows) {
    // A row has at least one cell, so an empty line gives one empty cell, not an empty list.
    EXPECT_EQ(MarkdownParser::cells(QString()), QStringList{QString()});
    // The two backslashes pair up, which leaves the pipe after them unescaped, so it splits the
    // row; both stay in the text. In the next lines a single backslash before a pipe is dropped
    // and the pipe kept, even at the end of the row, where it is then no outer pipe. A backslash
    // before any other character, or at the very end, stays.
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("| a \\\\| b |")), (QStringList{"a \\\\", "b"}));
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("a \\| b \\")), (QStringList{"a | b \\"}));
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("x\\|")), (QStringList{"x|"}));
    EXPECT_EQ(MarkdownParser::cells(QStringLiteral("\\n|b")), (QStringList{"\\n", "b"}));
    using A = MarkdownAlignment;
    // One hyphen is enough for a column, and without colons it counts as leading, so "-" and ":--"
    // give the same alignment.
    EXPECT_EQ(MarkdownParser::delimiterAlignments(QStringLiteral("|:-:|-|--:|:--|")),
              (QList<A>{A::center, A::leading, A::trailing, A::leading}));
    // One bad cell rejects the whole row: a cell without a hyphen, an empty cell, or any character
    // besides hyphens and the colons at its ends. Escapes and backticks are no help, since they
    // leave such characters in the cell.
    for (const char* bad :
         {"|:|", "| - | |", "|-x-|", "| : |", "|==|", "|", "||", "|-|-||", "|-\\|-|", "|`-`|"})
        EXPECT_FALSE(MarkdownParser::delimiterAlignments(QString::fromUtf8(bad))) << bad;
    // Outer pipes are optional on either side, and blanks around a cell, including a no-break
    // space, are ignored. A bare "---" is accepted here although "text\n---" parses as a paragraph
    // and a rule, so a valid delimiter row alone does not make a table.
    const std::pair<const char*, QList<A>> good[] = {
        {" :-- | --: ", {A::leading, A::trailing}},
        {"---", {A::leading}},
        {"|---|\t", {A::leading}},
        {"| --- | ---", {A::leading, A::leading}},
        {"\t|:---:|", {A::center}},
        {"| --\u00A0| -: |", {A::leading, A::trailing}},
    };
    for (const auto& [row, expected] : good)
        EXPECT_EQ(MarkdownParser::delimiterAlignments(QString::fromUtf8(row)), expected) << row;
}

TEST(MarkdownParserQuotes, DepthIsCappedAndDeeperMarkersStayText) {
    // The number of markers must stay above maxQuoteDepth, or no marker would be left over to
    // check as text.
    const QString deep = QString(40, u'>') + QStringLiteral(" x");
    const MarkdownBlocks blocks = MarkdownCache::parseBlocks(deep);
    MarkdownBlock b = blocks->blocks().front();
    int depth = 0;
    while (b.kind() == MarkdownBlock::Kind::quote) {
        ++depth;
        // Stops the test before front() is called on an empty list, and shows that no level splits
        // into several blocks.
        ASSERT_EQ(b.blocks().size(), 1);
        b = b.blocks().front();
    }
    EXPECT_EQ(depth, MarkdownParser::maxQuoteDepth);
    ASSERT_EQ(b.kind(), MarkdownBlock::Kind::paragraph);
    // Each quote level takes one marker, so a cap of n leaves 40 - n of them at the start of the
    // paragraph.
    EXPECT_EQ(b.text(), QString(40 - MarkdownParser::maxQuoteDepth, u'>') + QStringLiteral(" x"));
}

TEST(MarkdownParserReader, ReadersAdvanceOverWhatTheyConsume) {
    MarkdownParser::Reader reader(QStringList{"a|b", "-|-", "1|2", "", "x"});
    // Looking ahead for a table must not consume lines, so the index is still 0 afterwards.
    // table() then takes the header, the delimiter row and one body row, and stops at the blank
    // line with index 3.
    EXPECT_TRUE(reader.isTableStart(0));
    EXPECT_EQ(reader.index, 0);
    reader.table();
    EXPECT_EQ(reader.index, 3);

    // A list that ends after blank lines leaves the index on the first blank line.
    MarkdownParser::Reader list(QStringList{"- a", "", "", "text"});
    // The list has to look past both blank lines to see whether indented text or another item
    // continues it. "text" does neither, so the blank lines are given back and the index returns
    // from 3 to 1.
    list.list();
    EXPECT_EQ(list.index, 1);
}

// One buffer parsed, changed in place, and parsed again: the reader keeps what it learns
// of a line only while it reads that text, so the second parse reads the new characters.
TEST(MarkdownParserReader, ATextChangedInPlaceIsReadAfresh) {
    QString text = QString::fromLatin1("x a\n- b\n"); // its own buffer, written in place below
    EXPECT_EQ(parsed(text), QStringLiteral("P(x a) L[0:\u2022 b]"));
    const QChar* before = text.constData();
    // Indexing a non-const QString copies the buffer first if another string shares it. The write
    // stays in place only while nothing from the first parse still holds the text, which the
    // address check below confirms.
    text[5] = u'1';                      // "-1b" is no list item
    ASSERT_EQ(text.constData(), before); // no copy was made
    EXPECT_EQ(parsed(text), QStringLiteral("P(x a\n-1b)"));
}

} // namespace
