/*
 * Makes one process per storage folder the primary and lets later ones ask it to come forward. In
 * claim() a lock file in the storage folder alone decides who is primary; the holder then listens
 * on a local socket, and a copy that finds the lock taken connects there, sends one line and waits
 * for the answer. The socket's name is derived from the storage path, so copies given the same
 * path meet at the same socket.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace tevra {

namespace {

const QByteArray kRequest = "activate\n";
const QByteArray kAnswer = "ok\n";

// The user's runtime folder when it is a private folder of this user, else a folder of our
// own under the system's temporary folder, made private.
QString privateFolder() {
    // lstat() does not follow links, so a symbolic link is refused whatever it points to. The mask
    // 077 demands no rights for group or others: 0700 passes, 0750 does not.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::lstat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
        return runtime;
    // The result of mkdir() is not needed, as the folder may exist from an earlier run; the
    // lstat() after it decides whether the folder is a real one of this user.
    const QString own = QDir::tempPath() + QStringLiteral("/tevra-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    if (::lstat(QFile::encodeName(own).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        if ((st.st_mode & 077) != 0)
            ::chmod(QFile::encodeName(own).constData(), 0700);
        return own;
    }
    return {};
}

} // namespace

SingleInstance::SingleInstance(const QString& storageFolder, QObject* parent)
    : QObject(parent), storage_(QDir::cleanPath(storageFolder)) {
    folder_ = privateFolder();
    // Sixteen hex digits stand for a storage path of whatever length, which matters because a Unix
    // socket path may have only about 100 bytes.
    const QByteArray digest =
        QCryptographicHash::hash(storage_.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    name_ = QStringLiteral("tevra-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::socketPath() const {
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".sock");
}

QString SingleInstance::lockPath() const {
    return storage_ + QStringLiteral("/.tevra-instance.lock");
}

SingleInstance::Role SingleInstance::claim(int waitMs) {
    if (!QFileInfo(storage_).isDir()) {
        if (!QDir().mkpath(storage_)) {
            error_ = QStringLiteral("the storage folder cannot be made");
            return Role::failed;
        }
        // Owner-only rights go on a folder made here; one that existed before keeps its own.
        QFile::setPermissions(storage_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Kept in a member because QLockFile unlocks when destroyed: the claim must last beyond this
    // call.
    lock_ = std::make_unique<QLockFile>(lockPath());
    // A lock left by a copy that crashed is taken over (QLockFile checks its process).
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    while (true) {
        if (lock_->tryLock(0)) {
            if (folder_.isEmpty()) {
                // This copy runs alone; no later copy can reach it to raise its window.
                error_ = QStringLiteral("no private runtime folder for the instance socket");
                return Role::primary;
            }
            // With the lock held, a socket file at this path is taken for a leftover, and listen()
            // would fail on it as an address in use.
            QLocalServer::removeServer(socketPath());
            server_ = new QLocalServer(this);
            server_->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server_->listen(socketPath()))
                error_ = server_->errorString(); // runs, but cannot be raised by a later copy
            else
                connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
            return Role::primary;
        }
        // A lock held by another process gives LockFailedError and goes on to the request below;
        // these two errors end the claim at once.
        if (lock_->error() == QLockFile::PermissionError || lock_->error() == QLockFile::UnknownError) {
            error_ = QStringLiteral("the instance lock cannot be written");
            return Role::failed;
        }
        // Another copy holds the lock; it may still be starting its server.
        if (!folder_.isEmpty() && askPrimary(int(std::max<qint64>(200, deadline.remainingTime()))))
            return Role::secondary;
        // Checked after the request, so with a socket folder even a waitMs of 0 makes one attempt,
        // with 200 ms as its limit.
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("a running copy holds the storage folder but did not answer");
            return Role::busy;
        }
        // The next round tries the lock again first, so this copy becomes primary if the holder
        // has quit meanwhile.
        QThread::msleep(100);
    }
}

// The limit applies to each stage and not to the sum: connecting gets at most 1000 ms, then
// writing and reading get up to waitMs each.
bool SingleInstance::askPrimary(int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(std::min(waitMs, 1000)))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(waitMs);
    // A stream socket may deliver the answer in pieces, so reading goes on until the newline.
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    return answer == kAnswer;
}

void SingleInstance::acceptConnections() {
    // One newConnection signal may stand for several waiting clients, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or different is dropped.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->disconnectFromServer();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line != kRequest) {
                socket->disconnectFromServer();
                return;
            }
            socket->write(kAnswer);
            // Sent before the signal is emitted: a slow slot would otherwise hold the answer back
            // while the other copy's time runs out.
            socket->flush();
            emit activationRequested();
        });
    }
}

} // namespace tevra
