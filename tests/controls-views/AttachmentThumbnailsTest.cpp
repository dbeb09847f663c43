/*
 * Checks the previews that AttachmentThumbnails makes from picture files: their size, their
 * orientation, their caching and the files it refuses to read. make() decodes directly and returns
 * the image, while load() answers through a callback and fills the cache. A cache entry belongs to
 * a path, its modification time and a pixel limit, so a rewritten file or another limit misses it.
 * A null image stands for failure in both ways.
 */
#include "AttachmentThumbnails.h"
#include "FileTestSupport.h"
#include "TestSupport.h"

#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tevra;

namespace {

// Using a name a second time replaces the picture, which the cache test needs in order to change a
// file in place.
QString picture(const QTemporaryDir& dir, const QString& name, QSize size, const char* format = "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    QImageWriter writer(path, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

// Turns load() into a waiting call. A failure calls back with a null image, so the optional
// separates "answered with nothing" from "not answered yet", and a timeout fails the expectation.
// The callback writes to a local, so the wait has to end before this returns.
QImage loaded(AttachmentThumbnails& thumbnails, const QString& path, int maxPixel) {
    QObject context;
    std::optional<QImage> result;
    thumbnails.load(path, maxPixel, &context, [&](const QImage& image) { result = image; });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(QImage());
}

} // namespace

TEST(AttachmentThumbnails, SizesKeepTheirAspectAndSmallPicturesStay) {
    QTemporaryDir dir;
    struct Case {
        QSize picture;
        int maxPixel;
        QSize expected;
    };
    // The limit applies to the longer side: 4000x3000 at 96 is scaled by 0.024, and 3000 x 0.024
    // gives 72. 300x1200 at 600 is halved to 150x600. 50x40 is already below 600 and is not
    // enlarged.
    for (const Case& c : {Case{{4000, 3000}, 96, {96, 72}}, Case{{50, 40}, 600, {50, 40}},
                          Case{{300, 1200}, 600, {150, 600}}}) {
        const QString path = picture(dir, QStringLiteral("p%1.png").arg(c.picture.width()), c.picture);
        EXPECT_EQ(AttachmentThumbnails::make(path, c.maxPixel).size(), c.expected) << c.picture.width();
    }
}

TEST(AttachmentThumbnails, PortraitJpegComesOutUpright) {
    QTemporaryDir dir;
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("portrait.jpg"));
    QImageWriter writer(path, "jpeg");
    // The rotation is stored as a note in the JPEG while the pixels stay 400x200. Applied, the
    // picture is 200x400 and fits into 100 as 50x100; a decoder that ignores the note would give
    // 100x50.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    EXPECT_EQ(AttachmentThumbnails::make(path, 100).size(), QSize(50, 100));
}

TEST(AttachmentThumbnails, LoadCachesByFileTimeAndRetriesFailures) {
    QTemporaryDir dir;
    AttachmentThumbnails thumbnails;
    const QString path = picture(dir, QStringLiteral("shot.png"), {200, 100});
    EXPECT_FALSE(thumbnails.cached(path, 600));
    EXPECT_EQ(loaded(thumbnails, path, 600).size(), QSize(200, 100));
    EXPECT_TRUE(thumbnails.cached(path, 600));
    EXPECT_FALSE(thumbnails.cached(path, 96)); // another size is another entry

    // Rewritten in place with a new time: a fresh preview.
    picture(dir, QStringLiteral("shot.png"), {40, 80});
    // The access time is left alone and the modification time becomes 12345 s plus 500000000 ns,
    // that is 12345.5. Setting it by hand matters because two quick writes could end up with the
    // same time and the old preview would be served.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_TRUE(AttachmentThumbnails::key(path, 600).contains(QStringLiteral("|12345.5")));
    EXPECT_FALSE(thumbnails.cached(path, 600));
    EXPECT_EQ(loaded(thumbnails, path, 600).size(), QSize(40, 80));

    // Not a picture, or gone: nothing, and nothing cached.
    const QString text = dir.filePath(QStringLiteral("a.png"));
    test::writeAll(text, "hello, not a picture");
    EXPECT_TRUE(loaded(thumbnails, text, 600).isNull());
    EXPECT_TRUE(loaded(thumbnails, dir.filePath(QStringLiteral("missing.png")), 600).isNull());
    // Both entries belong to shot.png at 600, one for each modification time. The two failed loads
    // added none, so they are tried again next time.
    EXPECT_EQ(thumbnails.cachedCount(), 2);
    // A missing file still gets a key, with zero as its time.
    EXPECT_EQ(AttachmentThumbnails::key(dir.filePath(QStringLiteral("missing.png")), 600),
              dir.filePath(QStringLiteral("missing.png")) + QStringLiteral("|0.000000000|600"));
}

// A host can name a pipe or a device as a picture. Reading one would block a decoder for
// good (a pipe nobody writes) or read without end (a device): only regular files are read.
TEST(AttachmentThumbnails, PipesAndDevicesAreNotRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(AttachmentThumbnails::make(fifo, 600).isNull());
    const QString link = dir.filePath(QStringLiteral("zero.png"));
    // The name looks like a picture and the link is not itself a device, so the check has to
    // follow the link to what it points at.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    EXPECT_TRUE(AttachmentThumbnails::make(link, 600).isNull());
    EXPECT_TRUE(AttachmentThumbnails::make(QStringLiteral("/dev/urandom"), 600).isNull());
    EXPECT_TRUE(AttachmentThumbnails::make(dir.path(), 600).isNull());
}

TEST(AttachmentThumbnails, FilesOverTheSizeLimitAreNotRead) {
    QTemporaryDir dir;
    const QString path = picture(dir, QStringLiteral("big.png"), {20, 20});
    // Proves that the picture decodes before it grows, so the refusal below can come just from the
    // size. Growing it by truncate() to one byte over the limit adds a gap that reads as zeros,
    // without writing that much data.
    ASSERT_FALSE(AttachmentThumbnails::make(path, 600).isNull());
    // Still a valid picture (decoders ignore what follows its end), but too large to read.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), AttachmentThumbnails::maxFileSize + 1), 0);
    EXPECT_TRUE(AttachmentThumbnails::make(path, 600).isNull());
}
