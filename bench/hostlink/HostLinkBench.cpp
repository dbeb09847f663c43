#include "HostLink.h"

#include <benchmark/benchmark.h>

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using tevra::HostLink;

namespace {

constexpr int kSmall = 64;
constexpr int kLarge = 1 << 20;

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads one line (without its line feed) into `line`; `pending` keeps what follows it.
bool readLine(int fd, std::string& pending, std::string& line) {
    size_t scanned = 0;
    for (;;) {
        const size_t end = pending.find('\n', scanned);
        if (end != std::string::npos) {
            line.assign(pending, 0, end);
            pending.erase(0, end + 1);
            return true;
        }
        scanned = pending.size();
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending.append(chunk, static_cast<size_t>(n));
    }
}

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// A host that answers every request {"id":I,"method":M,"params":P} with {"id":I,"result":P},
// by splicing text rather than parsing, so that the host's own cost stays small.
class EchoHost {
public:
    explicit EchoHost(const std::shared_ptr<HostLink>& link) {
        fd_ = connectTo(link->port());
        const std::string hello =
            "{\"method\":\"hello\",\"params\":{\"token\":\"" + link->token().toStdString() + "\"}}\n";
        sendAll(fd_, hello.data(), hello.size());
        thread_ = std::thread([this] { run(); });
    }
    ~EchoHost() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    void run() {
        std::string pending, line, reply;
        while (readLine(fd_, pending, line)) {
            const size_t idEnd = line.find(',');
            const size_t params = line.find("\"params\":");
            if (idEnd == std::string::npos || params == std::string::npos)
                continue;
            reply.assign(line, 0, idEnd + 1);
            reply += "\"result\":";
            reply.append(line, params + 9, std::string::npos);
            reply += '\n';
            if (!sendAll(fd_, reply.data(), reply.size()))
                return;
        }
    }

    int fd_ = -1;
    std::thread thread_;
};

// One request at a time, waiting for its completion.
class Waiter {
public:
    HostLink::Completion completion() {
        return [this](HostLink::Result result) {
            {
                std::lock_guard lock(mutex_);
                done_ = true;
                ok_ = result.ok();
            }
            changed_.notify_one();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return done_; });
        done_ = false;
        return ok_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool ok_ = false;
};

// The payload that makes a request line of about `bytes` bytes.
QJsonObject payload(int bytes) {
    return QJsonObject{{QStringLiteral("data"), QString(bytes - 40, u'x')}};
}

void linkRoundTrip(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    auto link = HostLink::create();
    std::atomic<bool> connected{false};
    link->setOnConnected([&] { connected = true; });
    if (link->listen()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    EchoHost host(link);
    while (!connected)
        std::this_thread::yield();
    const QJsonObject params = payload(bytes);
    Waiter waiter;
    for (auto _ : state) {
        link->request(QStringLiteral("echo"), params, 30, waiter.completion());
        if (!waiter.wait()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    link->close();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

// The same sizes over a bare loopback socket: one line out, the same line back.
void bareSocketEcho(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = connectTo(ntohs(address.sin_port));
    const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread echo([server] {
        std::string pending, line;
        while (readLine(server, pending, line)) {
            line += '\n';
            if (!sendAll(server, line.data(), line.size()))
                return;
        }
    });
    std::string message(static_cast<size_t>(bytes) - 1, 'x');
    message += '\n';
    std::string pending, line;
    for (auto _ : state) {
        sendAll(client, message.data(), message.size());
        if (!readLine(client, pending, line)) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
    ::close(listener);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

} // namespace

BENCHMARK(linkRoundTrip)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bareSocketEcho)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
