#include "ProcessSampler.h"

#include "FdWrite.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tevra {

namespace {

std::atomic<int> running{0};

// What gdb says on its error output is kept up to this size for the report.
constexpr qsizetype kMaxMessages = 16 * 1024;

QByteArray reason(int code) {
    return QByteArray(std::strerror(code));
}

QByteArray secondsText(double s) {
    return QByteArray::number(s, 'g', 3);
}

// Whether what gdb wrote after the header holds at least one stack frame ("#0 " at the
// start of a line). The search stops after a few MB: a first frame comes early.
bool holdsAStack(int fd, qint64 from) {
    char buffer[65536];
    QByteArray window = "\n"; // the report's header ends a line
    for (qint64 at = from; at - from < 4 * 1024 * 1024;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        window.append(buffer, n);
        if (window.contains("\n#0 "))
            return true;
        window = window.right(4); // a frame marker cut by the chunk boundary
        at += n;
    }
    return false;
}

struct Sampling {
    pid_t child = -1;
    int out = -1;       // the report; shares its offset with gdb's output
    int messages = -1;  // gdb's error output
    int execError = -1; // the child's errno when exec failed; closed on a good exec
    qint64 headerEnd = 0;
    double timeoutSeconds = 0;
};

// Collects gdb's error output while it runs, interrupts it at the time-out (gdb then ends
// the backtrace, flushes what it has and detaches) and stops it for good if it lingers.
// Then it says in the report why no stack came, when none did.
void reap(Sampling s) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const auto deadline = start + duration_cast<steady_clock::duration>(duration<double>(s.timeoutSeconds));
    int stage = 0; // 0 running, 1 interrupted, 2 terminated, 3 killed
    auto nextStep = deadline;
    QByteArray said;
    int status = 0;
    for (;;) {
        pollfd p{s.messages, POLLIN, 0};
        if (s.messages >= 0 && ::poll(&p, 1, 20) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(s.messages, buffer, sizeof buffer);
            if (n > 0) {
                if (said.size() < kMaxMessages)
                    said.append(buffer, std::min<qsizetype>(n, kMaxMessages - said.size()));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ::close(s.messages);
                s.messages = -1;
            }
        } else if (s.messages < 0) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        const pid_t r = ::waitpid(s.child, &status, WNOHANG);
        if (r == s.child)
            break;
        if (r < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        const auto now = steady_clock::now();
        if (stage < 3 && now >= nextStep) {
            static const int steps[] = {SIGINT, SIGTERM, SIGKILL};
            ::kill(s.child, steps[stage]);
            ++stage;
            nextStep = now + seconds(stage == 1 ? 10 : 3);
        }
    }
    if (s.messages >= 0) {
        // Whatever gdb wrote before it ended.
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(s.messages, buffer, sizeof buffer)) > 0 && said.size() < kMaxMessages)
            said.append(buffer, std::min<qsizetype>(n, kMaxMessages - said.size()));
        ::close(s.messages);
    }
    int execErrno = 0;
    const bool execFailed = ::read(s.execError, &execErrno, sizeof execErrno) == sizeof execErrno;
    ::close(s.execError);

    const bool wroteStacks = holdsAStack(s.out, s.headerEnd);
    const bool succeeded = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double took = duration<double>(steady_clock::now() - start).count();
    QByteArray note;
    if (execFailed) {
        note = "No stack was recorded: gdb could not be started (" + reason(execErrno) + ").\n";
    } else if (stage > 0) {
        note = (wroteStacks ? QByteArray("\nThe sampler was stopped after ")
                            : QByteArray("No stack was recorded: "
                                         "gdb was stopped after ")) +
               secondsText(took) + " s" + (wroteStacks ? "; the stacks above may be incomplete.\n" : ".\n");
    } else if (!succeeded || !wroteStacks) {
        QByteArray how;
        if (status < 0)
            how = "gdb's end could not be observed";
        else if (WIFSIGNALED(status))
            how = "gdb ended by signal " + QByteArray::number(WTERMSIG(status));
        else
            how = "gdb exited with status " + QByteArray::number(WEXITSTATUS(status));
        note = (wroteStacks ? QByteArray("\n") : QByteArray("No stack was recorded: ")) + how + ".\n";
    }
    if (!note.isEmpty()) {
        if (!said.trimmed().isEmpty())
            note += "gdb said:\n" + said + (said.endsWith('\n') ? "" : "\n");
        writeFully(s.out, note);
    }
    ::close(s.out);
    running.fetch_sub(1);
}

} // namespace

QString ProcessSampler::unavailableText() {
    return QStringLiteral("No sampler is available on this system: gdb is not installed, so no stacks were "
                          "recorded.\n");
}

QString ProcessSampler::gdbPath() {
    return QStandardPaths::findExecutable(QStringLiteral("gdb"));
}

void ProcessSampler::sampleInto(qint64 pid, const QString& path, double timeoutSeconds) {
    // Counted before the report exists, so that a report seen while nothing runs is final.
    running.fetch_add(1);
    const QByteArray file = QFile::encodeName(path);
    const int out = ::open(file.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        running.fetch_sub(1);
        return;
    }
    const QString header = QStringLiteral("Process %1, sampled at %2\n\n")
                               .arg(pid)
                               .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    writeFully(out, header.toUtf8());

    const QString gdb = gdbPath();
    if (gdb.isEmpty()) {
        writeFully(out, unavailableText().toUtf8());
        ::close(out);
        running.fetch_sub(1);
        return;
    }

    // Everything the child needs is prepared before fork: after it only exec-safe calls run.
    const QByteArray program = QFile::encodeName(gdb);
    const QByteArray pidText = QByteArray::number(pid);
    // No debuginfod downloads and no auto-loaded scripts: on a loaded machine they are what
    // makes gdb slow, and the stacks need neither.
    std::vector<QByteArray> args{program,
                                 "-nx",
                                 "-batch",
                                 "-iex",
                                 "set debuginfod enabled off",
                                 "-iex",
                                 "set auto-load python-scripts off",
                                 "-iex",
                                 "set auto-load gdb-scripts off",
                                 "-iex",
                                 "set width 0",
                                 "-p",
                                 pidText,
                                 "-ex",
                                 "thread apply all bt"};
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    auto notStarted = [&](int code) {
        writeFully(out, "No stack was recorded: the sampler could not be started (" + reason(code) + ").\n");
        ::close(out);
        running.fetch_sub(1);
    };
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return notStarted(errno);
    int gate[2], messages[2], execError[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(devNull);
        return notStarted(code);
    }
    if (::pipe2(messages, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(devNull);
        ::close(gate[0]);
        ::close(gate[1]);
        return notStarted(code);
    }
    if (::pipe2(execError, O_CLOEXEC) != 0) {
        const int code = errno;
        for (int fd : {devNull, gate[0], gate[1], messages[0], messages[1]})
            ::close(fd);
        return notStarted(code);
    }
    // The read ends never block the reaper, whoever else may hold a write end.
    ::fcntl(messages[0], F_SETFL, O_NONBLOCK);
    ::fcntl(execError[0], F_SETFL, O_NONBLOCK);
    const qint64 headerEnd = ::lseek(out, 0, SEEK_CUR);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(devNull, 0);
        ::dup2(out, 1);
        ::dup2(messages[1], 2);
        char go = 0;
        // Wait until the parent has allowed this child to trace it.
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        ::execv(argv[0], argv.data());
        const int code = errno;
        [[maybe_unused]] const ssize_t written = ::write(execError[1], &code, sizeof code);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(gate[0]);
    ::close(messages[1]);
    ::close(execError[1]);
    ::close(devNull);
    if (child < 0) {
        ::close(gate[1]);
        ::close(messages[0]);
        ::close(execError[0]);
        return notStarted(forkError);
    }
    // Where Yama restricts tracing to ancestors, the sampler (our child) needs leave to attach.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    writeFully(gate[1], QByteArray(1, '\0'));
    ::close(gate[1]);
    std::thread(reap, Sampling{child, out, messages[0], execError[0], headerEnd, timeoutSeconds}).detach();
}

bool ProcessSampler::waitForIdle(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tevra
