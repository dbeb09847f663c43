/*
 * Checks folder path handling (normalising, comparing, testing for a directory) and the lenient
 * reading of numbers, flags and object lists from JSON. A normalised path is expected to be
 * absolute, without dot parts or a trailing slash, and unchanged by a second pass; blank input
 * gives an empty string. The comparison and directory tests build real entries in a temporary
 * directory, because links and file identity exist only on disk. The JSON tests feed parsed or
 * hand-built values to the readers and expect an empty optional wherever no usable number is
 * found.
 */
#include "FolderPath.h"
#include "LooseJson.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <limits>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace tevra;

TEST(FolderPathNormalize, Table) {
    const QString cwd = QDir::currentPath();
    struct Case {
        QString in;
        QString out;
    };
    // Cleaning can bare more to clean. In "/x/.. /y/.. /", dropping the last slash and blank
    // leaves "..", which removes "y" and bares the first ".. "; trimmed in turn, that removes "x"
    // and leaves "/". A tilde with an unknown user is a plain relative name, so it lands under the
    // working directory.
    const Case cases[] = {
        {QStringLiteral("  /tmp/a/ \n"), QStringLiteral("/tmp/a")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("//"), QStringLiteral("/")},
        {QStringLiteral(""), QString()},
        {QStringLiteral(" \t\n"), QString()},
        {QStringLiteral("/a/b/../c/./d///"), QStringLiteral("/a/c/d")},
        {QStringLiteral("~"), QDir::homePath()},
        {QStringLiteral("~/x"), QDir::homePath() + QStringLiteral("/x")},
        {QStringLiteral("rel/x"), cwd + QStringLiteral("/rel/x")},
        {QStringLiteral("~root/x/"), QStringLiteral("/root/x")},
        {QStringLiteral("~no-such-user-here/x"), cwd + QStringLiteral("/~no-such-user-here/x")},
        // White space that a removed "/" uncovers goes too, with what it leaves behind:
        // the result must normalise to itself.
        {QStringLiteral("/a/b /"), QStringLiteral("/a/b")},
        {QStringLiteral("/a/b \t/\n"), QStringLiteral("/a/b")},
        {QStringLiteral("/a/ / /"), QStringLiteral("/a")},
        {QStringLiteral("/a/b/.. /"), QStringLiteral("/a")},
        {QStringLiteral("/a/b/. /"), QStringLiteral("/a/b")},
        {QStringLiteral("/x/.. /y/.. /"), QStringLiteral("/")},
        {QStringLiteral("/a b/c"), QStringLiteral("/a b/c")},
        {QStringLiteral("/.."), QStringLiteral("/")},
        {QStringLiteral("/../a/../.."), QStringLiteral("/")},
        // ":name" is no resource path here, just a relative name.
        {QStringLiteral(":x"), cwd + QStringLiteral("/:x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(FolderPath::normalize(c.in), c.out);
    }
}

// An extra folder's id is its normalised path: it must not change at every load and save.
TEST(FolderPathNormalize, NormalisingTwiceChangesNothing) {
    // U+2003 is an em space, so trimming must go by Unicode white space and not just ASCII. "b c"
    // puts a blank inside a name.
    const QString pieces[] = {QStringLiteral("/"),    QStringLiteral(" "),  QStringLiteral("."),
                              QStringLiteral(".."),   QStringLiteral("a"),  QStringLiteral("\n"),
                              QStringLiteral("~"),    QStringLiteral("\t"), QStringLiteral(":"),
                              QString(QChar(0x2003)), QStringLiteral("b c")};
    // The fixed seed gives the same paths at every run, so a failure can be repeated.
    QRandomGenerator random(31337);
    for (int i = 0; i < 5000; ++i) {
        QString path;
        // The upper bound is exclusive: a path has 1 to 13 pieces.
        const int count = random.bounded(1, 14);
        for (int j = 0; j < count; ++j)
            path += pieces[random.bounded(int(std::size(pieces)))];
        const QString once = FolderPath::normalize(path);
        ASSERT_EQ(FolderPath::normalize(once), once) << path.toStdString();
        // A path of blanks alone normalises to nothing, and back() must not be called on an empty
        // string.
        if (!once.isEmpty()) {
            ASSERT_TRUE(once.startsWith(QLatin1Char('/'))) << path.toStdString();
            ASSERT_FALSE(once.back().isSpace()) << path.toStdString();
        }
    }
}

TEST(FolderPathSame, TextsLinksAndEmptySides) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path();
    ASSERT_TRUE(QDir(base).mkpath(QStringLiteral("real/project")));
    // The target comes first: "link" points to "real", so "link/project" and "real/project" are
    // one directory under two paths.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/real"), base + QStringLiteral("/link")));

    EXPECT_TRUE(
        FolderPath::same(base + QStringLiteral("/real/project"), base + QStringLiteral("/link/project/")));
    // "real/x" does not exist, so the file system cannot resolve this path as written; the match
    // needs the ".." taken out of the text first.
    EXPECT_TRUE(FolderPath::same(base + QStringLiteral("/real/project"),
                                 base + QStringLiteral("/real/x/../project")));
    EXPECT_FALSE(FolderPath::same(base + QStringLiteral("/real/project"), base + QStringLiteral("/real")));
    // An empty side matches nothing, not even another empty one. The blank text below normalises
    // to empty and falls under the same rule.
    EXPECT_FALSE(FolderPath::same(QString(), QString()));
    EXPECT_FALSE(FolderPath::same(base, QStringLiteral("  ")));
    // Neither path has a file identity to compare; two failed lookups must not count as a match.
    EXPECT_FALSE(FolderPath::same(base + QStringLiteral("/missing-a"), base + QStringLiteral("/missing-b")));
    // A hard link is the same item under another name: only the file identity can tell.
    QFile file(base + QStringLiteral("/real/f"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // This is the system call for a hard link, unlike QFile::link, which makes a symbolic one on
    // Unix. The file must exist first, and both names must be on one file system.
    ASSERT_EQ(::link(QFile::encodeName(base + QStringLiteral("/real/f")).constData(),
                     QFile::encodeName(base + QStringLiteral("/real/g")).constData()),
              0);
    EXPECT_TRUE(FolderPath::same(base + QStringLiteral("/real/f"), base + QStringLiteral("/real/g")));
}

TEST(FolderPathIsDirectory, OnlyExistingFoldersAsGiven) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile file(tmp.path() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(FolderPath::isDirectory(tmp.path()));
    EXPECT_FALSE(FolderPath::isDirectory(tmp.path() + QStringLiteral("/file")));
    EXPECT_FALSE(FolderPath::isDirectory(tmp.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(FolderPath::isDirectory(QString()));
    // "~" is not expanded to the home directory here but looked up as a relative name. Once the
    // working directory holds a folder called "~", the same call gives true.
    EXPECT_FALSE(FolderPath::isDirectory(QStringLiteral("~")));
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("~")));
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process, so it is put back below for later tests
    // and before the temporary directory is removed. The check in between is an EXPECT, which lets
    // the restore run even when it fails.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    EXPECT_TRUE(FolderPath::isDirectory(QStringLiteral("~")));
    QDir::setCurrent(cwd);
}

TEST(LooseJsonNumber, TextRulesAndKinds) {
    const QJsonObject o =
        QJsonDocument::fromJson(R"({"n":4.5,"t":true,"f":false,"s":"12","e":"1e3","neg":"-2.5",
        "lead":" 12","trail":"12x","empty":"","blankEnd":"12 ","arr":[1],"null":null,"hex":"0x10"})")
            .object();
    struct Case {
        const char* key;
        std::optional<double> value;
    };
    // A text must be a number from its first character to its last: "12x", " 12" and "12 " are all
    // refused, while "1e3" and "0x10" are read as 1000 and 16. Booleans count as 1 and 0; null,
    // arrays and missing keys give no value.
    const Case cases[] = {
        {"n", 4.5},
        {"t", 1},
        {"f", 0},
        {"s", 12},
        {"e", 1000},
        {"neg", -2.5},
        {"lead", std::nullopt},
        {"trail", std::nullopt},
        {"empty", std::nullopt},
        {"blankEnd", std::nullopt},
        {"arr", std::nullopt},
        {"null", std::nullopt},
        {"missing", std::nullopt},
        {"hex", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Comparing optionals keeps zero apart from absent: "f" must give 0, not an empty result.
        EXPECT_EQ(loose::number(o, QString::fromUtf8(c.key)), c.value);
    }
    // The fraction is cut towards zero, so -2.5 gives -2 and not -3. 1e30 is far beyond a 64-bit
    // integer (about 9.2e18) and reads as absent, since C++ leaves such a conversion undefined.
    EXPECT_EQ(loose::integer(o, QStringLiteral("neg")), -2);
    EXPECT_FALSE(loose::integer(QJsonObject{{QStringLiteral("big"), 1e30}}, QStringLiteral("big")));
}

// "nan" sorted a chat list wrongly (every comparison with it is false) and "inf" put a chat
// in the middle of it: numbers that are not finite read as absent, in every reader.
TEST(LooseJsonNumber, NumbersThatAreNotFiniteReadAsAbsent) {
    // The last two look like ordinary numbers but exceed the largest double, about 1.8e308, so
    // refusing by spelling alone would not catch them.
    const char* texts[] = {"nan", "NAN",      "-nan",      "nan(0x1)", "inf",   "-inf",
                           "INF", "infinity", "-Infinity", "1e999",    "-1e400"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QJsonObject o{{QStringLiteral("v"), QString::fromUtf8(text)}};
        EXPECT_EQ(loose::number(o, QStringLiteral("v")), std::nullopt);
        EXPECT_EQ(loose::integer(o, QStringLiteral("v")), std::nullopt);
    }
    // A value built in code rather than parsed may hold one too.
    EXPECT_EQ(loose::number(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(loose::number(QJsonValue(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    // Large finite numbers stay numbers.
    EXPECT_EQ(loose::number(QJsonObject{{QStringLiteral("v"), QStringLiteral("1e300")}}, QStringLiteral("v")),
              1e300);
    EXPECT_EQ(loose::number(QJsonValue(-1.5e308)), -1.5e308);
}

TEST(LooseJsonObjects, KeepsOnlyObjectsInOrder) {
    const QJsonObject o =
        QJsonDocument::fromJson(R"({"a":[{"x":1},2,"s",{"x":2},[{"x":3}]],"b":{"x":1}})").object();
    const auto list = loose::objects(o, QStringLiteral("a"));
    // Stops the test here if the count is wrong, before the list is indexed. The object inside the
    // nested array is not lifted out, so {"x":3} does not count.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].value(QStringLiteral("x")).toInt(), 1);
    EXPECT_EQ(list[1].value(QStringLiteral("x")).toInt(), 2);
    // A single object is not wrapped into a list of one.
    EXPECT_TRUE(loose::objects(o, QStringLiteral("b")).isEmpty());
    EXPECT_TRUE(loose::objects(o, QStringLiteral("missing")).isEmpty());
    // Among numbers 1 is true but 2 is not, so this is no test for nonzero, and the text "true"
    // does not count either.
    EXPECT_EQ(loose::boolean(QJsonObject{{QStringLiteral("b"), 1}}, QStringLiteral("b")), true);
    EXPECT_EQ(loose::boolean(QJsonObject{{QStringLiteral("b"), 2}}, QStringLiteral("b")), false);
    EXPECT_EQ(loose::boolean(QJsonObject{{QStringLiteral("b"), QStringLiteral("true")}}, QStringLiteral("b")),
              false);
}
