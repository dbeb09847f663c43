/*
 * Runs PasteFolder on a real file system: where the folder is by default, how it is created and
 * checked, and what a sweep or a removal may delete. Each test lays out folders, files and links
 * under its own temporary folder, calls PasteFolder and then looks at what is left. The default
 * path depends on XDG_RUNTIME_DIR, which the whole process shares, so ScopedEnv changes it for one
 * block at a time.
 */
#include "PasteFolder.h"
#include "ChatHub.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

using namespace tevra;

namespace {

// Drops the file type bits and keeps the permissions with setuid, setgid and sticky: an st_mode of
// 040700 gives 0700.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// lstat looks at the entry itself, so a link counts as present even when its target is gone.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The helpers return void because a failing ASSERT leaves its function with a bare return. That
// ends the helper, not the test that called it.
void touch(const QString& path, const QByteArray& data = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

void makeDir(const QString& path, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    // mkdir's mode is cut by the umask: 0777 under umask 022 would give 0755. The chmod sets the
    // exact mode the tests rely on.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void link(const QString& target, const QString& at) {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
}

// Sets the modification time of an entry itself (a link's own time, not its target's).
void age(const QString& path, double secondsAgo) {
    // times holds the access time first, then the modification time; only the second is moved
    // back.
    const timespec now{::time(nullptr), 0};
    timespec times[2] = {now, {now.tv_sec - time_t(secondsAgo), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Sets an environment variable until the end of the scope. It also remembers whether the variable
// was set at all, since unset and empty are different states to restore. The name is kept as a
// bare pointer, so it must outlive the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

class PasteFolderTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString root() const { return temp.path(); }
};

} // namespace

TEST_F(PasteFolderTest, DefaultIsAPrivateFolderOfThisUserNeverTheSharedTemporaryFolder) {
    const QString shared = QDir::tempPath() + QStringLiteral("/TevraPastedImages");
    const QString runtime = root() + QStringLiteral("/run");
    makeDir(runtime, 0700);
    {
        ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(PasteFolder::defaultPath(), runtime + QStringLiteral("/TevraPastedImages"));
        // The hub is made while the variable is set, so it must arrive at the same default path.
        ChatHub hub;
        EXPECT_EQ(hub.pasteDirectory(), runtime + QStringLiteral("/TevraPastedImages"));
    }
    // A runtime folder others can read, or a link, is not used: the storage folder is.
    const QString open = root() + QStringLiteral("/open");
    makeDir(open, 0755);
    const QString linked = root() + QStringLiteral("/linked");
    link(runtime, linked);
    // Four ways to be unfit: mode 0755, a link (though to a good folder), a relative path and an
    // empty value.
    for (const QString& bad : {open, linked, QStringLiteral("relative/run"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(bad));
        const QString path = PasteFolder::defaultPath();
        EXPECT_TRUE(path.endsWith(QStringLiteral("/TevraPastedImages")));
        // With an empty value the prefix would be just "/", which starts every absolute path, so
        // that case is left out.
        EXPECT_FALSE(path.startsWith(bad + QLatin1Char('/')) && !bad.isEmpty());
        EXPECT_NE(path, shared);
        EXPECT_EQ(ChatHub().pasteDirectory(), path);
    }
}

TEST_F(PasteFolderTest, EnsureCreatesAPrivateFolderAndRefusesPlantedOnes) {
    // The parents a and b do not exist either, so ensure has to make the whole path.
    const QString made = root() + QStringLiteral("/a/b/TevraPastedImages");
    QString error;
    ASSERT_TRUE(PasteFolder::ensure(made, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(made), mode_t(0700));
    // A second call finds the folder in place and succeeds; the error argument may be left out.
    EXPECT_TRUE(PasteFolder::ensure(made));

    // Our own folder with loose modes is tightened.
    const QString loose = root() + QStringLiteral("/loose");
    makeDir(loose, 0777);
    EXPECT_TRUE(PasteFolder::ensure(loose));
    EXPECT_EQ(modeOf(loose), mode_t(0700));

    // A link planted where the folder goes is refused, and its target is left alone.
    const QString victim = root() + QStringLiteral("/victim");
    // The target starts at 0755 so that tightening to 0700 through the link would show in its
    // mode.
    makeDir(victim, 0755);
    const QString planted = root() + QStringLiteral("/planted");
    link(victim, planted);
    EXPECT_FALSE(PasteFolder::ensure(planted, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(PasteFolder::isPrivate(planted));
    EXPECT_EQ(modeOf(victim), mode_t(0755));

    // A file in the way is no folder.
    const QString file = root() + QStringLiteral("/file");
    touch(file);
    EXPECT_FALSE(PasteFolder::ensure(file));
    EXPECT_FALSE(PasteFolder::ensure(QStringLiteral("relative")));

    // Giving a folder to another user takes root, so this part runs only then. The mode is 0700,
    // which leaves the owner as the one reason for refusal.
    if (::geteuid() == 0) {
        // Another user's folder, even a private one, is not ours to use.
        const QString foreign = root() + QStringLiteral("/foreign");
        makeDir(foreign, 0700);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(PasteFolder::ensure(foreign));
        EXPECT_FALSE(PasteFolder::isPrivate(foreign));
    }
}

TEST_F(PasteFolderTest, SweepRemovesOldEntriesButNeverFollowsALink) {
    const QString folder = root() + QStringLiteral("/TevraPastedImages");
    ASSERT_TRUE(PasteFolder::ensure(folder));
    makeDir(folder + QStringLiteral("/old"));
    touch(folder + QStringLiteral("/old/Screenshot.png"));
    // Aged after its file is made, because adding an entry sets the folder's modification time to
    // now.
    age(folder + QStringLiteral("/old"), 90'000);
    makeDir(folder + QStringLiteral("/fresh"));
    touch(folder + QStringLiteral("/fresh/Screenshot.png"));

    // Files of this user outside the folder, reached by an old link inside it.
    const QString mine = root() + QStringLiteral("/mine");
    makeDir(mine, 0700);
    touch(mine + QStringLiteral("/thesis.tex"));
    // The target is made as old as the link, so a sweep that followed the link would find it old
    // enough to delete.
    age(mine, 90'000);
    link(mine, folder + QStringLiteral("/planted"));
    age(folder + QStringLiteral("/planted"), 90'000);

    // The limit is 24 hours. At 90'000 seconds, 25 hours, "old" and the link are past it, while
    // "fresh" was made just now.
    PasteFolder::sweep(86'400, QDateTime::currentDateTime(), folder);
    EXPECT_FALSE(exists(folder + QStringLiteral("/old")));
    EXPECT_TRUE(exists(folder + QStringLiteral("/fresh/Screenshot.png")));
    EXPECT_FALSE(exists(folder + QStringLiteral("/planted")));
    EXPECT_TRUE(exists(mine + QStringLiteral("/thesis.tex")));

    // A folder that is itself a link is not swept at all.
    const QString linkedFolder = root() + QStringLiteral("/linkedFolder");
    link(mine, linkedFolder);
    // An age of 0 and a clock one day ahead make every entry old, so only the refusal to enter a
    // linked folder keeps the file.
    PasteFolder::sweep(0, QDateTime::currentDateTime().addDays(1), linkedFolder);
    EXPECT_TRUE(exists(mine + QStringLiteral("/thesis.tex")));
}

TEST_F(PasteFolderTest, RemoveDeletesOnlyThePicturesOwnSubfolder) {
    const QString folder = root() + QStringLiteral("/TevraPastedImages");
    ASSERT_TRUE(PasteFolder::ensure(folder));
    makeDir(folder + QStringLiteral("/one"));
    touch(folder + QStringLiteral("/one/Screenshot.png"));
    makeDir(folder + QStringLiteral("/two"));
    touch(folder + QStringLiteral("/two/Screenshot.png"));
    touch(folder + QStringLiteral("/loose.png"));
    const QString mine = root() + QStringLiteral("/mine");
    makeDir(mine, 0700);
    touch(mine + QStringLiteral("/keep.txt"));
    link(mine, folder + QStringLiteral("/linked"));

    // The path names the picture, but the whole subfolder "one" goes with it.
    PasteFolder::remove(folder + QStringLiteral("/one/Screenshot.png"), folder);
    EXPECT_FALSE(exists(folder + QStringLiteral("/one")));
    EXPECT_TRUE(exists(folder + QStringLiteral("/two/Screenshot.png")));

    // Outside the folder, also by "..", nothing happens.
    PasteFolder::remove(mine + QStringLiteral("/keep.txt"), folder);
    // This path begins with the folder's own text yet leads out of it, so comparing prefixes alone
    // would not be enough.
    PasteFolder::remove(folder + QStringLiteral("/../mine/keep.txt"), folder);
    PasteFolder::remove(folder, folder);
    EXPECT_TRUE(exists(mine + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(exists(folder));

    // A link in place of a subfolder goes, its target stays; a file straight in the folder
    // goes alone.
    PasteFolder::remove(folder + QStringLiteral("/linked/keep.txt"), folder);
    EXPECT_FALSE(exists(folder + QStringLiteral("/linked")));
    EXPECT_TRUE(exists(mine + QStringLiteral("/keep.txt")));
    // The parent here is the paste folder itself, so deleting the parent would take "two" as well.
    PasteFolder::remove(folder + QStringLiteral("/loose.png"), folder);
    EXPECT_FALSE(exists(folder + QStringLiteral("/loose.png")));
    EXPECT_TRUE(exists(folder + QStringLiteral("/two/Screenshot.png")));

    // A folder others can reach is not trusted with removals.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    // A path of this same shape was removed above for "one"; the 0755 mode is what makes the
    // difference.
    PasteFolder::remove(folder + QStringLiteral("/two/Screenshot.png"), folder);
    EXPECT_TRUE(exists(folder + QStringLiteral("/two/Screenshot.png")));
}
