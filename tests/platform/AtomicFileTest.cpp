#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tevra;

using tevra::test::modeOf;

TEST(AtomicFile, WritesReplacesAndSetsModeLeavingNoTemporaries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.json");
    ASSERT_TRUE(AtomicFile::write(path, "first", 0600));
    ASSERT_TRUE(AtomicFile::write(path, "second", 0600));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("second"));
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"});
}

TEST(AtomicFile, FailsInAMissingFolderWithAReason) {
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(AtomicFile::write(dir.filePath("missing/data.json"), "x", std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AtomicFile, PrivateFolderIs0700) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b");
    ASSERT_TRUE(AtomicFile::ensurePrivateFolder(path));
    EXPECT_EQ(modeOf(path), 0700);
}

TEST(AtomicFile, TemporaryNames) {
    struct Case {
        const char* entry;
        const char* target;
    };
    const Case cases[] = {
        {".data.json.Ab3xY9", "data.json"},
        {".data.json.bad.Q1w2E3", "data.json.bad"},
        {".a.000000", "a"},
        {".data.json.Ab3xY", ""},   // five characters, not six
        {".data.json.Ab3xY9z", ""}, // seven
        {"data.json.Ab3xY9", ""},   // no leading dot
        {".data.json-Ab3xY9", ""},
        {"..Ab3xY9", ""}, // no name
        {".data.json.Ab3-Y9", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtomicFile::temporaryTarget(QString::fromUtf8(c.entry)), QString::fromUtf8(c.target))
            << c.entry;
}

TEST(AtomicFile, StaleTemporariesOfOneFileGoAndNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.json");
    ASSERT_TRUE(AtomicFile::write(path, "kept", 0600));
    for (const char* name : {".data.json.Ab3xY9", ".data.json.000000", ".data.json.bad.Q1w2E3",
                             ".other.json.Ab3xY9", ".data.json.notes"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(".data.json.Dir123"));
    ASSERT_TRUE(QFile::link(dir.filePath("data.json"), dir.filePath(".data.json.Lnk123")));

    EXPECT_EQ(AtomicFile::removeStaleTemporaries(path), 2);
    EXPECT_EQ(
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{".data.json.Dir123", ".data.json.Lnk123", ".data.json.bad.Q1w2E3", ".data.json.notes",
                     ".other.json.Ab3xY9", "data.json"}));
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(dir.filePath("missing/data.json")), 0);
}
