#include "ProcessSampler.h"

#include "FdWrite.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tevra {

namespace {

std::atomic<int> running{0};

// Stops gdb politely first (it detaches from the process), then for good.
void reap(pid_t child, double timeoutSeconds) {
    using namespace std::chrono;
    const auto deadline =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(timeoutSeconds));
    bool terminated = false;
    auto killAt = steady_clock::time_point::max();
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(child, &status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR))
            break;
        const auto now = steady_clock::now();
        if (!terminated && now >= deadline) {
            ::kill(child, SIGTERM);
            terminated = true;
            killAt = now + seconds(3);
        } else if (terminated && now >= killAt) {
            ::kill(child, SIGKILL);
            killAt = steady_clock::time_point::max();
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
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
    const QByteArray file = QFile::encodeName(path);
    const int out = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    const QString header = QStringLiteral("Process %1, sampled at %2\n\n")
                               .arg(pid)
                               .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    writeFully(out, header.toUtf8());

    const QString gdb = gdbPath();
    if (gdb.isEmpty()) {
        writeFully(out, unavailableText().toUtf8());
        ::close(out);
        return;
    }

    // Everything the child needs is prepared before fork: after it only exec-safe calls run.
    const QByteArray program = QFile::encodeName(gdb);
    const QByteArray pidText = QByteArray::number(pid);
    std::vector<QByteArray> args{program,
                                 "-nx",
                                 "-batch",
                                 "-iex",
                                 "set debuginfod enabled off",
                                 "-p",
                                 pidText,
                                 "-ex",
                                 "thread apply all bt"};
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int gate[2];
    if (devNull < 0 || ::pipe2(gate, O_CLOEXEC) != 0) {
        if (devNull >= 0)
            ::close(devNull);
        writeFully(out, QByteArray("The sampler could not be started.\n"));
        ::close(out);
        return;
    }

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(devNull, 0);
        ::dup2(out, 1);
        ::dup2(devNull, 2);
        char go = 0;
        // Wait until the parent has allowed this child to trace it.
        while (::read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(gate[0]);
    if (child < 0) {
        ::close(gate[1]);
        ::close(devNull);
        writeFully(out, QByteArray("The sampler could not be started.\n"));
        ::close(out);
        return;
    }
    // Where Yama restricts tracing to ancestors, the sampler (our child) needs leave to attach.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    running.fetch_add(1);
    writeFully(gate[1], QByteArray(1, '\0'));
    ::close(gate[1]);
    ::close(devNull);
    ::close(out);
    std::thread(reap, child, timeoutSeconds).detach();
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
