/*
 * Finds out which desktop permissions work by asking twice: once in this process and once in a
 * freshly started copy of the executable. checkSnapshot() reads currentValues() in the background,
 * then performProbe() spawns the copy, waits for it and parses the JSON from a temporary file;
 * resolveSnapshot() merges both views. The copy takes the other path: runStatusProbeIfRequested()
 * prints its own currentValues() and the process ends, so it must run before normal startup.
 * request() and openSettings() stand apart and only start the desktop's settings program.
 */
#include "Permissions.h"

#include "BackgroundCall.h"
#include "DesktopAccess.h"
#include "FdWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the probe the same environment as this
// process.
extern char** environ;

namespace tevra {

namespace {

// A larger answer is not the probe's.
constexpr qint64 kMaxProbeOutput = 4096;
constexpr double kMinProbeWait = 0.05;
// Longer waits are not meant; keeps the conversion to milliseconds in range.
constexpr double kMaxProbeWait = 24 * 3600.0;
constexpr double kKillWait = 0.5;

using Clock = std::chrono::steady_clock;

// Closes the output file and removes it on every way out of a probe run.
class ProbeFile {
public:
    explicit ProbeFile(QString path) : m_path(std::move(path)) {
        // O_EXCL refuses a path that already exists, and mode 0600 keeps the answer to this user.
        // On failure m_fd is -1 and the destructor leaves the path alone, as a file there is not
        // ours.
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    ~ProbeFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(QFile::encodeName(m_path).constData());
        }
    }
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;

    int fd() const { return m_fd; }

private:
    QString m_path;
    int m_fd = -1;
};

// A child process started by us and not yet reaped; waits with a deadline.
class Child {
public:
    // The pidfd lets waitFor() sleep until the child ends; where the kernel does not offer it, the
    // value is -1 and waitFor() checks at short intervals instead.
    explicit Child(pid_t pid) : m_pid(pid) { m_pidfd = int(::syscall(SYS_pidfd_open, pid, 0)); }
    ~Child() {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        if (!m_reaped) {
            // Not gone even after SIGKILL: reap it whenever it ends rather than leave a zombie.
            const pid_t pid = m_pid;
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // True when the child ended within the time (and was reaped).
    bool waitFor(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        for (;;) {
            if (reap())
                return true;
            // Rounds down to whole milliseconds, so with 0.4 ms left the count is 0 and one last
            // reap() decides.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return reap();
            if (m_pidfd >= 0) {
                // A pidfd turns readable when the process ends. The extra millisecond makes up for
                // the rounding: 2.7 ms left counts as 2 and polls for 3. Longer waits go in slices
                // of at most a second, which also keeps the value in int range.
                pollfd p{m_pidfd, POLLIN, 0};
                ::poll(&p, 1, int(std::min<qint64>(left.count() + 1, 1000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left.count(), 5)));
            }
        }
    }

    void kill() {
        // After reaping, the system may give the pid to another process, which this check keeps
        // from being hit.
        if (!m_reaped)
            ::kill(m_pid, SIGKILL);
    }

    // Exited normally with status 0.
    bool succeeded() const {
        return m_reaped && m_statusKnown && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }

private:
    bool reap() {
        if (m_reaped)
            return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == m_pid) {
            m_reaped = true;
            m_statusKnown = true;
            m_status = status;
        } else if (r < 0) {
            // Reaped elsewhere (SIGCHLD ignored): it is gone, its status is not known.
            m_reaped = true;
        }
        return m_reaped;
    }

    pid_t m_pid;
    int m_pidfd = -1;
    bool m_reaped = false;
    // Stays false when waitpid() failed; succeeded() then counts the run as failed, as the 0 still
    // in m_status would prove nothing.
    bool m_statusKnown = false;
    int m_status = 0;
};

// Starts the child with standard input and error on the null device and standard output on
// `outputFd`; no other descriptor of ours reaches it.
std::optional<pid_t> spawnProbe(const QString& executable, const QStringList& arguments, int outputFd) {
    const QByteArray path = QFile::encodeName(executable);
    std::vector<QByteArray> args;
    args.push_back(path);
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    // The pointers borrow from args, which must stay alive and unchanged until posix_spawn()
    // returns.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The actions run in this order. The copy onto standard output must come before the close
    // below, which would otherwise take outputFd away; the copy also lacks O_CLOEXEC, so it
    // survives the exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits blocked and ignored signals. The empty mask and the default actions give
    // the probe a normal start whatever this process has set, so SIGTERM, for one, can still end
    // it.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGTERM, SIGQUIT})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return std::nullopt;
    return pid;
}

// Reads from offset 0 with pread(), because the child wrote through the same open file and moved
// the shared offset. The size is taken once: 4096 bytes are accepted, 4097 are not, and a file
// that shrinks meanwhile gives absent. An empty file gives empty bytes, which decode() rejects.
std::optional<QByteArray> readWhole(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size > kMaxProbeOutput)
        return std::nullopt;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    return bytes;
}

} // namespace

PermissionProbe Permissions::currentValues() {
    const DesktopAccess::Display display = DesktopAccess::checkDisplay();
    PermissionProbe values;
    // Without a display both values are false, and && skips the question to the accessibility bus.
    values.screenRecording = display.opens && display.readable;
    values.accessibility = display.opens && DesktopAccess::accessibilityBusAnswers();
    return values;
}

// Every awaitable below is a named local: GCC 12 mishandles temporaries with destructors
// inside a co_await expression (it destroys some twice).

QCoro::Task<PermissionSnapshot> Permissions::checkSnapshot() {
    QCoro::Task<PermissionSnapshot> check = checkSnapshot(QCoreApplication::applicationFilePath());
    co_return co_await check;
}

// Takes the path by value: the coroutine can outlive the caller's argument across its suspensions,
// and a reference could dangle.
QCoro::Task<PermissionSnapshot> Permissions::checkSnapshot(QString executable) {
    auto read = inBackground([] { return currentValues(); });
    const PermissionProbe current = co_await read;
    if (executable.isEmpty())
        co_return resolveSnapshot(current, std::nullopt);
    QStringList arguments;
    arguments.append(probeSwitch());
    QCoro::Task<std::optional<PermissionProbe>> probe =
        probeFreshProcess(executable, arguments, probeTimeout);
    const std::optional<PermissionProbe> fresh = co_await probe;
    co_return resolveSnapshot(current, fresh);
}

PermissionSnapshot Permissions::resolveSnapshot(const PermissionProbe& current,
                                                const std::optional<PermissionProbe>& fresh) {
    PermissionSnapshot snapshot;
    // The defaults stand: both states unknown and no restart asked for, even if this process has
    // both grants.
    if (!fresh) {
        snapshot.errorMessage = checkFailedMessage();
        return snapshot;
    }
    auto state = [](bool granted) {
        return granted ? PermissionGrantState::granted : PermissionGrantState::missing;
    };
    snapshot.accessibility = state(fresh->accessibility);
    snapshot.screenRecording = state(fresh->screenRecording);
    // Only a grant this process lacks counts: fresh true with current false asks for a restart,
    // fresh false with current true shows missing without one.
    snapshot.needsRestart = (fresh->accessibility && !current.accessibility) ||
                            (fresh->screenRecording && !current.screenRecording);
    return snapshot;
}

QCoro::Task<std::optional<PermissionProbe>>
Permissions::probeFreshProcess(QString executable, QStringList arguments, double timeout) {
    auto run = inBackground(
        [executable, arguments, timeout] { return performProbe(executable, arguments, timeout); });
    co_return co_await run;
}

std::optional<PermissionProbe> Permissions::performProbe(const QString& executable,
                                                         const QStringList& arguments, double timeout) {
    const QString path =
        QDir(QDir::tempPath())
            .filePath(QStringLiteral("tevra-permissions-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
    // Declared before the child, so it is destroyed after it; a child still alive by then keeps a
    // valid descriptor although the name is gone.
    const ProbeFile file(path);
    if (file.fd() < 0)
        return std::nullopt;

    const std::optional<pid_t> pid = spawnProbe(executable, arguments, file.fd());
    if (!pid)
        return std::nullopt;
    Child child(*pid);

    // NaN and negative waits become the shortest one.
    const double wait =
        std::isnan(timeout) ? kMinProbeWait : std::clamp(timeout, kMinProbeWait, kMaxProbeWait);
    // On a timeout nothing is read, as the output may be half written.
    if (!child.waitFor(wait)) {
        child.kill();
        child.waitFor(kKillWait);
        return std::nullopt;
    }
    if (!child.succeeded())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWhole(file.fd());
    if (!bytes)
        return std::nullopt;
    return PermissionProbe::decode(*bytes);
}

bool Permissions::runStatusProbeIfRequested(const QStringList& arguments) {
    if (!arguments.contains(probeSwitch()))
        return false;
    // The session bus wants an application object; the entry calls this before it makes one.
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        // Qt refers to argc and argv for as long as the application object lives, so they are
        // static rather than temporaries.
        static int argc = 1;
        static char name[] = "tevra-permission-probe";
        static char* argv[] = {name, nullptr};
        app.emplace(argc, argv);
    }
    const QByteArray line = currentValues().encode() + '\n';
    // A failed write leaves the parent an unreadable answer, which it reports as such.
    (void)writeFully(STDOUT_FILENO, line);
    return true;
}

bool Permissions::runStatusProbeIfRequested(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return runStatusProbeIfRequested(arguments);
}

QCoro::Task<PermissionRequestResult> Permissions::request(PermissionKind kind) {
    const std::optional<DesktopAccess::SettingsProgram> settings =
        DesktopAccess::accessibilitySettingsProgram();
    if (!settings)
        co_return PermissionRequestResult::failed(QStringLiteral("DesktopAccess"), 1,
                                                  nothingToGrantMessage(kind));
    // A true result says only that the program was started; what the person changes there shows up
    // in a later check.
    if (!QProcess::startDetached(settings->program, settings->arguments))
        co_return PermissionRequestResult::failed(QStringLiteral("QProcess"), int(QProcess::FailedToStart));
    co_return PermissionRequestResult::done();
}

bool Permissions::openSettings(const QString& pane) {
    Q_UNUSED(pane);
    const std::optional<DesktopAccess::SettingsProgram> settings =
        DesktopAccess::accessibilitySettingsProgram();
    return settings && QProcess::startDetached(settings->program, settings->arguments);
}

QString Permissions::nothingToGrantMessage(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::accessibility:
        return QStringLiteral(
            "There is no Accessibility permission to grant on this desktop. Tevra needs an X "
            "display and the desktop's accessibility bus (AT-SPI); start them, then refresh.");
    case PermissionKind::screenRecording:
        return QStringLiteral(
            "There is no Screen Recording permission to grant on this desktop. Tevra needs an X "
            "display whose screen it can read; start one, then refresh.");
    }
    return {};
}

QString Permissions::nothingToOpenMessage() {
    return QStringLiteral(
        "This desktop has no accessibility settings to open. There is nothing to grant here.");
}

} // namespace tevra
