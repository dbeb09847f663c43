// Reading pasteboards and drops: files win, a picture yields to prose on paste only, and
// a chat drop hands each file to the hub on its own.

#include "PasteboardAttachments.h"
#include "ChatDrop.h"
#include "ComposerHubFixture.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace tevra;
using Kind = PasteboardAttachments::Kind;

namespace {

// Encodes a 4 x 3 red picture in memory; the buffer writes straight into the returned array. The
// result of save is not looked at, so a format that Qt has no writer for gives an empty array.
QByteArray encoded(const char* format) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return out;
}

} // namespace

TEST(PasteboardAttachments, FilesWinThenPicturesUnlessProseIsPreferred) {
    const QByteArray png = encoded("PNG");
    const QByteArray tiff = encoded("TIFF");
    QMimeData all;
    all.setUrls({QUrl::fromLocalFile("/tmp/a"), QUrl("https://example.com/"), QUrl::fromLocalFile("/tmp/b")});
    all.setData("image/png", png);
    all.setText("text");
    // Files win although a picture and text are there too. The web address is dropped from the
    // list, and /tmp/a and /tmp/b keep their order.
    const auto files = PasteboardAttachments::read(&all, true);
    EXPECT_EQ(files.kind, Kind::files);
    EXPECT_EQ(files.files, (QList<QUrl>{QUrl::fromLocalFile("/tmp/a"), QUrl::fromLocalFile("/tmp/b")}));

    QMimeData both;
    both.setData("image/tiff", tiff);
    both.setData("image/png", png);
    // Comparing the bytes also shows that a PNG is passed on as it came, without being encoded
    // again.
    EXPECT_EQ(PasteboardAttachments::read(&both, true).image, png) << "PNG before TIFF";

    QMimeData withProse;
    withProse.setData("image/png", png);
    withProse.setText("A caption copied with the picture.");
    // The second argument says whether prose is preferred, as on a paste. The same data gives
    // nothing with true and the picture with false.
    EXPECT_EQ(PasteboardAttachments::read(&withProse, true).kind, Kind::nothing);
    EXPECT_EQ(PasteboardAttachments::read(&withProse, false).kind, Kind::image);

    QMimeData web;
    web.setUrls({QUrl("https://example.com/")});
    EXPECT_EQ(PasteboardAttachments::read(&web, true).kind, Kind::nothing);
    QMimeData text;
    text.setText("only words");
    EXPECT_EQ(PasteboardAttachments::read(&text, false).kind, Kind::nothing);

    // Another kind of picture is converted to PNG for the pasted-pictures folder (TIFF
    // needs Qt's image-format plugins, so a built-in format stands in).
    const QByteArray converted = PasteboardAttachments::toPng(encoded("BMP"));
    // The first four bytes of the PNG signature.
    EXPECT_TRUE(converted.startsWith(QByteArray::fromHex("89504e47")));
    // Bytes that do not decode to a picture give an empty array, which callers can test for.
    EXPECT_TRUE(PasteboardAttachments::toPng(QByteArray::fromHex("8950")).isEmpty());
}

TEST(PasteboardAttachments, ALinkIsOneAddressOfAWebOrFileScheme) {
    // The scheme is matched in any letter case and must be written out, so "example.com" is no
    // link. Text after a space rules out the whole string, and mailto is not among the accepted
    // schemes while data is.
    const struct {
        const char* text;
        bool link;
    } cases[] = {{"https://example.com/a.png", true},
                 {"HTTP://EXAMPLE.COM", true},
                 {"file:///tmp/x", true},
                 {"data:image/png;base64,AAAA", true},
                 {"https://example.com/ more", false},
                 {"mailto:a@example.com", false},
                 {"example.com", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PasteboardAttachments::isLink(QString::fromUtf8(c.text)), c.link) << c.text;
}

TEST(ChatDrop, EachDroppedFileGoesToTheHubOnItsOwn) {
    tevra::testing::ComposerHub c;
    c.hub.select(c.key);
    QMimeData three;
    // The missing file stands between two good ones, so its refusal must neither stop the third
    // file nor be wiped by that file's success.
    three.setUrls({QUrl::fromLocalFile(c.file("1.txt")), QUrl::fromLocalFile(c.dir.path() + "/missing"),
                   QUrl::fromLocalFile(c.file("3.txt"))});
    EXPECT_TRUE(ChatDrop::accepts(&three));
    // True means the drop was handled, not that each file was attached: here two of three were.
    EXPECT_TRUE(ChatDrop::take(&three, c.hub));
    EXPECT_EQ(c.hub.composer()->attachments().size(), 2);
    EXPECT_EQ(c.hub.composer()->attachmentError(), "missing could not be read.")
        << "each file is refused on its own, and the refusal stays after the next file";

    QMimeData picture;
    picture.setData("image/png", encoded("PNG"));
    EXPECT_TRUE(ChatDrop::take(&picture, c.hub));
    // The count runs on through the test: two files, then this picture makes three and the JPEG
    // four.
    ASSERT_EQ(c.hub.composer()->attachments().size(), 3);
    EXPECT_TRUE(c.hub.composer()->attachments().last().isPasted);

    // A picture of another type, with no file, as an application dragging one offers it.
    QMimeData jpeg;
    jpeg.setData("image/jpeg", encoded("JPEG"));
    EXPECT_TRUE(ChatDrop::accepts(&jpeg));
    EXPECT_TRUE(ChatDrop::take(&jpeg, c.hub));
    ASSERT_EQ(c.hub.composer()->attachments().size(), 4);
    EXPECT_TRUE(c.hub.composer()->attachments().last().isPasted);

    QMimeData text;
    text.setText("plain");
    EXPECT_FALSE(ChatDrop::accepts(&text));
    // Refused text leaves the four attachments as they were.
    EXPECT_FALSE(ChatDrop::take(&text, c.hub));
    EXPECT_EQ(c.hub.composer()->attachments().size(), 4);
}
