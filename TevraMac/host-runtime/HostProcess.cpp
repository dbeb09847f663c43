/*
 * Starts a child process in its own process group and follows it from a watcher thread until it
 * ends. The watcher passes on what arrives on the two pipes, notices the exit, reads what is left,
 * ends the rest of the group and only then reaps the child and reports its status. Both handlers
 * therefore run on the watcher thread. Until the reap, the dead child keeps its pid reserved,
 * which is what makes signalling the pid and the group sound; a mutex keeps signals and the reap
 * apart.
 */
#include "HostProcess.h"

#include <QDir>
#include <QFile>

#include <chrono>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tevra {

namespace {

AppError launchError(int code, const QString& executable) {
    return AppError{QStringLiteral("POSIXError"), code, QString::fromLocal8Bit(std::strerror(code)),
                    QStringLiteral("Could not launch %1: %2")
                        .arg(executable, QString::fromLocal8Bit(std::strerror(code)))};
}

void closeFD(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Returns -1 when pidfds are unavailable, which makes the watcher check for the exit on a timer.
int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

std::unique_ptr<HostProcess> HostProcess::launch(const Spec& spec, OutputHandler onOutput, ExitHandler onExit,
                                                 AppError* error) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    std::unique_ptr<HostProcess> process(new HostProcess());
    // Closes whatever pipe ends are open; those still at -1 are skipped, so it works at any stage
    // before the spawn succeeds.
    const auto fail = [&](int code) -> std::unique_ptr<HostProcess> {
        closeFD(out[0]);
        closeFD(out[1]);
        closeFD(err[0]);
        closeFD(err[1]);
        if (error)
            *error = launchError(code, spec.executable);
        return nullptr;
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return fail(errno);

    const QByteArray executable = QFile::encodeName(spec.executable);
    const QByteArray folder = QFile::encodeName(spec.workingFolder);
    std::vector<QByteArray> argStore{executable};
    for (const QString& a : spec.arguments)
        argStore.push_back(a.toUtf8());
    std::vector<QByteArray> envStore;
    for (auto it = spec.environment.cbegin(); it != spec.environment.cend(); ++it)
        envStore.push_back((it.key() + QLatin1Char('=') + it.value()).toUtf8());
    // argv and envp point into the stores' byte arrays, so the stores must not change from here
    // until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies at 1 and 2 lose the close-on-exec flag that the pipes were created with, so they
    // survive into the host. They must be made before everything from 3 up is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Nothing else of ours (link sockets, other hosts' pipes) leaks into the host.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask are inherited across exec. Without this reset, a SIGTERM
    // ignored or blocked here would not end the host either.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own, so what the host starts (agents, terminals) can be ended with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, executable.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error code instead of setting errno.
    if (spawned != 0)
        return fail(spawned);
    // With our write ends open, the pipes would never report their end, even after every process
    // in the group is gone.
    closeFD(out[1]);
    closeFD(err[1]);

    process->pid_ = pid;
    process->onOutput_ = std::move(onOutput);
    process->onExit_ = std::move(onExit);
    const int pidFD = pidfdOpen(pid);
    HostProcess* raw = process.get();
    // Started last, since the watcher uses pid_ and both handlers without a lock.
    raw->watcher_ = std::thread([raw, o = out[0], e = err[0], pidFD] { raw->watch(o, e, pidFD); });
    return process;
}

HostProcess::~HostProcess() {
    kill();
    // The watcher sees the exit that the kill brings and ends the group; without a pidfd it
    // notices within its 50 ms check.
    if (watcher_.joinable()) {
        // A thread cannot join itself, so a destructor running on the watcher detaches it.
        if (watcher_.get_id() == std::this_thread::get_id())
            watcher_.detach();
        else
            watcher_.join();
    }
    if (!reaped_.load()) {
        // The watcher gave up early: end the group here, still before the reap.
        endGroup();
        reap();
    }
}

void HostProcess::signal(int number) {
    // Held across the check and the kill, so the pid cannot be reaped, and then reused by another
    // process, between the two.
    std::lock_guard guard(reapMutex_);
    if (!reaped_.load() && pid_ > 0)
        ::kill(pid_, number);
}

void HostProcess::terminate() {
    signal(SIGTERM);
}

void HostProcess::kill() {
    // Set before the signal, so that when the watcher sees the exit, endGroup() already skips the
    // grace period; one already under way is cut short.
    killed_ = true;
    signal(SIGKILL);
}

namespace {

// Whether a process other than `leader` is in the process group `group`.
bool groupHasOthers(pid_t group, pid_t leader) {
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&numeric));
        // The leader is still an unreaped zombie in its own group and would otherwise always
        // count.
        if (!numeric || pid == leader)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so read after its end.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skips ") ": from "12 (a b) S 1 40 ..." the fields begin "S", "1", "40", so index 0 is
        // the state and index 2 the group. Zombies and dead processes don't count, as no signal
        // can end them.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[0] != "X" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

} // namespace

// Must run before reap(): afterwards the group number could belong to strangers. Members get
// SIGTERM and up to kGroupGrace seconds, checked every 10 ms, before SIGKILL.
void HostProcess::endGroup() {
    if (pid_ <= 0)
        return;
    if (killed_.load()) {
        ::kill(-pid_, SIGKILL);
        return;
    }
    ::kill(-pid_, SIGTERM);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(kGroupGrace));
    while (groupHasOthers(pid_, pid_)) {
        if (killed_.load() || std::chrono::steady_clock::now() >= until) {
            ::kill(-pid_, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void HostProcess::reap() {
    std::lock_guard guard(reapMutex_);
    if (reaped_.load() || pid_ <= 0)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A normal exit gives its exit code and a death by signal the signal number: exit(3) becomes
    // 3, SIGKILL becomes 9.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : status);
    reaped_.store(true);
}

// Does one read, and only after poll reported the descriptor, so it does not block. True means
// bytes were delivered. At the end or on a lasting error it closes the caller's descriptor and
// sets it to -1, which poll then ignores.
bool HostProcess::readPipe(int& fd, Stream stream, short revents) {
    if (fd < 0 || !(revents & (POLLIN | POLLHUP | POLLERR)))
        return false;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        if (onOutput_)
            onOutput_(stream, QByteArray(buffer, static_cast<qsizetype>(n)));
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN))
        closeFD(fd);
    return false;
}

void HostProcess::watch(int outFD, int errFD, int pidFD) {
    bool exited = false;
    while (!exited) {
        // Once both pipes are closed, the loop still waits for the exit. revents start at 0, so an
        // interrupted poll leads to no reads.
        pollfd fds[3] = {{outFD, POLLIN, 0}, {errFD, POLLIN, 0}, {pidFD, POLLIN, 0}};
        // Without a pidfd the exit is checked every 50 ms.
        const int timeout = pidFD >= 0 ? -1 : 50;
        const int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            break;
        readPipe(outFD, Stream::Output, fds[0].revents);
        readPipe(errFD, Stream::Error, fds[1].revents);
        if (pidFD >= 0) {
            exited = fds[2].revents & POLLIN;
        } else {
            std::lock_guard guard(reapMutex_);
            siginfo_t info{};
            // WNOWAIT leaves the child unreaped for endGroup(). With WNOHANG the call also
            // succeeds when nothing has exited, so si_pid, zeroed beforehand, tells the two apart.
            exited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                     info.si_pid == pid_;
        }
    }
    if (exited) {
        // What the host wrote just before it ended is still worth reading.
        for (bool more = true; more;) {
            pollfd fds[2] = {{outFD, POLLIN, 0}, {errFD, POLLIN, 0}};
            // Polls without waiting instead of reading to the end: processes the host started may
            // hold the pipes open long after it is gone.
            if (::poll(fds, 2, 0) <= 0)
                break;
            more = readPipe(outFD, Stream::Output, fds[0].revents);
            // readPipe comes before the ||, so the error pipe is read even when the output pipe
            // has just delivered data.
            more = readPipe(errFD, Stream::Error, fds[1].revents) || more;
        }
    }
    closeFD(outFD);
    closeFD(errFD);
    closeFD(pidFD);
    // After a failed poll the exit was not seen: nothing is reported, and the destructor ends the
    // group and reaps.
    if (exited) {
        endGroup();
        reap();
        if (onExit_)
            onExit_(status_);
    }
}

} // namespace tevra
