// Pictures written to files of their own, removed again, and swept at launch.

#include "PastedImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace tevra;

namespace {

// The PNG signature and eight filler bytes. It is no complete picture, but the kind is told from
// the leading bytes, so it is written as a png.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(8, 'a');

// Makes missing parent folders too, with whatever modes the umask leaves.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Takes an absolute time, so a test can set an age to the exact second.
void age(const QString& path, qint64 secondsSince1970) {
    struct utimbuf times {};
    times.actime = times.modtime = secondsSince1970;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

TEST(PastedImagesTest, KnownPicturesAreWrittenUnchangedOthersConvertedOrRefused) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/nested/TevraPastedImages";
    // One-digit parts show the padding in the name: 9:05:07 becomes "09.05.07".
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 7));
    struct Case {
        QByteArray data;
        const char* extension;
    };
    const Case cases[] = {
        {kPng, "png"}, {QByteArray::fromHex("ffd8ffe0") + "jfif", "jpg"}, {"GIF89a...", "gif"}};
    QStringList made;
    for (const Case& c : cases) {
        const auto path = PastedImages::write(c.data, at, folder);
        ASSERT_TRUE(path) << c.extension;
        EXPECT_EQ(QFileInfo(*path).fileName(), QString("Screenshot 2026-03-04 at 09.05.07.") + c.extension);
        QFile f(*path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.data);
        // Collects the parent folder of each picture; a set of them keeps its size of three only
        // if no two writes shared a subfolder.
        made.append(QFileInfo(*path).path());
    }
    EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), 3) << "one subfolder each, same second or not";
    // Qt's permission flags use one hex digit per class, so 0x0077 covers group and others.
    EXPECT_EQ(QFileInfo(made.first()).permissions() & 0x0077, 0) << "subfolders are 0700";

    // Anything else goes through the converter; what it cannot turn into PNG is refused.
    const auto converted =
        PastedImages::write("II*\0tiff", at, folder, [](const QByteArray&) { return kPng; });
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->endsWith(".png"));
    // Empty data and a signature cut after two bytes, both with no converter to fall back on. The
    // missing folder afterwards shows that data is judged before anything is created.
    for (const QByteArray& bad : {QByteArray(), QByteArray::fromHex("8950")}) {
        QString error;
        EXPECT_FALSE(PastedImages::write(bad, at, dir.path() + "/other", {}, &error));
        EXPECT_EQ(error, "That picture could not be read.");
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/other")) << "nothing is made";
    }
    // The converter's output is checked as well: "junk" is no PNG, so the write is refused.
    EXPECT_FALSE(
        PastedImages::write("II*\0", at, folder, [](const QByteArray&) { return QByteArray("junk"); }));
}

// Removing a picture that was not at folder/subfolder/file used to delete its parent
// folder, whatever that was: a deeper file took a whole subfolder tree of other pictures.
TEST(PastedImagesTest, RemoveDeletesASubfolderOnlyForFolderSubfolderFile) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/TevraPastedImages";
    // Writing first lets the code under test create the folder; otherwise touch would make it with
    // the umask's modes.
    ASSERT_TRUE(PastedImages::write(kPng, QDateTime::currentDateTime(), folder));
    touch(folder + "/one/shot.png");
    touch(folder + "/one/other.png");
    touch(folder + "/deep/a/shot.png");
    touch(folder + "/deep/a/keep.png");
    touch(folder + "/loose.png");
    // This sibling's name starts with the folder's full name, so a prefix test without the
    // separator would take it for an inside path.
    touch(dir.path() + "/TevraPastedImagesOld/x/shot.png");

    PastedImages::remove(folder + "/deep/a/shot.png", folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "/deep/a/shot.png"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/deep/a/keep.png")) << "a deeper file goes alone";

    PastedImages::remove(folder + "/loose.png", folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "/loose.png"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/one/other.png")) << "never the folder itself";

    // other.png shares this subfolder and goes with it.
    PastedImages::remove(folder + "/one/shot.png", folder);
    EXPECT_FALSE(QFileInfo::exists(folder + "/one"));

    for (const QString& outside :
         {dir.path() + "/TevraPastedImagesOld/x/shot.png", folder + "/../x.png", folder})
        PastedImages::remove(outside, folder);
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/TevraPastedImagesOld/x/shot.png"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/deep/a/keep.png"));
}

TEST(PastedImagesTest, SweepDeletesEntriesStrictlyOlderThanTheAge) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/TevraPastedImages";
    // The folder does not exist yet, and sweeping it must do no harm.
    PastedImages::sweep(60, QDateTime::currentDateTime(), folder);
    ASSERT_TRUE(PastedImages::write(kPng, QDateTime::currentDateTime(), folder));
    const qint64 now = 2'000'000'000;
    touch(folder + "/exact/a.png");
    touch(folder + "/older/a.png");
    touch(folder + "/.hidden");
    // With the limit at 86'400 seconds, "exact" is just that old and stays, while "older" is one
    // second past it and goes. The times are set after the files are made, since adding a file
    // renews its folder's time.
    age(folder + "/exact", now - 86'400);
    age(folder + "/older", now - 86'401);
    // A plain file with a leading dot, which a directory listing leaves out unless hidden entries
    // are asked for; the sweep must still find it.
    age(folder + "/.hidden", now - 90'000);
    PastedImages::sweep(86'400, QDateTime::fromSecsSinceEpoch(now), folder);
    EXPECT_TRUE(QFileInfo::exists(folder + "/exact"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/older"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.hidden"));
}
