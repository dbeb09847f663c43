#include "NativeTerminalText.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

using namespace tevra;

namespace {

QString normalize(const QString& raw) {
    return NativeTerminalText::normalize(raw);
}

QString repeat(const QString& piece, int times) {
    return piece.repeated(times);
}

struct Case {
    const char* name;
    QString input;
    QString expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const QString ESC = QStringLiteral("\x1b");

class TerminalTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalTextCases, NormalizesAsTheTerminalShowedIt) {
    EXPECT_EQ(normalize(GetParam().input), GetParam().expected) << GetParam().name;
}

// Lines, carriage returns, backspaces and tabs.
INSTANTIATE_TEST_SUITE_P(
    Editing, TerminalTextCases,
    ::testing::Values(Case{"empty", "", ""}, Case{"trailing line feed", "abc\n", "abc\n"},
                      Case{"empty middle line", "a\n\nb", "a\n\nb"}, Case{"carriage return", "abc\rX", "Xbc"},
                      Case{"backspace", "ab\bX", "aX"}, Case{"backspace at column 0", "\b\bX", "X"},
                      Case{"tab", "a\tb", "a       b"},
                      Case{"tab at column 8", "12345678\t|", "12345678        |"},
                      Case{"tab overwrites", "abcdefghij\r\tX", "        Xj"}, Case{"crlf", "a\r\nb", "a\nb"},
                      Case{"trailing spaces stay", "a  \n  ", "a  \n  "},
                      Case{"other controls dropped", QStringLiteral("a\x07\x0b\x0c\x7f") + QChar(0x85) + "b",
                           "ab"}));

// Control sequences that move, erase or do nothing here.
INSTANTIATE_TEST_SUITE_P(
    ControlSequences, TerminalTextCases,
    ::testing::Values(Case{"colours vanish", ESC + "[31mred" + ESC + "[0m", "red"},
                      Case{"erase whole line", "12345\r" + ESC + "[2Kxy", "xy"},
                      Case{"erase to end", "abcdef" + ESC + "[3G" + ESC + "[K", "ab"},
                      Case{"erase to cursor", "abc" + ESC + "[1K", "   "},
                      Case{"erase whole line keeps the column", "x" + ESC + "[2Ky", " y"},
                      Case{"cursor back and up ignored", "12345" + ESC + "[3D" + ESC + "[2Ax", "12345x"},
                      Case{"position down", "x" + ESC + "[5;1Hy", "x\n\n\n\ny"},
                      Case{"position on an earlier row stays", "a" + ESC + "[1;1Hb", "b"},
                      Case{"f positions too", "abc" + ESC + "[1;2fX", "aXc"},
                      Case{"down keeps the column", "ab" + ESC + "[Bc", "ab\n  c"},
                      Case{"next line", "ab" + ESC + "[Ec", "ab\nc"},
                      Case{"forward", "a" + ESC + "[3Cb", "a   b"},
                      Case{"column absolute", "abcdef" + ESC + "[2GX", "aXcdef"},
                      Case{"line absolute", "ab" + ESC + "[3dc", "ab\n\n  c"},
                      Case{"erase display", "top" + ESC + "[2Jnew", "top\nnew"},
                      Case{"erase display 3", "top" + ESC + "[3J" + ESC + "[2;1Hnew", "top\n\nnew"},
                      Case{"erase below does nothing", "ab" + ESC + "[Jcd" + ESC + "[1Jef", "abcdef"},
                      Case{"erase display after a line feed commits nothing twice", "top\n" + ESC + "[2Jnew",
                           "top\nnew"},
                      Case{"c1 control sequence", QString("top") + QChar(0x9B) + "2Jnew", "top\nnew"},
                      Case{"controls inside a sequence are collected", "a" + ESC + "[\n2Kb", "ab"},
                      Case{"esc restarts a sequence", "ab" + ESC + "[3" + ESC + "[1GX", "Xb"}));

// Numbers of a sequence: default, floor, cap and what is no number.
INSTANTIATE_TEST_SUITE_P(
    Parameters, TerminalTextCases,
    ::testing::Values(Case{"plus sign", ESC + "[+3Gx", "  x"},
                      Case{"negative is the default", ESC + "[-3Gx", "x"},
                      Case{"zero is the default", ESC + "[0Gx", "x"},
                      Case{"private prefix is the default", ESC + "[?5Gx", "x"},
                      Case{"sub-parameter is the default", ESC + "[3:1Gx", "x"},
                      Case{"out of range is the default", ESC + "[99999999999999999999Cx", " x"},
                      Case{"empty first of two", ESC + "[;3Hx", "  x"},
                      Case{"erase mode with a sign", "ab" + ESC + "[+2Kc", "  c"},
                      Case{"erase mode with two numbers cuts", "abc" + ESC + "[2G" + ESC + "[2;1K", "a"},
                      Case{"erase mode zero cuts", "abc" + ESC + "[2G" + ESC + "[0K", "a"},
                      // The first 256 characters are kept: 255 zeros and a 5, not 50000.
                      Case{"parameter text capped", ESC + "[" + repeat("0", 255) + "50000Gx", "    x"},
                      Case{"long parameter text still ends", ESC + "[" + repeat("1;", 150) + "mok", "ok"}));

// Strings and escapes that are dropped whole, and input that ends half-way.
INSTANTIATE_TEST_SUITE_P(
    Strings, TerminalTextCases,
    ::testing::Values(Case{"title ended by bel", ESC + "]0;title\arest", "rest"},
                      Case{"title ended by st", ESC + "]0;title" + ESC + "\\rest", "rest"},
                      Case{"title ended by c1 st", ESC + "]0;title" + QChar(0x9C) + "rest", "rest"},
                      Case{"esc bracket inside a title", ESC + "]0;a" + ESC + "[b\arest", "rest"},
                      Case{"dcs", ESC + "Pdata" + ESC + "\\after", "after"},
                      Case{"bel does not end a dcs", ESC + "Pda\ata" + ESC + "\\after", "after"},
                      Case{"apc, pm and sos",
                           ESC + "_a" + ESC + "\\" + ESC + "^b" + ESC + "\\" + ESC + "Xc" + ESC + "\\ok",
                           "ok"},
                      Case{"c1 osc", "a" + QString(QChar(0x9D)) + "t\ab", "ab"},
                      Case{"charset choice", ESC + "(B", ""}, Case{"esc line feed", "a" + ESC + "\nb", "ab"},
                      Case{"two-character escape", "a" + ESC + "7b" + ESC + "8", "ab"},
                      Case{"ends inside a sequence", "abc" + ESC + "[3", "abc"},
                      Case{"ends after esc", "abc" + ESC, "abc"},
                      Case{"ends inside a title", "a" + ESC + "]0;title", "a"},
                      Case{"ends inside intermediates", "a" + ESC + "(", "a"}));

// What a column is: a character, however many scalars and units it takes.
INSTANTIATE_TEST_SUITE_P(
    Characters, TerminalTextCases,
    ::testing::Values(
        Case{"combining mark takes one column", QString::fromUtf8("e\u0301\bx"), "x"},
        Case{"surrogate pair takes one column", QString::fromUtf8("\U0001F600\bx"), "x"},
        Case{"joined emoji take one column",
             QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467\bx"), "x"},
        Case{"mark after a sequence stays its own character", QString::fromUtf8("e\x1b[m\u0301\bx"), "ex"},
        Case{"wide text overwritten", QString::fromUtf8("\u65e5\u672c\rX"), QString::fromUtf8("X\u672c")},
        Case{"unpaired surrogate", QString(QChar(0xD800)) + "a" + QChar(0xDC00),
             QString::fromUtf8("\uFFFDa\uFFFD")},
        Case{"unpaired surrogate in a sequence", ESC + "[" + QChar(0xD800) + "mok", "ok"},
        Case{"invalid utf-8 as decoded",
             QString::fromUtf8("a\xff\xfe\xc3\x28"
                               "b"),
             QString::fromUtf8("a\xff\xfe\xc3\x28"
                               "b")}));

TEST(TerminalText, LongDownwardMoveCommitsAtMost200Lines) {
    // From row 1, 500 rows down commits 200 lines; row 300 is above the cursor's row 501.
    const QString out = normalize(ESC + "[500B" + ESC + "[300dx");
    EXPECT_EQ(out, QString(200, u'\n') + "x");
}

TEST(TerminalText, OutputEndingInALineFeedEndsInOne) {
    EXPECT_EQ(normalize("a\nb\n"), "a\nb\n");
    EXPECT_EQ(normalize("\n"), "\n");
}

// The mend: moves and writes never pass the right margin, so no sequence grows a line
// without bound.
TEST(TerminalText, CursorForwardStopsAtTheLastColumn) {
    const QString out = normalize(repeat(ESC + "[10000C", 1000) + "x");
    ASSERT_EQ(out.size(), NativeTerminalText::maxColumns);
    EXPECT_EQ(out.back(), u'x');
    EXPECT_EQ(out.count(u' '), NativeTerminalText::maxColumns - 1);
    // Every absolute move is held at the margin too.
    EXPECT_EQ(normalize(ESC + "[1;9999Hx").size(), NativeTerminalText::maxColumns);
    EXPECT_EQ(normalize(ESC + "[9999Gx").size(), NativeTerminalText::maxColumns);
}

TEST(TerminalText, WritingPastTheMarginContinuesOnANewLine) {
    const QString full(NativeTerminalText::maxColumns, u'a');
    EXPECT_EQ(normalize(full + "bc"), full + "\nbc");
    // A move to the margin then text: the first character takes the last column.
    const QString out = normalize(ESC + "[99999Cxyz");
    EXPECT_EQ(out, QString(NativeTerminalText::maxColumns - 1, u' ') + "x\nyz");
    // A tab past the margin, too.
    EXPECT_EQ(normalize(full + "\tz"), full + "\n        z");
}

TEST(TerminalText, OnlyTheNewestOutputIsKept) {
    QStringList lines;
    for (int i = 0; i < 400000; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const QString out = normalize(lines.join(u'\n'));
    ASSERT_LE(out.size(), NativeTerminalText::maxOutputLength);
    EXPECT_GT(out.size(), NativeTerminalText::maxOutputLength - 30);
    EXPECT_TRUE(out.endsWith("\nline 399999"));
    // Whole lines go: the first kept line is one that was printed.
    const QString first = out.left(out.indexOf(u'\n'));
    EXPECT_TRUE(lines.contains(first)) << first.toStdString();
}

TEST(TerminalText, FloodsOfEmptyLinesAreBounded) {
    EXPECT_EQ(normalize(QString(3 << 20, u'\n') + "end"),
              QString(NativeTerminalText::maxOutputLength - 3, u'\n') + "end");
    const QString out = normalize("first\n" + repeat(ESC + "[500B", 20000) + "last");
    EXPECT_EQ(out.size(), NativeTerminalText::maxOutputLength);
    EXPECT_TRUE(out.endsWith("\nlast"));
    EXPECT_FALSE(out.contains("first"));
}

TEST(TerminalText, PaddedLinesCountTowardsTheKeptOutput) {
    // Each line pads out to the margin: a few kilobytes of input, megabytes of spaces.
    const QString out = normalize(repeat(ESC + "[1024Gx\n", 5000));
    EXPECT_LE(out.size(), NativeTerminalText::maxOutputLength);
    const QStringList lines = out.split(u'\n');
    ASSERT_GT(lines.size(), 2);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), NativeTerminalText::maxColumns) << i;
}

TEST(TerminalText, ACharacterKeepsOnlyItsFirstScalars) {
    const QString marks(500, QChar(0x0301));
    const QString out = normalize("e" + marks + "|");
    EXPECT_EQ(out, "e" + marks.left(NativeTerminalText::maxCharacterLength - 1) + "|");
    // Far longer than one chunk of pending text.
    const QString huge = normalize("e" + QString(300000, QChar(0x0301)) + "\bx");
    EXPECT_EQ(huge, "x");
}

// Qt's grapheme finder puts a boundary inside the surrogate pair that follows some Myanmar
// letters; a backspace then overwrote half a character and left a lone surrogate.
TEST(TerminalText, ACellNeverHoldsHalfACharacter) {
    const QString emoji = QString::fromUtf8("\U0001F600");
    EXPECT_EQ(normalize(QString::fromUtf8("z\u100D") + emoji + "\b["), QString::fromUtf8("z\u100D["));
    const QString out = normalize(QString::fromUtf8("z\u100D") + emoji + "|");
    EXPECT_EQ(out, QString::fromUtf8("z\u100D") + emoji + "|");
}

TEST(TerminalText, LongRunsOfTextSplitIntoCharactersAcrossChunks) {
    // 100000 accented letters in one run: split in chunks, never inside a letter.
    const QString letter = QString::fromUtf8("e\u0301");
    const QString out = normalize(repeat(letter, 100000));
    const QStringList lines = out.split(u'\n');
    for (const QString& line : lines) {
        ASSERT_LE(line.size(), 2 * NativeTerminalText::maxColumns);
        ASSERT_EQ(line.size() % 2, 0);
        ASSERT_TRUE(line.startsWith(letter));
    }
    EXPECT_EQ(out.count(QChar(0x0301)), out.count(u'e'));
}

} // namespace

namespace {

// A copy of the text kept up to date with a stream's changes, as the Terminals page keeps it.
void apply(QString& copy, const NativeTerminalStream::Change& change) {
    if (change.reset) {
        copy = change.append;
        return;
    }
    ASSERT_LE(change.dropBack, copy.size());
    copy.chop(change.dropBack);
    ASSERT_LE(change.dropFront, copy.size());
    copy.remove(0, change.dropFront);
    copy += change.append;
}

} // namespace

// Output fed in pieces of any size (escape sequences and line ends cut in two included)
// gives, change by change, the text the whole output so far gives at once.
TEST(TerminalStream, ChangesKeepACopyEqualToTheWholeOutputsText) {
    const QString screen = QStringLiteral("top\r\n") + ESC + QStringLiteral("[2Jcleared\r\n");
    const struct {
        const char* name;
        QString output;
    } inputs[] = {
        {"lines and a prompt", QStringLiteral("$ make\r\nbuilding\r\ndone\r\n$ ")},
        {"a progress bar redrawn", QStringLiteral("get 10%\rget 55%\rget 100%\r\nnext\r\n")},
        {"colours and erased lines", ESC + QStringLiteral("[31mred") + ESC + QStringLiteral("[0m\r\nab") +
                                         ESC + QStringLiteral("[2Kxy\r\n")},
        {"backspaces and tabs", QStringLiteral("abc\b\bX\tY\r\n\t\tz")},
        {"a cleared screen", screen + screen},
        {"moves down and blank lines", QStringLiteral("a") + ESC + QStringLiteral("[5Bb\n\n\n\nc")},
        {"a line past the margin", QString(3000, u'w') + QStringLiteral("\r\nend")},
        {"pictures and letters of two units", QStringLiteral("caf\u00e9 \U0001F600 ok\r\n\U0001F680")},
    };
    for (const auto& input : inputs) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(7), qsizetype(64)}) {
            SCOPED_TRACE(std::string(input.name) + ", pieces of " + std::to_string(piece));
            NativeTerminalStream stream;
            QString copy;
            for (qsizetype at = 0; at < input.output.size(); at += piece) {
                qsizetype take = std::min(piece, input.output.size() - at);
                // A surrogate pair stays whole: a character cut in two counts as two.
                if (input.output.at(at + take - 1).isHighSurrogate() && at + take < input.output.size())
                    ++take;
                stream.feed(QStringView(input.output).mid(at, take));
                apply(copy, stream.take());
                ASSERT_EQ(copy, normalize(input.output.left(at + take))) << "after " << at + take;
                at += take - piece;
            }
        }
    }
}

// Past the kept length the oldest lines go, from the copy as from the text; output far past
// it in one piece makes the copy again.
TEST(TerminalStream, TheOldestLinesGoFromTheCopyAndAFloodMakesItAgain) {
    QString output;
    for (int i = 0; output.size() < 3 * NativeTerminalText::maxOutputLength / 2; ++i)
        output += QStringLiteral("line %1 of the build log\r\n").arg(i);
    NativeTerminalStream stream;
    QString copy;
    bool dropped = false;
    constexpr qsizetype kPiece = 4096;
    for (qsizetype at = 0; at < output.size(); at += kPiece) {
        stream.feed(QStringView(output).mid(at, kPiece));
        const NativeTerminalStream::Change change = stream.take();
        EXPECT_FALSE(change.reset && at > 0) << "at " << at;
        dropped = dropped || change.dropFront > 0;
        // What a piece changes is about its own size, however long the text has grown.
        EXPECT_LE(change.append.size(), kPiece + 64);
        apply(copy, change);
    }
    EXPECT_TRUE(dropped);
    EXPECT_LE(copy.size(), NativeTerminalText::maxOutputLength);
    EXPECT_EQ(copy, normalize(output));

    stream.feed(output);
    const NativeTerminalStream::Change flood = stream.take();
    EXPECT_TRUE(flood.reset);
    apply(copy, flood);
    EXPECT_EQ(copy, normalize(output + output));
}
