/*
 * Checks how attachment names are told apart as images or plain files, and how paths are
 * normalised before one is tested for lying inside another. The tests pass literal strings and
 * create no files.
 */
#include "AttachmentFiles.h"

#include <gtest/gtest.h>

using namespace tevra;

TEST(AttachmentFilesTest, KindByLowercasedExtension) {
    struct Case {
        const char* name;
        const char* kind;
    };
    // The last extension decides, whatever its case: archive.png.zip ends in zip and is a file. A
    // name with nothing after its last dot, or nothing before it as in .png, counts as having no
    // image extension, and a dot in a folder name is ignored.
    const Case cases[] = {
        {"Photo.JPG", "image"},      {"scan.TIFF", "image"}, {"a.webp", "image"},
        {"b.HeIc", "image"},         {"notes.svg", "file"},  {"README", "file"},
        {"archive.png.zip", "file"}, {"photo.png.", "file"}, {".png", "file"},
        {"dir.png/readme", "file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AttachmentFiles::kind(QString::fromUtf8(c.name)), QString::fromUtf8(c.kind));
    }
    EXPECT_EQ(AttachmentFiles::imageExtensions().size(), 10);
    EXPECT_EQ(AttachmentFiles::refusedExtensions().size(), 55);
    EXPECT_TRUE(AttachmentFiles::refusedExtensions().contains(QStringLiteral("desktop")));
}

TEST(AttachmentFilesTest, StandardizingResolvesDotsButNotLinksAndInsideNeedsTheSeparator) {
    EXPECT_EQ(AttachmentFiles::standardizedPath(QStringLiteral("/a/./b/../c//d/")), QStringLiteral("/a/c/d"));
    EXPECT_EQ(AttachmentFiles::standardizedPath(QStringLiteral("relative/x")), QString());
    EXPECT_TRUE(AttachmentFiles::isInside(QStringLiteral("/t/Paste/u/x.png"), QStringLiteral("/t/Paste")));
    EXPECT_TRUE(
        AttachmentFiles::isInside(QStringLiteral("/t/x/../Paste/u/x.png"), QStringLiteral("/t/Paste/")));
    // A plain prefix test would accept this one, since /t/PasteOld starts with /t/Paste.
    EXPECT_FALSE(
        AttachmentFiles::isInside(QStringLiteral("/t/PasteOld/u/x.png"), QStringLiteral("/t/Paste")));
    EXPECT_FALSE(AttachmentFiles::isInside(QStringLiteral("/t/Paste/../x.png"), QStringLiteral("/t/Paste")));
    // A folder is not inside itself.
    EXPECT_FALSE(AttachmentFiles::isInside(QStringLiteral("/t/Paste"), QStringLiteral("/t/Paste")));
}
