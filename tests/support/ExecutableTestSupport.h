#pragma once

// For tests that start the real tevra executable: a scratch home, the labels of what
// tevra-input finds, a child process stopped however the test ends, the children of a
// process, and a wait that polls what another process shows.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace tevra::test {

// A scratch home with its own XDG folders, so nothing reaches the real user's.
class ScratchHome {
public:
    ScratchHome() {
        for (const char* sub : {"data", "config", "cache", "runtime"})
            QDir().mkpath(dir.path() + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString home() const { return dir.path(); }
    QString runtime() const { return dir.path() + QStringLiteral("/runtime"); }
    // With `display`, the program opens the session's X display with accessibility on;
    // without, it sees no display at all.
    QProcessEnvironment env(bool display = true) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home());
        e.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/data"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/cache"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        if (display) {
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            e.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        } else {
            e.remove(QStringLiteral("DISPLAY"));
            e.remove(QStringLiteral("WAYLAND_DISPLAY"));
            e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        return e;
    }
    // Some file under the home holds the text.
    bool holds(const QByteArray& text) const {
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.size() < (8 << 20) && f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                return true;
        }
        return false;
    }
    QTemporaryDir dir;
};

// Polls `done` every 250 ms for up to `ms`: for states of another process, which no event
// of this one announces.
inline bool eventually(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QThread::msleep(250);
    }
    return done();
}

// The pids of the processes whose parent is `pid`.
inline QList<qint64> children(qint64 pid) {
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 child = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            out << child;
    }
    return out;
}

// "role:label" of each element of a tevra-input "ui_find" reply.
inline QStringList labelsOf(const QJsonObject& reply) {
    QStringList out;
    for (const QJsonValue& v : reply.value(QStringLiteral("elements")).toArray()) {
        const QJsonObject e = v.toObject();
        out << e.value(QStringLiteral("role")).toString() + u':' +
                   e.value(QStringLiteral("label")).toString();
    }
    return out;
}

// Ends a child process still running when the test leaves its scope: asked first, then killed.
struct StopProcess {
    QProcess& process;
    ~StopProcess() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

} // namespace tevra::test
