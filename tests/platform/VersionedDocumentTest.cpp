// The store files' shared reader: every way a file can fail gives its one reason, an entry's
// fault is told with its place, and a good file gives its entries in order.
#include "VersionedDocument.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tevra;

namespace {

// The defaulted comparison lets whole lists of entries be compared in one check.
struct Named {
    QString name;
    bool operator==(const Named&) const = default;
};

// An entry is a name; anything else is its fault.
std::variant<Named, QString> readName(const QJsonObject& entry) {
    // A missing key fails this test as well as a value of another type. The text returned is only
    // the end of a sentence: the document reader puts the place before it, as in: entry 1 of
    // "items" has no "name".
    if (!entry.value(QStringLiteral("name")).isString())
        return QStringLiteral("has no \"name\"");
    return Named{entry.value(QStringLiteral("name")).toString()};
}

} // namespace

TEST(VersionedDocumentTest, EachFaultOfAFileHasItsReason) {
    struct Case {
        QByteArray file;
        QString reason;
    };
    // Entries count from 0, so "entry 1" is the second one, and a single bad entry gives a reason
    // in place of the whole list. The version must be a JSON number: the text "1" is refused, and
    // so is 1e300, which has no fraction but fits no integer type. An empty file counts as broken
    // JSON.
    const Case cases[] = {
        // Qt's own words and offset follow "not JSON: ".
        {"", "not JSON: "},
        {"{\"version\": 1, \"items\": [", "not JSON: "},
        {"{\"version\": 1} x", "not JSON: "},
        {"[1]", "its top level is not an object"},
        {"{\"items\": []}", "\"version\" is missing or not a whole number"},
        {"{\"version\": 1.5, \"items\": []}", "\"version\" is missing or not a whole number"},
        {"{\"version\": \"1\", \"items\": []}", "\"version\" is missing or not a whole number"},
        {"{\"version\": 1e300, \"items\": []}", "\"version\" is missing or not a whole number"},
        {"{\"version\": 1}", "\"items\" is missing or not an array"},
        {"{\"version\": 1, \"items\": {}}", "\"items\" is missing or not an array"},
        {"{\"version\": 1, \"items\": [{\"name\": \"a\"}, 7]}", "entry 1 of \"items\" is not an object"},
        {"{\"version\": 1, \"items\": [{\"name\": \"a\"}, {\"name\": 2}]}",
         "entry 1 of \"items\" has no \"name\""},
    };
    for (const Case& c : cases) {
        const auto read = VersionedDocument::entries<Named>(c.file, QStringLiteral("items"), readName);
        // std::get throws on the wrong alternative, so the test must stop here if entries came
        // back.
        ASSERT_TRUE(std::holds_alternative<QString>(read)) << c.file.toStdString();
        const QString reason = std::get<QString>(read);
        // A trailing space in the expected text marks it as a beginning only, since the parser's
        // own wording follows; the reason must then also name a byte offset. Other reasons must
        // match in full.
        if (c.reason.endsWith(QLatin1Char(' ')))
            EXPECT_TRUE(reason.startsWith(c.reason) && reason.contains(QStringLiteral(" at byte ")))
                << reason.toStdString();
        else
            EXPECT_EQ(reason, c.reason) << c.file.toStdString();
    }
}

TEST(VersionedDocumentTest, AGoodFileGivesItsEntriesInOrderWhateverItsVersion) {
    // Only a whole number is asked for, so 0 and -3 pass and judging the version is left to the
    // caller. The unknown keys "other" and "x" are ignored, and "b" before "a" would show up any
    // sorting.
    for (const QByteArray version : {"1", "0", "-3", "2"}) {
        const QByteArray file =
            "{\"version\": " + version +
            ", \"other\": true, \"items\": [{\"name\": \"b\"}, {\"name\": \"a\", \"x\": 1}]}";
        const auto read = VersionedDocument::entries<Named>(file, QStringLiteral("items"), readName);
        ASSERT_TRUE(std::holds_alternative<QList<Named>>(read)) << file.toStdString();
        EXPECT_EQ(std::get<QList<Named>>(read), (QList<Named>{{"b"}, {"a"}}));
    }
    // An empty array is a good file with no entries, not a fault.
    const auto empty = VersionedDocument::entries<Named>("{\"version\": 1, \"items\": []}",
                                                         QStringLiteral("items"), readName);
    ASSERT_TRUE(std::holds_alternative<QList<Named>>(empty));
    EXPECT_TRUE(std::get<QList<Named>>(empty).isEmpty());
}

TEST(VersionedDocumentTest, TheTopLevelObjectNeedsNoVersion) {
    // This call stops at the top-level object and asks for neither a version nor an array. Broken
    // input such as "nul", a literal cut short, gets the same opening words as in the entry
    // reader.
    const auto top = VersionedDocument::object("{\"a\": 1}");
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(top));
    EXPECT_EQ(std::get<QJsonObject>(top).value(QStringLiteral("a")).toInt(), 1);
    const auto bad = VersionedDocument::object("nul");
    ASSERT_TRUE(std::holds_alternative<QString>(bad));
    EXPECT_TRUE(std::get<QString>(bad).startsWith(QStringLiteral("not JSON: ")))
        << std::get<QString>(bad).toStdString();
}
