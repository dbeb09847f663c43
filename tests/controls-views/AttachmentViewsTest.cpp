/*
 * Follows an attachment from the path in a message to the widget that shows it.
 * AttachmentPaths::resolve() decides whether a path may be used, MessageAttachmentsView makes an
 * item for each attachment, and the item holds either a picture view or a file card as its
 * content. Pictures load in the background and turn into cards when decoding fails, so that test
 * waits. Texts, tips and menus depend on whether the file is here and whether it may be opened
 * directly.
 */
#include "AttachmentItemView.h"
#include "AttachmentPaths.h"
#include "AttachmentThumbnails.h"
#include "FileAttachmentCard.h"
#include "FileTestSupport.h"
#include "ImageAttachmentView.h"
#include "MessageAttachmentsView.h"
#include "TestSupport.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tevra;

namespace {

// A missing path means that the file was never on this computer. A path without a usable file
// means that it is no longer here, and the two get different texts.
ChatAttachment attachment(const QString& name, const std::optional<QString>& path,
                          const QString& kind = "file", std::optional<qint64> size = std::nullopt) {
    ChatAttachment a;
    a.name = name;
    a.kind = kind;
    a.path = path;
    a.size = size;
    return a;
}

QStringList menuTexts(const AttachmentItemView& item) {
    QStringList out;
    // The caller owns the menu, so it is held in a unique_ptr. An item without a menu gives null,
    // which becomes an empty list here.
    std::unique_ptr<QMenu> menu(item.makeMenu(nullptr));
    if (!menu)
        return out;
    for (QAction* a : menu->actions())
        out << a->text();
    return out;
}

} // namespace

TEST(AttachmentPaths, AbsolutePathsOnlyWhereAllowedAndRelativeOnlyInsideTheFolder) {
    const std::optional<QString> folder = QStringLiteral("/p/proj");
    struct Case {
        std::optional<QString> path;
        std::optional<QString> folder;
        bool allowAbsolute;
        std::optional<QString> expected;
    };
    const std::optional<QString> none;
    for (const Case& c : {
             // "src/../../x" starts inside the folder but climbs out, and "." is the folder
             // itself, so both are refused even with absolute paths allowed. An empty folder
             // counts like none. "/p/projx/a" shares its first letters with "/p/proj/" without
             // being inside it.
             Case{QStringLiteral("src/a.png"), folder, false, QStringLiteral("/p/proj/src/a.png")},
             Case{QStringLiteral("./src/a.png"), folder, false, QStringLiteral("/p/proj/src/a.png")},
             Case{QStringLiteral("../secret.txt"), folder, true, none},
             Case{QStringLiteral("src/../../x"), folder, true, none},
             Case{QStringLiteral("."), folder, true, none},
             Case{QStringLiteral("src/a.png"), none, true, none},
             Case{QStringLiteral("src/a.png"), QString(), true, none},
             Case{QStringLiteral("/etc/passwd"), folder, false, none},
             Case{QStringLiteral("/tmp/a/../b.png"), folder, true, QStringLiteral("/tmp/b.png")},
             Case{QString(), folder, true, none},
             Case{none, folder, true, none},
             Case{QStringLiteral("/p/projx/a"), QStringLiteral("/p/proj/"), false, none},
         }) {
        // Optionals are compared, so a refused path has to come back as no value; an empty string
        // would not pass.
        EXPECT_EQ(AttachmentPaths::resolve(c.path, c.folder, c.allowAbsolute), c.expected)
            << c.path.value_or("<none>").toStdString();
    }
}

// A remote workspace's agent writes paths of its own computer: an absolute path is taken as
// a file of this one only inside the folder where received files are kept.
TEST(AttachmentPaths, AbsolutePathsOfARemoteChatOnlyInsideTheReceivedFolder) {
    const QString root = QStringLiteral("/data/received");
    EXPECT_EQ(AttachmentPaths::resolve(QStringLiteral("/data/received/w1/a.png"), std::nullopt, true, root),
              QStringLiteral("/data/received/w1/a.png"));
    EXPECT_EQ(AttachmentPaths::resolve(QStringLiteral("/home/me/.ssh/id_rsa"), std::nullopt, true, root),
              std::nullopt);
    // As text this path starts with the root, but cleaned up it is /data/x. So the path has to be
    // cleaned before it is compared with the root.
    EXPECT_EQ(AttachmentPaths::resolve(QStringLiteral("/data/received/../x"), std::nullopt, true, root),
              std::nullopt);
    // The root itself is a folder and not a received file, so it is refused as well.
    EXPECT_EQ(AttachmentPaths::resolve(QStringLiteral("/data/received"), std::nullopt, true, root),
              std::nullopt);
}

TEST(FileAttachmentCard, DetailTextsAndTips) {
    // The second argument says whether the file is here. When it is false the size does not matter
    // and the text tells why the file is missing.
    EXPECT_EQ(FileAttachmentCard::detailText(attachment("a", QStringLiteral("/x")), false),
              QStringLiteral("No longer on this computer"));
    EXPECT_EQ(FileAttachmentCard::detailText(attachment("a", std::nullopt), false),
              QStringLiteral("Not on this computer"));
    EXPECT_EQ(FileAttachmentCard::detailText(attachment("a", QStringLiteral("/x")), true),
              QStringLiteral("File"));
    // A negative size is treated like an unknown one and gives the plain word.
    EXPECT_EQ(FileAttachmentCard::detailText(attachment("a", QStringLiteral("/x"), "file", -3), true),
              QStringLiteral("File"));
    // SI units count in thousands, so 2,400,000 bytes are 2.4 MB. The expected text comes from the
    // same locale call, because the decimal sign differs between languages.
    EXPECT_EQ(FileAttachmentCard::detailText(attachment("a", QStringLiteral("/x"), "file", 2'400'000), true),
              QLocale().formattedDataSize(2'400'000, 1, QLocale::DataSizeSIFormat));
    EXPECT_FALSE(
        FileAttachmentCard::detailText(attachment("a", QStringLiteral("/x"), "file", 0), true).isEmpty());
}

TEST(ImageAttachmentView, PicturesFitInsideTheirFrame) {
    struct Case {
        QSize image, frame;
    };
    // Large pictures shrink by one factor: 600x300 by 0.5 to 300x150, and 1000x1000 by 0.22 to
    // 220x220. 100x80 stays as it is, and 20x10 gets a frame of at least 40 on each side. A size
    // with a zero side cannot be scaled and gets the fixed 180x120.
    for (const Case& c : {Case{{600, 300}, {300, 150}}, Case{{1000, 1000}, {220, 220}},
                          Case{{100, 80}, {100, 80}}, Case{{20, 10}, {40, 40}}, Case{{0, 10}, {180, 120}}}) {
        EXPECT_EQ(ImageAttachmentView::frameFor(c.image), c.frame) << c.image.width();
    }
}

TEST(MessageAttachmentsView, FilesNotOnThisComputerAreDimmedCardsWithoutMenu) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.txt"));
    test::writeAll(file, "x");
    // notes.txt does exist, but its path is absolute and the view gets neither a folder nor leave
    // to use absolute paths. The card therefore treats it as gone.
    MessageAttachmentsView view({attachment("notes.txt", file), attachment("never.txt", std::nullopt)},
                                std::nullopt, false, Qt::AlignLeft);
    ASSERT_EQ(view.items().size(), 2);
    auto* card = qobject_cast<FileAttachmentCard*>(view.items()[0]->content());
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->onThisMac());
    EXPECT_EQ(card->detail(), QStringLiteral("No longer on this computer"));
    EXPECT_TRUE(card->toolTip().contains(QStringLiteral("This file is no longer on this computer")));
    EXPECT_EQ(card->accessibleName(), QStringLiteral("File notes.txt, not on this computer"));
    EXPECT_TRUE(menuTexts(*view.items()[0]).isEmpty());
    auto* never = qobject_cast<FileAttachmentCard*>(view.items()[1]->content());
    ASSERT_TRUE(never);
    EXPECT_TRUE(never->toolTip().contains(QStringLiteral("This file was never on this computer")));
}

TEST(MessageAttachmentsView, MenusFollowTheOpenRule) {
    QTemporaryDir dir;
    test::writeAll(dir.filePath(QStringLiteral("run.sh")), "echo");
    test::writeAll(dir.filePath(QStringLiteral("a.pdf")), "x");
    // The bare names resolve against the folder passed here, so both files are found and get a
    // menu.
    MessageAttachmentsView view(
        {attachment("run.sh", QStringLiteral("run.sh")), attachment("a.pdf", QStringLiteral("a.pdf"))},
        dir.path(), false, Qt::AlignLeft);
    // A script may not be opened directly, so its menu lacks Open, and the tip and the spoken name
    // announce showing the file instead.
    EXPECT_EQ(menuTexts(*view.items()[0]), (QStringList{QStringLiteral("Show in File Manager"),
                                                        QStringLiteral("Save As…"), QStringLiteral("Copy")}));
    EXPECT_EQ(menuTexts(*view.items()[1]),
              (QStringList{QStringLiteral("Open"), QStringLiteral("Show in File Manager"),
                           QStringLiteral("Save As…"), QStringLiteral("Copy")}));
    auto* script = qobject_cast<FileAttachmentCard*>(view.items()[0]->content());
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->toolTip().contains(QStringLiteral("Show run.sh in the file manager")));
    EXPECT_EQ(script->accessibleName(), QStringLiteral("File run.sh. Shows it in the file manager."));
}

// A picture that cannot be decoded, including a pipe a host named as a picture, ends as its
// file card; the pipe never blocks the decoder.
TEST(MessageAttachmentsView, UndecodablePicturesTurnIntoFileCards) {
    QTemporaryDir dir;
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("ok.png"))));
    test::writeAll(dir.filePath(QStringLiteral("a.png")), "just text");
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    MessageAttachmentsView view({attachment("ok.png", QStringLiteral("ok.png"), "image"),
                                 attachment("a.png", QStringLiteral("a.png"), "image", 9),
                                 attachment("pipe.png", QStringLiteral("pipe.png"), "image")},
                                dir.path(), false, Qt::AlignLeft);
    view.show();
    // The three pictures finish in no fixed order, so one condition waits for them together.
    // content() is asked again on each try because a failed picture swaps its widget for a card.
    ASSERT_TRUE(test::waitUntil([&] {
        auto* picture = qobject_cast<ImageAttachmentView*>(view.items()[0]->content());
        return picture && picture->loaded() && view.items()[1]->unreadable() && view.items()[2]->unreadable();
    }));
    auto* text = qobject_cast<FileAttachmentCard*>(view.items()[1]->content());
    ASSERT_TRUE(text);
    // The file is unreadable as a picture but still present, so its card is not the dimmed one for
    // missing files.
    EXPECT_TRUE(text->onThisMac());
    // 64x32 needs no shrinking, but its height is raised to the smallest frame side of 40.
    EXPECT_EQ(view.items()[0]->content()->sizeHint(), QSize(64, 40));
    EXPECT_EQ(qobject_cast<ImageAttachmentView*>(view.items()[0]->content())->accessibleName(),
              QStringLiteral("Picture ok.png. Opens it."));
    // The loader is shared by the whole process, so its work has to end before the temporary
    // directory with these files is removed.
    AttachmentThumbnails::shared().waitForDone();
}

TEST(MessageAttachmentsView, AFileThatGoesBecomesTheDimmedCard) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.pdf"));
    test::writeAll(file, "x");
    AttachmentItemView item(attachment("a.pdf", file), file);
    EXPECT_TRUE(qobject_cast<FileAttachmentCard*>(item.content())->onThisMac());
    QFile::remove(file);
    // Deleting the file does not change the item by itself; refresh() looks at the disk again. The
    // content is fetched anew afterwards, since the card may have been replaced.
    item.refresh();
    EXPECT_FALSE(qobject_cast<FileAttachmentCard*>(item.content())->onThisMac());
}
