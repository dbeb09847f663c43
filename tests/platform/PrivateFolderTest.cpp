#include "PrivateFolder.h"
#include "StoreFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "FileTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tevra;
using tevra::test::modeOf;
using tevra::test::readAll;
using tevra::test::writeAll;

TEST(PrivateFolder, CreatedPrivateAndCheckedWithoutFollowingLinks) {
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("notes");
    test::withUmask(0, [&] { EXPECT_TRUE(PrivateFolder::ensure(folder)); });
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_TRUE(PrivateFolder::check(folder));

    QString why;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    EXPECT_FALSE(PrivateFolder::check(folder, &why));
    EXPECT_TRUE(why.contains("open to other users")) << why.toStdString();
    EXPECT_FALSE(PrivateFolder::ensure(folder)); // an existing folder is checked, not repaired

    // A link to a private folder is no private folder: someone else may repoint it.
    const QString real = tmp.filePath("real");
    ASSERT_TRUE(PrivateFolder::ensure(real));
    const QString link = tmp.filePath("link");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_FALSE(PrivateFolder::check(link, &why));
    EXPECT_TRUE(why.contains("is a link")) << why.toStdString();
    EXPECT_FALSE(PrivateFolder::ensure(link));

    writeAll(tmp.filePath("file"), "x");
    EXPECT_FALSE(PrivateFolder::ensure(tmp.filePath("file")));
    EXPECT_FALSE(PrivateFolder::check(tmp.filePath("missing")));
    EXPECT_FALSE(PrivateFolder::ensure(tmp.filePath("missing/deeper"))); // no parents are made
}

TEST(PrivateFolder, AnotherUsersFolderIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("theirs");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    QString why;
    EXPECT_FALSE(PrivateFolder::check(folder, &why));
    EXPECT_TRUE(why.contains("another user")) << why.toStdString();
}

TEST(PrivateFolder, RemovingATreeNeverFollowsLinks) {
    QTemporaryDir tmp;
    const QString outside = tmp.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/deep"));
    writeAll(outside + "/precious.wav", "RIFF");
    writeAll(outside + "/deep/precious.txt", "x");

    const QString tree = tmp.filePath("tree");
    ASSERT_TRUE(QDir().mkpath(tree + "/a/b"));
    writeAll(tree + "/a/b/x.wav", "RIFF");
    ASSERT_TRUE(QFile::link(outside, tree + "/folder-link"));
    ASSERT_TRUE(QFile::link(outside + "/precious.wav", tree + "/a/file-link.wav"));
    EXPECT_TRUE(PrivateFolder::removeTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readAll(outside + "/precious.wav"), "RIFF");
    EXPECT_TRUE(QFileInfo::exists(outside + "/deep/precious.txt"));

    // The path itself a link: the link goes, what it leads to stays.
    ASSERT_TRUE(QFile::link(outside, tree));
    EXPECT_TRUE(PrivateFolder::removeTree(tree));
    EXPECT_FALSE(QFileInfo(tree).isSymLink());
    EXPECT_EQ(readAll(outside + "/precious.wav"), "RIFF");

    EXPECT_TRUE(PrivateFolder::removeTree(tmp.filePath("missing")));
}

// A kept copy made as a second name of the damaged file shares its mode: it must be 0600
// however open the damaged file was.
TEST(StoreFileKeepAside, SecondNameIsPrivateAndAnUnusableCopyIsReported) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("store.json");
    writeAll(path, "{damaged");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    bool kept = false;
    EXPECT_TRUE(StoreFile::keepAside(path, nullptr, &kept));
    EXPECT_TRUE(kept);
    EXPECT_EQ(readAll(path + ".bad"), "{damaged");
    EXPECT_EQ(modeOf(path + ".bad"), 0600);

    // An older copy is replaced.
    writeAll(path, "{newer damage");
    EXPECT_TRUE(StoreFile::keepAside(path));
    EXPECT_EQ(readAll(path + ".bad"), "{newer damage");

    // Nothing there: nothing kept, no error.
    QFile::remove(path);
    EXPECT_TRUE(StoreFile::keepAside(path, nullptr, &kept));
    EXPECT_FALSE(kept);

    // A folder where a file should be cannot be kept.
    ASSERT_TRUE(QDir().mkdir(path));
    QString why;
    EXPECT_FALSE(StoreFile::keepAside(path, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(test::entries(tmp.path()), (QStringList{"store.json", "store.json.bad"}));
}
