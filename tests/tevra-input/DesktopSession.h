#pragma once

#include "ToolProcess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>

namespace tevra::test {

// The error text of a reply, for failure messages.
inline QString errorOf(const QJsonObject& reply) {
    return reply.value("error").toString();
}

// A program on the session's display whose standard output is read line by line.
class WatchedProgram {
public:
    WatchedProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, args);
        m_process.waitForStarted(5000);
    }
    ~WatchedProgram() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Lines seen so far, and the new ones that arrive within the wait.
    QStringList lines(int waitMs = 0) {
        QDeadlineTimer deadline(waitMs);
        do {
            m_process.waitForReadyRead(std::max<qint64>(1, std::min<qint64>(50, deadline.remainingTime())));
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        } while (!deadline.hasExpired());
        return m_lines;
    }
    // Waits until a line that starts with prefix arrives after the first `from` lines.
    QString waitFor(const QString& prefix, int timeoutMs = 5000, qsizetype from = 0) {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            const QStringList all = lines();
            for (qsizetype i = from; i < all.size(); ++i) {
                if (all[i].startsWith(prefix))
                    return all[i];
            }
            if (deadline.hasExpired())
                return QString();
            m_process.waitForReadyRead(50);
        }
    }
    qsizetype mark() { return lines().size(); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// The session for the end-to-end tests: optionally a window manager, then the tool.
struct DesktopSession {
    static QProcessEnvironment environment() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return env;
    }

    // Empty when the session is usable, else why not.
    QString start(bool windowManager, const QProcessEnvironment& env = environment()) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return QStringLiteral("no X display (run under scripts/headless-session)");
        if (windowManager) {
            const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
            if (openbox.isEmpty())
                return QStringLiteral("openbox is not installed (scripts/setup installs it)");
            wm = std::make_unique<WatchedProgram>(openbox, QStringList{QStringLiteral("--sm-disable")}, env);
            QThread::msleep(300);
        }
        tool = std::make_unique<ToolProcess>(env);
        const QJsonObject ready = QJsonDocument::fromJson(tool->readLine()).object();
        if (ready.value(QStringLiteral("trusted")) != QJsonValue(true))
            return QStringLiteral(
                "the accessibility bus does not answer (run under scripts/headless-session)");
        return QString();
    }

    // Polls "state" until the program with this pid is in front.
    bool waitForFront(qint64 pid, int timeoutMs = 20000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QJsonObject state =
                tool->request({{"op", "state"}}).value(QStringLiteral("state")).toObject();
            if (state.value(QStringLiteral("pid")).toInteger() == pid &&
                state.contains(QStringLiteral("window")))
                return true;
            QThread::msleep(150);
        }
        return false;
    }

    ~DesktopSession() {
        tool.reset();
        wm.reset();
    }

    std::unique_ptr<WatchedProgram> wm;
    std::unique_ptr<ToolProcess> tool;
};

} // namespace tevra::test
