#pragma once

#include "AppError.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tevra {

// One child process started with posix_spawn: standard input from /dev/null, standard
// output and error on two pipes, in a process group of its own. A thread of its own reads
// the pipes and notices the exit (through a pidfd), and reports both through the callbacks.
// When the process ends, whatever it started in its group ends with it (terminated, then
// killed after a grace; killed at once when the process itself was killed). Destroying a
// process that still runs kills it and reaps it, so none is ever left behind.
class HostProcess {
public:
    enum class Stream { Output, Error };
    using OutputHandler = std::function<void(Stream, const QByteArray&)>;
    // The exit code, or the number of the signal that ended the process.
    using ExitHandler = std::function<void(int status)>;

    struct Spec {
        QString executable;
        QStringList arguments;
        QString workingFolder;
        QMap<QString, QString> environment; // the whole environment
    };

    // Launches the process; on failure returns the platform's error and no process.
    static std::unique_ptr<HostProcess> launch(const Spec& spec, OutputHandler onOutput, ExitHandler onExit,
                                               AppError* error);
    ~HostProcess();

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once the exit has been noticed and the process reaped.
    bool isRunning() const { return !reaped_.load(); }
    // Sends SIGTERM / SIGKILL while the process has not been reaped (its pid is still ours).
    void terminate();
    void kill();

    // Seconds the programs left in the group get after SIGTERM before SIGKILL.
    static constexpr double kGroupGrace = 1.0;

private:
    HostProcess() = default;
    void watch(int outFD, int errFD, int pidFD);
    // Reads what one readable pipe holds and hands it on; closes the pipe at its end or on a
    // read error. True when data came.
    bool readPipe(int& fd, Stream stream, short revents);
    void signal(int number);
    // Ends the other members of the process group. Called before the reap, while the
    // exited process still holds its pid, so the group id cannot name a stranger.
    void endGroup();
    void reap();

    pid_t pid_ = -1;
    std::mutex reapMutex_;
    std::atomic<bool> reaped_{false};
    std::atomic<bool> killed_{false};
    int status_ = 0;
    OutputHandler onOutput_;
    ExitHandler onExit_;
    std::thread watcher_;
};

} // namespace tevra
