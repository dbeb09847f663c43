/*
 * Asks the file manager over the session bus to show an item, and opens the folder around it when
 * there is no bus or the call ends in an error. The call is asynchronous: reveal() returns while a
 * watcher waits for the reply, so the fallback is a closure over copies and does not need the
 * FileRevealer to outlive the call.
 */
#include "FileRevealer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace tevra {

namespace {

constexpr int kShowItemsTimeoutMs = 5000;

bool openFolderOnDesktop(const QUrl& folder) {
    return QDesktopServices::openUrl(folder);
}

} // namespace

FileRevealer::FileRevealer(FolderOpener openFolder, QString service)
    : openFolder_(openFolder ? std::move(openFolder) : FolderOpener(openFolderOnDesktop)),
      service_(std::move(service)) {}

QUrl FileRevealer::containingFolder(const QString& path) {
    if (path.isEmpty())
        return {};
    // Cleaning drops a trailing slash, which would make absolutePath() name the folder itself:
    // "/a/b/" becomes "/a/b", whose parent is "/a".
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QFileInfo parent(info.absolutePath());
    if (!parent.isDir())
        return {};
    return QUrl::fromLocalFile(parent.absoluteFilePath());
}

bool FileRevealer::reveal(const QString& path) const {
    if (path.isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // exists() follows links, so a dangling link passes only through the second test.
    if (!info.exists() && !info.isSymLink())
        return false;
    const QUrl item = QUrl::fromLocalFile(info.absoluteFilePath());
    const QUrl folder = containingFolder(info.absoluteFilePath());
    const FolderOpener fallback = openFolder_;
    auto openParent = [fallback, folder] {
        if (!folder.isEmpty())
            fallback(folder);
    };

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParent();
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service_, QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // A call without a reply after 5000 ms finishes as an error and so reaches the fallback too.
    // The watcher deletes itself in its handler; the application as parent covers an exit before
    // that.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openParent](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<> reply = *w;
                         if (reply.isError())
                             openParent();
                         w->deleteLater();
                     });
    return true;
}

} // namespace tevra
