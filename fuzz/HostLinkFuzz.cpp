// libFuzzer entry: what a host (or any local program) sends to a host link, over a real
// loopback connection. With the input's first bit clear the client proves the token first,
// so the rest reaches the dispatch; with it set the input is the very first thing sent.
// Three application requests wait meanwhile (ids 1 to 3), so responses find them.
#include "HostLink.h"

#include <QJsonDocument>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// libFuzzer's time-out alarm interrupts system calls now and then; EINTR is no answer.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads what the link sent, so its writes never wait, until it closed (false) or `done`
// is signalled (true).
bool drain(int fd, int done, int timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {done, POLLIN, 0}};
    if (::poll(p, 2, timeoutMs) <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return true;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool helloFirst = !(data[0] & 1);
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);

    auto link = tevra::HostLink::create(kToken, 5.0);
    std::atomic<int> connected{0};
    std::atomic<int> closed{0};
    std::atomic<bool> ended{false};
    const int endedFD = ::eventfd(0, EFD_CLOEXEC);
    const int connectedFD = ::eventfd(0, EFD_CLOEXEC);
    std::atomic<int> calls[3] = {0, 0, 0};
    link->setOnConnected([&] {
        if (++connected > 1)
            __builtin_trap();
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(connectedFD, &one, sizeof one);
    });
    link->setOnClosed([&] { ++closed; });
    link->setOnNotification([&](const QString& method, const QJsonObject&) {
        if (connected.load() != 1)
            __builtin_trap(); // nothing is dispatched before the token is proved
        if (method == QLatin1String("fuzz/end")) {
            ended = true;
            const uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(endedFD, &one, sizeof one);
        }
    });
    link->setOnRequest([&](const QString& method, const QJsonObject& params, tevra::HostLink::Reply reply) {
        if (connected.load() != 1)
            __builtin_trap();
        switch (method.size() % 3) {
        case 0:
            reply(QJsonValue(params));
            break;
        case 1:
            reply.fail(method);
            break;
        default:
            break; // left unanswered
        }
    });
    if (link->listen()) {
        ::close(endedFD);
        ::close(connectedFD);
        return 0;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // no waiting for acks
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(link->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        ::close(endedFD);
        ::close(connectedFD);
        return 0;
    }
    if (helloFirst) {
        const QByteArray hello = R"({"method":"hello","params":{"token":")" + kToken.toLatin1() + "\"}}\n";
        sendAll(fd, hello.constData(), size_t(hello.size()));
        const auto helloBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        pollfd wait{connectedFD, POLLIN, 0};
        while (connected.load() != 1 && std::chrono::steady_clock::now() < helloBy)
            ::poll(&wait, 1, 100);
        if (connected.load() != 1)
            __builtin_trap();
        for (int i = 0; i < 3; ++i)
            link->request(QStringLiteral("fuzz/ask"), {}, i == 0 ? 0.01 : 30,
                          [&calls, i](tevra::HostLink::Result) { ++calls[i]; });
    }
    // The input, then a line of our own: once it is dispatched, everything before it was.
    bool open = sendAll(fd, input.constData(), size_t(input.size()));
    const QByteArray end = "\n{\"method\":\"fuzz/end\"}\n";
    open = open && sendAll(fd, end.constData(), size_t(end.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open && !ended.load()) {
        if (std::chrono::steady_clock::now() > until)
            __builtin_trap(); // the link stopped reading
        open = drain(fd, endedFD, 100);
    }
    link->close();
    ::close(fd);
    ::close(endedFD);
    ::close(connectedFD);
    if (closed.load() > 1)
        __builtin_trap();
    // Every request ended exactly once, by its answer, its time-out or the close.
    if (helloFirst) {
        for (const auto& c : calls)
            if (c.load() != 1)
                __builtin_trap();
    }
    return 0;
}
