/*
 * Turns SIGTERM, SIGINT and SIGHUP into ordinary event-loop calls: the handler writes the signal
 * number as one byte into a socket pair, and a QSocketNotifier on the other end reads it and runs
 * the callback. The pair is global because a plain signal handler gets no object to work on.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tevra {

namespace {

int g_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe work here: one byte into the pipe.
void writeSignal(int number) {
    // The interrupted code may be about to read errno.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    const ssize_t written = ::write(g_fds[1], &byte, 1);
    (void)written;
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    // A second instance, or a failed socketpair(), leaves notifier_ null, and the destructor then
    // touches neither handlers nor descriptors.
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    ::fcntl(g_fds[1], F_SETFL, O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(g_fds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        unsigned char byte = 0;
        if (::read(g_fds[0], &byte, 1) == 1 && onSignal_)
            onSignal_(int(byte));
    });
    struct sigaction action {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    // The default actions return before the descriptors close; the other way round, a signal could
    // write into a closed or reused descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    notifier_.reset();
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

} // namespace tevra
