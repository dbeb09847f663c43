/*
 * Checks the literal scanner and the word pattern on small tables, then uses both in a sweep over
 * the real sources. The sweep takes the literals of the source files below two folders of
 * TEVRA_SOURCE_ROOT and reports those that match the pattern and are not marked kept. The tables
 * guard the sweep: a literal the scanner misses would otherwise go unnoticed there. The tests
 * share no state and can run in any order.
 */
#include "SourceLiterals.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace tevra::test;

namespace {

// What the tables compare: a SourceLiteral without its line, so the cases check text, kept mark
// and order, but no line numbers.
struct Found {
    QString text;
    bool kept;
    bool operator==(const Found&) const = default;
};

QList<Found> scan(const char* source) {
    QList<Found> out;
    for (const SourceLiteral& l : sourceLiterals(QString::fromUtf8(source)))
        out.append({l.text, l.kept});
    return out;
}

// Writes a list for the failure message: a kept "ab" followed by a plain "c" reads [ab|kept] [c].
std::string show(const QList<Found>& list) {
    QStringList parts;
    for (const Found& f : list)
        parts.append(QStringLiteral("[") + f.text +
                     (f.kept ? QStringLiteral("|kept]") : QStringLiteral("]")));
    return parts.join(u' ').toStdString();
}

} // namespace

// The scanner finds what the sweep below must see and nothing it must not.
TEST(SourceLiterals, FindsEveryLiteralAndOnlyLiterals) {
    // In the escapes case the source is a raw string, so the scanner receives the backslash
    // sequences as written and must decode them itself to equal the expected text.
    const struct {
        const char* name;
        const char* source;
        QList<Found> expected;
    } cases[] = {
        {"plain and prefixed",
         "a(\"one\"); b(u\"two\"_s); c(QStringLiteral(\"three\")); L\"four\";",
         {{"one", false}, {"two", false}, {"three", false}, {"four", false}}},
        {"adjacent pieces join across lines and comments",
         "x = \"Add a folder of this \"\n  // why\n  \"Mac.\";",
         {{"Add a folder of this Mac.", false}}},
        {"escapes decode",
         R"src(t("Settings (\u2318,)"); q("say \"hi\"\n");)src",
         {{QString::fromUtf8("Settings (\u2318,)"), false}, {"say \"hi\"\n", false}}},
        {"raw strings", "r = R\"js(a \"Mac\" )js\"; s = u8R\"(x)\";", {{"a \"Mac\" ", false}, {"x", false}}},
        {"comments, includes, identifiers and characters are no literals",
         "#include \"MacKeychainSecrets.h\"\n// \"Finder\"\n/* \"macOS\" */ MacName::current(); c = '\"'; "
         "n = 1'000; d = \"after\";",
         {{"after", false}}},
        {"a kept comment on the line or the line above",
         "// kept: a wire key\nk = \"TevraKeychainService\";\nl = \"Keychain\"; // kept: a file name\nm = "
         "\"Mac\";",
         {{"TevraKeychainService", true}, {"Keychain", true}, {"Mac", false}}},
        {"a kept comment reaches every line of a joined literal",
         "t = \"a\"\n    \"b\"; // kept: why\nu = \"c\";",
         {{"ab", true}, {"c", false}}},
    };
    for (const auto& c : cases) {
        const QList<Found> got = scan(c.source);
        EXPECT_EQ(got, c.expected) << c.name << ": " << show(got);
    }
}

// An ending such as in Macs or Mac's still counts, but a word inside an identifier does not:
// TevraMac and MacName must not match.
TEST(SourceLiterals, WordsMatchOnlyWholeMacWords) {
    const struct {
        const char* text;
        bool matches;
    } cases[] = {
        {"this Mac", true},
        {"your other Macs", true},
        {"This Mac's folders", true},
        {"Tevra for macOS", true},
        {"Show in Finder", true},
        {"Open System Settings", true},
        {"Privacy & Security", true},
        {"Settings (\u2318,)", true},
        {"\u2325 Option", true},
        {"the Keychain", true},
        {"TevraMac", false},
        {"MacName", false},
        {"machine", false},
        {"this computer", false},
        {"Show in File Manager", false},
        {"Ctrl+,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(macWords().match(QString::fromUtf8(c.text)).hasMatch(), c.matches) << c.text;
}

// No string literal of the application or of tevra-input names macOS things, except the
// ones whose comment says why they stay.
TEST(SourceWording, NoLiteralNamesMacThings) {
    const QString root = QStringLiteral(TEVRA_SOURCE_ROOT);
    QStringList faults;
    int files = 0;
    for (const char* folder : {"TevraMac", "tevra-input"}) {
        QDirIterator it(root + u'/' + QLatin1String(folder), {"*.cpp", "*.h", "*.hpp", "*.mm"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // A file that cannot be read ends the test here instead of being skipped, so the sweep
            // cannot pass on part of the sources.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const SourceLiteral& l : sourceLiterals(QString::fromUtf8(f.readAll()))) {
                // The path is cut behind the root and its slash: with root /src,
                // /src/tevra-input/a.cpp is reported as tevra-input/a.cpp, followed by the line
                // and the literal.
                if (!l.kept && macWords().match(l.text).hasMatch())
                    faults.append(path.mid(root.size() + 1) + u':' + QString::number(l.line) +
                                  QStringLiteral(": \"") + l.text + u'"');
            }
        }
    }
    // With a wrong root the iterators find nothing and faults stays empty, which would look like
    // success; at least 101 files must have been read.
    EXPECT_GT(files, 100) << "the sources were not found under " << root.toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " literals name macOS things:\n"
                                  << faults.join(u'\n').toStdString();
}
