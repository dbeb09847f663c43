/*
 * Exercises AtomicFile on real files in temporary folders: replacing content, setting modes,
 * reporting failure and clearing out stale temporaries. The name tests and the cleanup test belong
 * together, because a temporary's name tells which target it was made for. The last test runs a
 * writer thread beside plain file creation to show that the process umask stays as it was.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    // Temporaries start with a dot, so without QDir::Hidden one left behind would go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.json"});
}

TEST(AtomicFile, FailsInAMissingFolderWithAReason) {
    QTemporaryDir dir;
    QString error;
    // No mode is requested here, and the optional last argument receives the reason.
    EXPECT_FALSE(AtomicFile::write(dir.filePath("missing/data.json"), "x", std::nullopt, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AtomicFile, PrivateFolderIs0700) {
    QTemporaryDir dir;
    // Neither a nor b exists yet, so the call has to create the parent as well.
    const QString path = dir.filePath("a/b");
    ASSERT_TRUE(AtomicFile::ensurePrivateFolder(path));
    EXPECT_EQ(modeOf(path), 0700);
}

// A temporary is a dot, the target's name, another dot and six letters or digits. From
// ".data.json.bad.Q1w2E3" the first dot and the last seven characters go, which leaves
// "data.json.bad". Names that do not fit give an empty string.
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
    // Only the first two belong to data.json. The third is a temporary of data.json.bad, although
    // it starts with the same text, and "notes" has five characters.
    for (const char* name : {".data.json.Ab3xY9", ".data.json.000000", ".data.json.bad.Q1w2E3",
                             ".other.json.Ab3xY9", ".data.json.notes"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // This folder and the link below have names that fit the pattern, so their type alone must
    // protect them from removal.
    ASSERT_TRUE(QDir(dir.path()).mkdir(".data.json.Dir123"));
    ASSERT_TRUE(QFile::link(dir.filePath("data.json"), dir.filePath(".data.json.Lnk123")));

    EXPECT_EQ(AtomicFile::removeStaleTemporaries(path), 2);
    EXPECT_EQ(
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{".data.json.Dir123", ".data.json.Lnk123", ".data.json.bad.Q1w2E3", ".data.json.notes",
                     ".other.json.Ab3xY9", "data.json"}));
    // A missing folder counts as nothing to remove.
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(dir.filePath("missing/data.json")), 0);
}

// The default mode follows the umask in force, and finding it never changes it: another
// thread creating files meanwhile gets the mode its umask gives, never 0666.
TEST(AtomicFile, DefaultModeFollowsTheUmaskWithoutChangingIt) {
    QTemporaryDir dir;
    // With this umask a file requested as 0666 gets 0666 & ~027 = 0640. The umask belongs to the
    // whole process, so the writer thread shares it.
    const mode_t old = ::umask(027);
    EXPECT_TRUE(AtomicFile::write(dir.filePath("a"), "x"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("a")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    std::atomic<bool> done{false};
    // Writing without a mode makes AtomicFile work out the default each time. The umask call can
    // read the mask only by setting it, so using it there would briefly expose other threads to a
    // different mask.
    std::thread writer([&] {
        for (int i = 0; i < 400; ++i)
            AtomicFile::write(dir.filePath("b"), "y");
        done = true;
    });
    int wrong = 0;
    for (int i = 0; !done; ++i) {
        // The 64 names are reused, which works because each file is unlinked within its round.
        // O_CREAT applies the mode only to a new file, so one left over would hide the current
        // umask.
        const QByteArray path = QFile::encodeName(dir.filePath("c%1").arg(i % 64));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        ::fstat(fd, &st);
        ::close(fd);
        ::unlink(path.constData());
        // Counted rather than asserted, so the writer is still joined and the umask restored.
        if ((st.st_mode & 0777) != 0640)
            ++wrong;
    }
    // The writer must finish before the umask changes back and before the temporary folder is
    // removed.
    writer.join();
    ::umask(old);
    EXPECT_EQ(wrong, 0) << "files made while the umask was being read got another mode";
}
