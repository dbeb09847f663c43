/*
 * Checks which attachment files are opened directly and which are just revealed, and that saving a
 * copy does not damage what is already on disk. FakeDesktop replaces the desktop hooks that
 * AttachmentFileActions keeps in one shared place, so requests are recorded and the test picks the
 * save path. The copying itself runs on real files in a temporary directory. A failed save shows
 * as a beep, a cancelled one as nothing at all.
 */
#include "AttachmentFileActions.h"
#include "FileTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tevra;

namespace {

// Records what the actions asked of the desktop.
struct FakeDesktop {
    QStringList opened, revealed, clipboard;
    // The answer of the save dialog. Empty means that the user cancelled, which is also the
    // starting value.
    std::optional<QString> saveTo;
    QString suggested;
    int beeps = 0;

    // The hooks capture this and sit in a table shared by the whole process, so one instance at a
    // time may exist, and it must not be copied or moved while installed.
    FakeDesktop() {
        auto& d = AttachmentFileActions::desktop();
        d.openFile = [this](const QString& p) {
            opened << p;
            return true;
        };
        d.reveal = [this](const QString& p) {
            revealed << p;
            return true;
        };
        d.askSavePath = [this](QWidget*, const QString& s) {
            // The suggestion is recorded before the answer is given, so it can be checked for a
            // cancelled dialog as well.
            suggested = s;
            return saveTo;
        };
        d.putOnClipboard = [this](const QString& p) { clipboard << p; };
        d.beep = [this] { ++beeps; };
    }
    // Without the reset, the hooks would keep pointing at this object after its end and a later
    // test would write into freed memory.
    ~FakeDesktop() { AttachmentFileActions::resetDesktop(); }
};

} // namespace

TEST(AttachmentFileActions, OnlyHarmlessFilesOpenDirectly) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool opens;
    };
    // The files have the same content, so the name decides. An unknown ending such as .xyz123
    // still opens, so endings are refused by kind and not allowed by list, and "Viewer.APP" shows
    // that case does not matter.
    for (const Case& c : {Case{"report.pdf", true}, Case{"photo.heic", true}, Case{"notes.txt", true},
                          Case{"data.xyz123", true}, Case{"install.sh", false}, Case{"tool.command", false},
                          Case{"Setup.app", false}, Case{"archive.dmg", false}, Case{"link.webloc", false},
                          Case{"page.url", false}, Case{"build.py", false}, Case{"Viewer.APP", false},
                          Case{"start.desktop", false}, Case{"lib.so", false}, Case{"app.AppImage", false}}) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        test::writeAll(path, "x");
        EXPECT_EQ(AttachmentFileActions::opensDirectly(path), c.opens) << c.name;
    }
    const QString plain = dir.filePath(QStringLiteral("README"));
    test::writeAll(plain, "x");
    EXPECT_TRUE(AttachmentFileActions::opensDirectly(plain));
    // Same file, same name: the execute bit alone turns the answer from true to false, so a script
    // without an ending is caught too.
    ASSERT_EQ(::chmod(QFile::encodeName(plain).constData(), 0700), 0);
    EXPECT_FALSE(AttachmentFileActions::opensDirectly(plain));
}

TEST(AttachmentFileActions, OpenHandsHarmlessFilesOverAndRevealsTheRest) {
    FakeDesktop desktop;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("a.pdf")),
                  script = dir.filePath(QStringLiteral("run.sh"));
    test::writeAll(pdf, "x");
    test::writeAll(script, "x");
    // open() sorts the files itself: the PDF goes to openFile, the script to reveal, and neither
    // reaches both.
    AttachmentFileActions::open(pdf);
    AttachmentFileActions::open(script);
    AttachmentFileActions::copy(pdf);
    EXPECT_EQ(desktop.opened, QStringList{pdf});
    EXPECT_EQ(desktop.revealed, QStringList{script});
    EXPECT_EQ(desktop.clipboard, QStringList{pdf});
}

TEST(AttachmentFileActions, SaveAsSuggestsTheNameAndReplacesAnOlderFile) {
    FakeDesktop desktop;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("shot.png"));
    const QString target = dir.filePath(QStringLiteral("saved.png"));
    test::writeAll(source, "new picture");
    test::writeAll(target, "old picture");
    desktop.saveTo = target;
    // An empty name makes the dialog suggest the source's own file name; a given name, as further
    // below, takes its place.
    AttachmentFileActions::saveCopy(source, QString());
    EXPECT_TRUE(desktop.suggested.endsWith(QStringLiteral("/shot.png"))) << desktop.suggested.toStdString();
    EXPECT_EQ(test::readAll(target), QByteArray("new picture"));
    EXPECT_EQ(desktop.beeps, 0);
    // Nothing but the target is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    AttachmentFileActions::saveCopy(source, QStringLiteral("named.png"));
    EXPECT_TRUE(desktop.suggested.endsWith(QStringLiteral("/named.png")));
    desktop.saveTo.reset(); // cancelled: nothing happens
    AttachmentFileActions::saveCopy(source, QString());
    EXPECT_EQ(desktop.beeps, 0);
}

// Deleting what is at the chosen path before copying loses it when the copy then fails,
// or when the chosen path is the attachment itself.
TEST(AttachmentFileActions, SaveAsNeverLosesTheFileAtTheChosenPath) {
    FakeDesktop desktop;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.pdf"));
    test::writeAll(file, "the only copy");

    // Onto itself, also through another spelling of its path.
    desktop.saveTo = dir.path() + QStringLiteral("/./report.pdf");
    // The chosen path differs as text from the source but names the same file, so comparing
    // strings would miss it. Saving onto itself counts as done: content unchanged, no beep.
    AttachmentFileActions::saveCopy(file, QString());
    EXPECT_EQ(test::readAll(file), QByteArray("the only copy"));
    EXPECT_EQ(desktop.beeps, 0);

    // A source that cannot be read: the old file at the target stays.
    const QString target = dir.filePath(QStringLiteral("keep.pdf"));
    test::writeAll(target, "keep me");
    desktop.saveTo = target;
    // gone.pdf was never created, so the copy fails before the target may be touched, and the
    // failure is reported with one beep.
    AttachmentFileActions::saveCopy(dir.filePath(QStringLiteral("gone.pdf")), QString());
    EXPECT_EQ(test::readAll(target), QByteArray("keep me"));
    EXPECT_EQ(desktop.beeps, 1);

    // A pipe named as the source is not read (it would block) and changes nothing.
    const QString fifo = dir.filePath(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // copyReplacing() is called directly to see its result. Nobody writes to the pipe, so a plain
    // open for reading would hang the test here.
    EXPECT_FALSE(AttachmentFileActions::copyReplacing(fifo, target));
    EXPECT_EQ(test::readAll(target), QByteArray("keep me"));

    // A folder that cannot be written: the copy fails, nothing changes.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    const QString lockedTarget = locked + QStringLiteral("/keep.pdf");
    test::writeAll(lockedTarget, "keep me too");
    // Mode 0500 allows reading and entering the folder but not adding or removing entries.
    // keep.pdf itself stays writable, so writing straight into it would still work; the expected
    // failure shows that replacing goes through the folder. The mode is set back at the end so
    // that the temporary directory can be removed.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    // Root is not held back by permission bits, so the copy would succeed and the check would not
    // apply.
    if (::geteuid() != 0) {
        EXPECT_FALSE(AttachmentFileActions::copyReplacing(file, lockedTarget));
        EXPECT_EQ(test::readAll(lockedTarget), QByteArray("keep me too"));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);
}
