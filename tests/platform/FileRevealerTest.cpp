/*
 * Checks that FileRevealer asks a file manager over D-Bus to show an item, and opens the
 * containing folder when none answers. A fake manager on the session bus records the requested
 * URIs, and Opened records folders passed to the fallback, so no real window is needed. Results
 * are awaited, since they may arrive after reveal() has returned.
 */
#include "FileRevealer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Filled by the slot when a bus call is delivered, so a test has to let events run before
    // reading it.
    QStringList shown;

public slots:
    // The parameters must match the D-Bus call, a string list and a string, or Qt will not deliver
    // it here. The second is not needed.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// A bus name of this test process alone, so that parallel tests and a real desktop never meet.
QString ownName(const char* what) {
    // The letter before the process id is required, because a part of a well-known bus name may
    // not begin with a digit.
    return QStringLiteral("org.tevra.test.%1.p%2")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid());
}

struct Opened {
    QList<QUrl> folders;
    // The returned function holds this object's address, so an Opened must outlive the revealer
    // that uses it. Returning true reports the folder as opened.
    FileRevealer::FolderOpener opener() {
        return [this](const QUrl& folder) {
            folders.append(folder);
            return true;
        };
    }
};

} // namespace

TEST(FileRevealerTest, TheFileManagerShowsTheItemAndNothingIsOpened) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (run under scripts/headless-session)";
    // A separate named connection lets the fake manager own its name apart from the default
    // session connection.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fm"));
    ASSERT_TRUE(other.isConnected());
    const QString name = ownName("FileManager");
    FakeFileManager manager;
    // The object is registered before the name, so a caller that finds the name also finds the
    // object behind it.
    ASSERT_TRUE(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                     QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(other.registerService(name));

    QTemporaryDir dir;
    // The space in the name makes encoding matter: the expected URI contains "run%20me.sh".
    const QString script = dir.path() + QStringLiteral("/run me.sh");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\ntouch ran\n");
    f.close();
    // The script is made executable, so showing the item can be told apart from running it, which
    // would create a file named "ran".
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);

    Opened opened;
    FileRevealer revealer(opened.opener(), name);
    ASSERT_TRUE(revealer.reveal(script));
    ASSERT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }, 5000));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(script).toString(QUrl::FullyEncoded)});
    // The condition never holds, so this simply leaves 200 ms for an unwanted fallback to show up.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(opened.folders.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/ran")));

    other.unregisterService(name);
    QDBusConnection::disconnectFromBus(QStringLiteral("fm"));
}

TEST(FileRevealerTest, WithoutAFileManagerTheHoldingFolderOpens) {
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/project"));
    // Desktops may treat a .desktop file as a launcher, so handing over the file in place of its
    // folder would matter.
    const QString file = dir.path() + QStringLiteral("/project/notes.desktop");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // Nobody owns this name: the file manager does not answer.
    Opened opened;
    FileRevealer revealer(opened.opener(), ownName("Nobody"));
    ASSERT_TRUE(revealer.reveal(file));
    ASSERT_TRUE(waitUntil([&] { return !opened.folders.isEmpty(); }, 5000));
    EXPECT_EQ(opened.folders, QList<QUrl>{QUrl::fromLocalFile(dir.path() + QStringLiteral("/project"))})
        << "the folder, never the file itself";

    // A folder is shown inside its own parent.
    opened.folders.clear();
    // The trailing slash must not count as an empty last name: cutting at the last slash would
    // give project itself, not its parent.
    ASSERT_TRUE(revealer.reveal(dir.path() + QStringLiteral("/project/")));
    ASSERT_TRUE(waitUntil([&] { return !opened.folders.isEmpty(); }, 5000));
    EXPECT_EQ(opened.folders, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
}

TEST(FileRevealerTest, NothingToShowIsRefusedAtOnce) {
    Opened opened;
    FileRevealer revealer(opened.opener());
    // An empty path and a missing item both return false, and the wait below confirms that no
    // folder opens later either.
    EXPECT_FALSE(revealer.reveal(QString()));
    EXPECT_FALSE(revealer.reveal(QStringLiteral("/no/such/place/at/all")));
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(opened.folders.isEmpty());
    // The parent does not exist here, so there is no folder to give and the result is empty.
    EXPECT_TRUE(FileRevealer::containingFolder(QStringLiteral("/no/such/place/x")).isEmpty());
}

#include "FileRevealerTest.moc"
