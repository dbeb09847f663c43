/*
 * Runs the tevra-input executable as a child process and exchanges JSON with it, one compact
 * object per line, blocking on the pipes instead of spinning an event loop. The constructor starts
 * the program; request sends one line and takes the next output line as its reply, so the two are
 * matched by order alone. finish closes the input and collects what is still unread.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <QList>

namespace tevra::test {

// The real tevra-input program, talked to over its pipes.
class ToolProcess {
public:
    explicit ToolProcess(const QProcessEnvironment& env, const QStringList& args = {}) {
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(TEVRA_INPUT_EXE), args);
        m_process.waitForStarted(5000);
    }
    ~ToolProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    static QProcessEnvironment withoutDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    QProcess& process() { return m_process; }

    void send(const QByteArray& bytes) { m_process.write(bytes); }

    // The next output line, or an empty array after the time-out.
    QByteArray readLine(int timeoutMs = 10000) {
        while (!m_process.canReadLine()) {
            // The time-out applies to each wait, so a line that arrives in pieces can take longer
            // than timeoutMs in total.
            if (!m_process.waitForReadyRead(timeoutMs))
                return m_process.canReadLine() ? m_process.readLine() : QByteArray();
        }
        return m_process.readLine();
    }

    QJsonObject request(const QJsonObject& request, int timeoutMs = 10000) {
        send(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        // After a time-out the line is empty, which parses to a null document and so returns an
        // empty object.
        return QJsonDocument::fromJson(readLine(timeoutMs)).object();
    }

    // Closes input and returns everything the program wrote until it exited.
    QList<QByteArray> finish(int* exitCode) {
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        QList<QByteArray> lines = m_process.readAllStandardOutput().split('\n');
        // Output ending in a line break splits into one empty piece too many: "a\nb\n" gives "a",
        // "b" and "".
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QProcess m_process;
};

} // namespace tevra::test
