#include "HostLink.h"
#include "HostLinkLoop.h"
#include "HostTerminalRecord.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// As many threads as the machine has cores, each spinning until destroyed: a machine under
// load, where a waiting thread competes with busy ones for a core.
class BusyThreads {
public:
    BusyThreads() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x = x * 6364136223846793005ULL + 1);
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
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

// A link with an echo host that has proved the token; nullptr (and the state skipped) when
// no listener could be made. The link reads on `readQueue` when given one.
struct EchoedLink {
    explicit EchoedLink(benchmark::State& state, std::shared_ptr<tevra::HostLinkLoop> readQueue = nullptr)
        : link(readQueue ? HostLink::create(std::move(readQueue)) : HostLink::create()) {
        std::atomic<bool> connected{false};
        link->setOnConnected([&] { connected = true; });
        if (link->listen()) {
            state.SkipWithError("no loopback listener");
            link.reset();
            return;
        }
        host = std::make_unique<EchoHost>(link);
        while (!connected)
            std::this_thread::yield();
        link->setOnConnected(nullptr);
    }
    ~EchoedLink() {
        if (link)
            link->close();
    }
    std::shared_ptr<HostLink> link;
    std::unique_ptr<EchoHost> host;
};

// One request at a time, the caller waiting for its answer in call().
void linkRoundTrip(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    EchoedLink echoed(state);
    if (!echoed.link)
        return;
    const QJsonObject params = payload(bytes);
    for (auto _ : state) {
        if (!echoed.link->call(QStringLiteral("echo"), params, 30).ok()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

// One request at a time through request(), the caller waiting for its completion, which
// runs on the link's read queue: one hand-over more than call().
void linkRoundTripCompletion(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    EchoedLink echoed(state);
    if (!echoed.link)
        return;
    const QJsonObject params = payload(bytes);
    Waiter waiter;
    for (auto _ : state) {
        echoed.link->request(QStringLiteral("echo"), params, 30, waiter.completion());
        if (!waiter.wait()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

// Round trips where the completion of each request sends the next, as a caller on the
// link's read queue does: no thread of the benchmark's own stands between two of them, as
// none does in the bare echo. Times are per round trip.
void linkRoundTripChained(benchmark::State& state) {
    constexpr int kChain = 64;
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
        int left = kChain;
        HostLink::Completion done = waiter.completion();
        std::function<void(HostLink::Result)> next = [&](HostLink::Result result) {
            if (!result.ok() || --left == 0) {
                done(std::move(result));
                return;
            }
            link->request(QStringLiteral("echo"), params, 30, next);
        };
        link->request(QStringLiteral("echo"), params, 30, next);
        if (!waiter.wait()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    link->close();
    state.counters["per_round_trip"] = benchmark::Counter(
        kChain, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Round trips as the application makes them: each completion hands the answer to the thread
// that asked, through that thread's event loop (as the supervisor's completions do), and
// there the next request is sent. The caller sleeps in its event loop, not on a condition
// variable, so this is the wake an application request pays. Times are per round trip.
void linkRoundTripEventLoop(benchmark::State& state) {
    constexpr int kChain = 64;
    static int argc = 1;
    static char name[] = "hostlink_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // kept for the process: the main thread's event loop
    const int bytes = static_cast<int>(state.range(0));
    EchoedLink echoed(state);
    if (!echoed.link)
        return;
    const QJsonObject params = payload(bytes);
    QEventLoop loop;
    QObject receiver;
    int left = 0;
    bool ok = true;
    std::function<void()> send = [&] {
        echoed.link->request(QStringLiteral("echo"), params, 30, [&](HostLink::Result result) {
            QMetaObject::invokeMethod(
                &receiver,
                [&, answered = result.ok()] {
                    if (!answered || --left == 0) {
                        ok = answered;
                        loop.quit();
                        return;
                    }
                    send();
                },
                Qt::QueuedConnection);
        });
    };
    for (auto _ : state) {
        left = kChain;
        send();
        loop.exec();
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.counters["per_round_trip"] = benchmark::Counter(
        kChain, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Round trips as the supervisor makes them: each request is sent from a task on the
// supervisor's queue, and its completion hands the answer back to that queue, where the next
// one is sent. Argument 1: the link reads on that queue, as the supervisor's links do;
// 0: on a read queue of its own, one hand-over between threads more per answer. Times are
// per round trip.
void linkRoundTripFromQueue(benchmark::State& state) {
    constexpr int kChain = 64;
    const int bytes = static_cast<int>(state.range(0));
    const bool shared = state.range(1) != 0;
    auto queue = std::make_shared<tevra::HostLinkLoop>("bench.supervisor");
    std::optional<EchoedLink> echoed;
    echoed.emplace(state, shared ? queue : nullptr);
    if (!echoed->link)
        return;
    const std::shared_ptr<HostLink> link = echoed->link;
    const QJsonObject params = payload(bytes);
    Waiter waiter;
    int left = 0;
    HostLink::Completion done = waiter.completion();
    std::function<void()> send = [&] {
        link->request(QStringLiteral("echo"), params, 30, [&](HostLink::Result result) {
            queue->async([&, result = std::move(result)]() mutable {
                if (!result.ok() || --left == 0) {
                    done(std::move(result));
                    return;
                }
                send();
            });
        });
    };
    for (auto _ : state) {
        left = kChain;
        queue->async(send);
        if (!waiter.wait()) {
            state.SkipWithError("request failed");
            break;
        }
    }
    echoed.reset();
    queue->shutdown();
    state.counters["per_round_trip"] = benchmark::Counter(
        kChain, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A bare loopback socket with an echo thread: one line out, the same line back.
class BareEcho {
public:
    explicit BareEcho(int bytes) : message_(static_cast<size_t>(bytes) - 1, 'x') {
        message_ += '\n';
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        client_ = connectTo(ntohs(address.sin_port));
        server_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        echo_ = std::thread([server = server_] {
            std::string pending, line;
            while (readLine(server, pending, line)) {
                line += '\n';
                if (!sendAll(server, line.data(), line.size()))
                    return;
            }
        });
    }
    ~BareEcho() {
        ::shutdown(client_, SHUT_RDWR);
        echo_.join();
        ::close(client_);
        ::close(server_);
        ::close(listener_);
    }
    bool roundTrip() {
        return sendAll(client_, message_.data(), message_.size()) && readLine(client_, pending_, line_);
    }

private:
    std::string message_, pending_, line_;
    int listener_ = -1, client_ = -1, server_ = -1;
    std::thread echo_;
};

// The same sizes over a bare loopback socket.
void bareSocketEcho(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    BareEcho echo(bytes);
    for (auto _ : state) {
        if (!echo.roundTrip()) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The link and a bare echo in turns of a few dozen round trips each, so that both meet the
// machine as it is at that moment: on a shared machine the echo alone swings by half between
// runs, far more than the link differs from it. Argument 1: 0, a caller waiting in call();
// 1, requests sent from the supervisor's queue and answered back to it, as the app's are.
// Counters: the median over turns of the link's time over the echo's, and each side's
// median time per round trip. Each side's turn is timed on the thread that makes its round
// trips: a turn from the queue, from its first request to its last answer handed back there,
// so the benchmark's own hand-over of the turn to the queue and back (a thread woken twice a
// turn, which the echo has no part like) is not counted as the link's.
void linkBesideBareEcho(benchmark::State& state) {
    constexpr int kTurn = 32;
    const int bytes = static_cast<int>(state.range(0));
    const bool fromQueue = state.range(1) != 0;
    auto queue = std::make_shared<tevra::HostLinkLoop>("bench.supervisor");
    std::optional<EchoedLink> echoed;
    echoed.emplace(state, fromQueue ? queue : nullptr);
    if (!echoed->link)
        return;
    const std::shared_ptr<HostLink> link = echoed->link;
    BareEcho bare(bytes);
    const QJsonObject params = payload(bytes);
    using Clock = std::chrono::steady_clock;
    using Micro = std::chrono::duration<double, std::micro>;
    Waiter waiter;
    int left = 0;
    // Set on the queue: when its turn's first request left and its last answer came back.
    Clock::time_point queueStart, queueEnd;
    HostLink::Completion done = waiter.completion();
    std::function<void()> send = [&] {
        link->request(QStringLiteral("echo"), params, 30, [&](HostLink::Result result) {
            queue->async([&, result = std::move(result)]() mutable {
                if (!result.ok() || --left == 0) {
                    queueEnd = Clock::now();
                    done(std::move(result));
                    return;
                }
                send();
            });
        });
    };
    // The turn's time per round trip; nothing when one failed.
    const auto linkTurn = [&]() -> std::optional<double> {
        if (fromQueue) {
            left = kTurn;
            queue->async([&] {
                queueStart = Clock::now();
                send();
            });
            if (!waiter.wait())
                return std::nullopt;
            return Micro(queueEnd - queueStart).count() / kTurn;
        }
        const auto start = Clock::now();
        for (int i = 0; i < kTurn; ++i)
            if (!link->call(QStringLiteral("echo"), params, 30).ok())
                return std::nullopt;
        return Micro(Clock::now() - start).count() / kTurn;
    };
    const auto bareTurn = [&]() -> std::optional<double> {
        const auto start = Clock::now();
        for (int i = 0; i < kTurn; ++i)
            if (!bare.roundTrip())
                return std::nullopt;
        return Micro(Clock::now() - start).count() / kTurn;
    };
    std::vector<double> ratios, linkTimes, bareTimes;
    for (auto _ : state) {
        const std::optional<double> linked = linkTurn();
        const std::optional<double> echoedBack = bareTurn();
        if (!linked || !echoedBack) {
            state.SkipWithError("round trip failed");
            break;
        }
        const double linkTime = *linked;
        const double bareTime = *echoedBack;
        linkTimes.push_back(linkTime);
        bareTimes.push_back(bareTime);
        ratios.push_back(linkTime / bareTime);
    }
    echoed.reset();
    queue->shutdown();
    state.counters["link_us"] = median(linkTimes);
    state.counters["bare_us"] = median(bareTimes);
    state.counters["ratio"] = median(ratios);
}

// The two round trips with a busy thread per core beside them.
void linkRoundTripUnderLoad(benchmark::State& state) {
    BusyThreads load;
    linkRoundTrip(state);
}

void linkRoundTripCompletionUnderLoad(benchmark::State& state) {
    BusyThreads load;
    linkRoundTripCompletion(state);
}

void linkRoundTripFromQueueUnderLoad(benchmark::State& state) {
    BusyThreads load;
    linkRoundTripFromQueue(state);
}

void bareSocketEchoUnderLoad(benchmark::State& state) {
    BusyThreads load;
    bareSocketEcho(state);
}

void linkBesideBareEchoUnderLoad(benchmark::State& state) {
    BusyThreads load;
    linkBesideBareEcho(state);
}

// What QJsonDocument itself spends on the same message: the request written out once and a
// reply of the same form read back once, as a round trip over the link does.
void jsonSerialiseAndParse(benchmark::State& state) {
    const int bytes = static_cast<int>(state.range(0));
    const QJsonObject request{{QStringLiteral("id"), 1},
                              {QStringLiteral("method"), QStringLiteral("echo")},
                              {QStringLiteral("params"), payload(bytes)}};
    for (auto _ : state) {
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact);
        const QJsonDocument parsed = QJsonDocument::fromJson(line);
        benchmark::DoNotOptimize(parsed.object().value(QStringLiteral("params")));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Text of a script as a terminal writes it, `bytes` of UTF-8 per write.
QString terminalChunk(const char* sample, int bytes) {
    const QString unit = QString::fromUtf8(sample);
    QString chunk;
    while (chunk.toUtf8().size() + unit.toUtf8().size() <= bytes)
        chunk += unit;
    return chunk;
}

const char* const kScripts[] = {
    "ls -la build/output.log\r\n",                                      // ASCII
    "\xe7\xbc\x96\xe8\xaf\x91\xe5\xae\x8c\xe6\x88\x90\xe3\x80\x82\r\n", // Chinese
    "\xe0\xb8\x81\xe0\xb8\xb3\xe0\xb8\xa5\xe0\xb8\xb1\xe0\xb8\x87\xe0\xb8\x97\xe0\xb8\xb3\xe0\xb8\x87\xe0\xb8"
    "\xb2\xe0\xb8\x99\r\n", // Thai
};

// Writes to a terminal whose scroll-back is full, so that writes keep crossing the cap.
void terminalWritePastCap(benchmark::State& state) {
    const QString chunk = terminalChunk(kScripts[state.range(0)], static_cast<int>(state.range(1)));
    tevra::HostTerminalRecord record{QStringLiteral("t"), {}, 0};
    while (record.outputBytes < tevra::HostTerminalRecord::kMaxBytes - chunk.size() * 3)
        record.append(chunk);
    for (auto _ : state)
        record.append(chunk);
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

// The least a write costs: the chunk appended to a string of the scroll-back's size and as
// much taken off its front.
void terminalAppendReference(benchmark::State& state) {
    const QString chunk = terminalChunk(kScripts[state.range(0)], static_cast<int>(state.range(1)));
    QString output;
    while (output.toUtf8().size() < tevra::HostTerminalRecord::kKeptBytes)
        output += chunk;
    for (auto _ : state) {
        output += chunk;
        output.remove(0, chunk.size());
        benchmark::DoNotOptimize(output.constData());
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

} // namespace

BENCHMARK(linkRoundTrip)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripUnderLoad)->Arg(kSmall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripCompletion)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripCompletionUnderLoad)->Arg(kSmall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripChained)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripEventLoop)->Arg(kSmall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripFromQueue)
    ->ArgsProduct({{kSmall}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(linkRoundTripFromQueueUnderLoad)
    ->ArgsProduct({{kSmall}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(bareSocketEcho)->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bareSocketEchoUnderLoad)->Arg(kSmall)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkBesideBareEcho)->ArgsProduct({{kSmall}, {0, 1}})->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(linkBesideBareEchoUnderLoad)
    ->ArgsProduct({{kSmall}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(jsonSerialiseAndParse)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMicrosecond);
// Script (0 ASCII, 1 Chinese, 2 Thai) and bytes per write.
BENCHMARK(terminalWritePastCap)->ArgsProduct({{0, 1, 2}, {256, 4096, 65536}})->Unit(benchmark::kMicrosecond);
BENCHMARK(terminalAppendReference)
    ->ArgsProduct({{0, 1, 2}, {256, 4096, 65536}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
