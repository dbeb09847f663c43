/*
 * Collects log lines in memory and writes them to a size-limited file from a worker queue. Posting
 * stores a shortened copy under the mutex and queues a drain unless one is pending. The drain
 * takes the whole backlog, then redacts and writes it unlocked, so posting threads don't wait for
 * the disk. It queues itself again while new lines have arrived, and flushing waits for that chain
 * to end.
 */
#include "HostLogFile.h"

#include "DiagnosticsLog.h"
#include "SerialQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <deque>
#include <mutex>

namespace tevra {

struct HostLogFile::State {
    struct Waiting {
        QDateTime time;
        QString head; // at most DiagnosticsLog::kMaxRedactedLength of the line
        qsizetype length = 0;
    };
    std::mutex mutex;
    QString path; // empty: nowhere to write yet
    std::deque<Waiting> waiting;
    qsizetype waitingBytes = 0;
    qint64 dropped = 0;
    // True from the moment a drain is queued until one finds nothing left, so at most one drain is
    // pending or running.
    bool busy = false;
    SerialQueue worker{"tevra.host-log-file"};

    void drain(const std::shared_ptr<State>& self);
};

namespace {

constexpr qsizetype kMaxWaitingBytes = 4 * 1024 * 1024;

QString stamped(const QDateTime& time, const QString& text) {
    return time.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + text + QLatin1Char('\n');
}

void write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile file(path);
    // Checked before writing, so a batch is never split between files: 2,000,000 bytes plus a
    // batch of 100,000 exceeds 2,097,152 and rotates first. Without an existing file there is
    // nothing to rotate, however large the batch.
    if (file.size() + data.size() > HostLogFile::kFileLimit && file.exists()) {
        // Cuts the four characters of ".log", so "a.log" becomes "a.old.log"; the path must end
        // that way.
        const QString old = path.left(path.size() - 4) + QStringLiteral(".old.log");
        // QFile::rename does not replace an existing file.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(data);
}

} // namespace

void HostLogFile::State::drain(const std::shared_ptr<State>& self) {
    std::deque<Waiting> batch;
    qint64 lost = 0;
    QString target;
    {
        std::lock_guard lock(mutex);
        batch.swap(waiting);
        waitingBytes = 0;
        lost = std::exchange(dropped, 0);
        target = path;
    }
    QByteArray data;
    // The note takes the time of the oldest line that survived and stands before it, where the gap
    // is. If 450 short lines arrive during one write, 50 are dropped and the note precedes the
    // other 400.
    if (lost > 0 && !batch.empty())
        data += stamped(batch.front().time, QStringLiteral("\u2026 %1 lines dropped").arg(lost)).toUtf8();
    for (const Waiting& w : batch)
        data += stamped(w.time, DiagnosticsLog::redactedLine(w.head, w.length)).toUtf8();
    // Lines drained while no path is set are discarded.
    if (!target.isEmpty() && !data.isEmpty())
        write(target, data);
    std::lock_guard lock(mutex);
    if (waiting.empty())
        busy = false;
    else
        worker.async([self] { self->drain(self); });
}

HostLogFile::HostLogFile() : state_(std::make_shared<State>()) {}

HostLogFile::~HostLogFile() {
    flush();
}

QString HostLogFile::fileName(const QString& folder) {
    if (folder.isEmpty())
        return QStringLiteral("setup");
    // Hashes the whole path, so folders of the same name in different places get different files.
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    QString name = QFileInfo(folder).fileName();
    // A name of its own for the file system: no separators, no leading dot.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // "/a/.app" gives "app-" and the hash; a name made only of dots, or a path ending in a slash,
    // gives "folder-" and the hash.
    return (name.isEmpty() ? QStringLiteral("folder") : name.left(64)) + QLatin1Char('-') +
           QString::fromLatin1(hash);
}

void HostLogFile::setFolder(const QString& hostData, const QString& folder) {
    const QString path =
        QDir(hostData).filePath(QStringLiteral("logs/hosts/") + fileName(folder) + QStringLiteral(".log"));
    std::lock_guard lock(state_->mutex);
    state_->path = path;
}

void HostLogFile::post(const QString& line) {
    State& s = *state_;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::lock_guard lock(s.mutex);
    State::Waiting w{now, line.left(DiagnosticsLog::kMaxRedactedLength), line.size()};
    // Counts two bytes for each UTF-16 unit; the subtraction on dropping must use the same
    // measure.
    s.waitingBytes += w.head.size() * 2;
    s.waiting.push_back(std::move(w));
    // The newest line is kept even when it alone exceeds the byte limit.
    while (s.waiting.size() > 1 &&
           (qsizetype(s.waiting.size()) > kMaxWaiting || s.waitingBytes > kMaxWaitingBytes)) {
        s.waitingBytes -= s.waiting.front().head.size() * 2;
        s.waiting.pop_front();
        ++s.dropped;
    }
    if (s.busy)
        return;
    s.busy = true;
    s.worker.async([self = state_] { self->drain(self); });
}

void HostLogFile::flush() {
    // Tasks run in order: when this one runs, every drain queued before it has.
    for (int i = 0; i < 1000; ++i) {
        state_->worker.sync([] {});
        std::lock_guard lock(state_->mutex);
        if (!state_->busy)
            return;
    }
}

} // namespace tevra
