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
