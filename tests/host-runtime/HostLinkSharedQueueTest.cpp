#include "HostLink.h"
#include "HostLinkLoop.h"

#include "SocketLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tevra::HostLink;
using tevra::HostLinkError;
using tevra::HostLinkLoop;
using tevra::test::waitUntil;

namespace {

// A host on a blocking socket: proves the token, then, on its own thread, answers every
// request {"id":I,...,"params":P} with {"id":I,"result":P}. Lines can be sent beside it.
class EchoHost {
public:
    explicit EchoHost(const HostLink& link) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(link.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        sendLine(QJsonObject{{"method", "hello"}, {"params", QJsonObject{{"token", link.token()}}}});
        reader_ = std::thread([this] { run(); });
    }
    ~EchoHost() {
        ::shutdown(fd_, SHUT_RDWR);
        reader_.join();
        ::close(fd_);
    }
    EchoHost(const EchoHost&) = delete;
    EchoHost& operator=(const EchoHost&) = delete;

    bool connected() const { return connected_; }
    // True once the link closed its end.
    bool ended() const { return ended_.load(); }

    bool send(const QByteArray& bytes) {
        std::lock_guard lock(sendMutex_);
        return tevra::test::sendAll(fd_, bytes);
    }
    bool sendLine(const QJsonObject& object) { return send(tevra::test::jsonLine(object)); }
    // Requests are not answered while held; the ids of those that came meanwhile are kept.
    void hold(bool held) { held_ = held; }
    std::vector<qint64> heldIds() {
        std::lock_guard lock(idsMutex_);
        return heldIds_;
    }

private:
    void run() {
        QByteArray pending;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended_ = true;
                return;
            }
            pending.append(chunk, n);
            for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                const QJsonObject request = QJsonDocument::fromJson(pending.left(end)).object();
                pending.remove(0, end + 1);
                if (!request.contains("method"))
                    continue;
                if (held_) {
                    std::lock_guard lock(idsMutex_);
                    heldIds_.push_back(request.value("id").toInteger());
                    continue;
                }
                sendLine(QJsonObject{{"id", request.value("id")}, {"result", request.value("params")}});
            }
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    std::atomic<bool> ended_{false};
    std::atomic<bool> held_{false};
    std::mutex sendMutex_;
    std::mutex idsMutex_;
    std::vector<qint64> heldIds_;
    std::thread reader_;
};

// What one link handed over, in the order it came, each noted after a hop onto the queue.
struct Journal {
    std::mutex mutex;
    std::vector<QString> entries;
    std::atomic<bool> offQueue{false};
    std::atomic<int> connected{0};
    std::atomic<int> closed{0};

    void attach(HostLink& link, const std::shared_ptr<HostLinkLoop>& queue) {
        link.setOnConnected([this] { ++connected; });
        link.setOnClosed([this] { ++closed; });
        link.setOnNotification([this, queue](const QString& method, const QJsonObject&) {
            if (!queue->isCurrent())
                offQueue = true;
            // Handed on to the queue, as the supervisor does with what its links deliver.
            queue->async([this, method] { add(method); });
        });
    }
    void add(const QString& entry) {
        std::lock_guard lock(mutex);
        entries.push_back(entry);
    }
    std::vector<QString> copy() {
        std::lock_guard lock(mutex);
        return entries;
    }
};

// A link on `queue` with an echo host that has proved the token.
struct Linked {
    explicit Linked(const std::shared_ptr<HostLinkLoop>& queue)
        : queue(queue), link(HostLink::create(queue)) {
        journal.attach(*link, queue);
        EXPECT_FALSE(link->listen().has_value());
        host = std::make_unique<EchoHost>(*link);
        EXPECT_TRUE(host->connected());
        EXPECT_TRUE(waitUntil([&] { return journal.connected.load() == 1; }));
    }
    // What was handed on to the queue runs while the journal is still there.
    ~Linked() {
        if (link)
            link->close();
        queue->sync([] {});
    }
    // One request through request(); its outcome's "n" as text, or the error's kind.
    QString roundTrip(int n) {
        struct Outcome {
            std::mutex mutex;
            std::optional<QString> text;
        };
        auto outcome = std::make_shared<Outcome>();
        link->request("echo", QJsonObject{{"n", n}}, 3, [outcome](HostLink::Result result) {
            std::lock_guard lock(outcome->mutex);
            outcome->text = result.ok()
                                ? QString::number(result.value->toObject().value("n").toInt())
                                : QStringLiteral("error %1").arg(static_cast<int>(result.error->kind()));
        });
        if (!waitUntil([&] {
                std::lock_guard lock(outcome->mutex);
                return outcome->text.has_value();
            }))
            return QStringLiteral("no answer");
        std::lock_guard lock(outcome->mutex);
        return *outcome->text;
    }

    std::shared_ptr<HostLinkLoop> queue;
    Journal journal;
    std::shared_ptr<HostLink> link;
    std::unique_ptr<EchoHost> host;
};

std::array<int, 2> socketPair() {
    std::array<int, 2> pair{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
    return pair;
}

// Counts, per owner and descriptor, how often the loop reported it; each report drains it.
struct Reports {
    std::mutex mutex;
    std::map<std::pair<int, int>, int> counts;

    void attach(HostLinkLoop& loop, const int* owner) {
        loop.setReady(owner, [this, owner](int fd) {
            char byte;
            while (::recv(fd, &byte, 1, MSG_DONTWAIT) == 1) {
            }
            std::lock_guard lock(mutex);
            ++counts[{*owner, fd}];
        });
    }
    int count(int owner, int fd) {
        std::lock_guard lock(mutex);
        return counts[{owner, fd}];
    }
};

void poke(int fd) {
    EXPECT_EQ(::send(fd, "x", 1, MSG_NOSIGNAL), 1);
}

TEST(HostLinkLoopOwners, EachOwnerHearsOfItsOwnDescriptorsOnly) {
    HostLinkLoop loop("owners-test");
    const int one = 1, two = 2;
    Reports reports;
    reports.attach(loop, &one);
    reports.attach(loop, &two);
    const auto a = socketPair();
    const auto b = socketPair();
    loop.watch(&one, {a[0]});
    loop.watch(&two, {b[0]}, b[0]);

    // Each owner's set is its own: watching one set leaves the other's in place.
    poke(a[1]);
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(1, a[0]) == 1 && reports.count(2, b[0]) == 1; }));
    loop.watch(&one, {a[0]});
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(2, b[0]) == 2; }));

    // Pausing one owner's descriptor leaves the other's reported.
    loop.pause(b[0]);
    poke(b[1]);
    poke(a[1]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(1, a[0]) == 2; }));
    loop.sync([] {});
    EXPECT_EQ(reports.count(2, b[0]), 2);
    loop.resume(b[0]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(2, b[0]) == 3; }));

    // A forgotten owner hears of nothing; the other still does.
    loop.forget(&one);
    poke(a[1]);
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(2, b[0]) == 4; }));
    loop.sync([] {});
    EXPECT_EQ(reports.count(1, a[0]), 2);
    EXPECT_EQ(reports.count(2, a[0]), 0);

    for (int fd : {a[0], a[1], b[0], b[1]})
        ::close(fd);
}

TEST(HostLinkLoopOwners, ANumberGivenOutAgainStaysWithItsNewOwner) {
    HostLinkLoop loop("owners-test");
    const int one = 1, two = 2;
    Reports reports;
    reports.attach(loop, &one);
    reports.attach(loop, &two);
    auto a = socketPair();
    loop.watch(&one, {a[0]});
    const int number = a[0];
    // Owner one's descriptor, paused (as while a caller reads it), closes; the number comes
    // back for owner two before owner one has given its set again.
    loop.pause(a[0]);
    ::close(a[0]);
    ::close(a[1]);
    const auto b = socketPair();
    ASSERT_EQ(b[0], number) << "the system gave the lowest free number to another descriptor";
    loop.watch(&two, {b[0]});
    poke(b[1]);
    ASSERT_TRUE(waitUntil([&] { return reports.count(2, b[0]) == 1; }));
    for (const auto& [name, step] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"owner one gives up the number", [&] { loop.watch(&one, {}); }},
             {"owner one is forgotten", [&] { loop.forget(&one); }},
         }) {
        SCOPED_TRACE(name);
        const int before = reports.count(2, b[0]);
        step();
        poke(b[1]);
        EXPECT_TRUE(waitUntil([&] { return reports.count(2, b[0]) == before + 1; }));
    }
    EXPECT_EQ(reports.count(1, number), 0);
    ::close(b[0]);
    ::close(b[1]);
}

TEST(HostLinkLoopOwners, TasksQueuedByAHandlerRunWithoutAnotherWakeUp) {
    HostLinkLoop loop("owners-test");
    const int one = 1;
    std::atomic<int> ran{0};
    // The handler queues work for the loop and nothing else ever wakes it: the task still
    // runs, as the wait returns after its handlers.
    loop.setReady(&one, [&](int fd) {
        char byte;
        while (::recv(fd, &byte, 1, MSG_DONTWAIT) == 1) {
        }
        loop.async([&] { ++ran; });
        loop.asyncAfter(0.01, [&] { ++ran; });
    });
    const auto a = socketPair();
    loop.watch(&one, {a[0]});
    for (int round = 1; round <= 3; ++round) {
        poke(a[1]);
        EXPECT_TRUE(waitUntil([&] { return ran.load() == 2 * round; }, 2000)) << "round " << round;
    }
    loop.forget(&one);
    ::close(a[0]);
    ::close(a[1]);
}

TEST(HostLinkSharedQueue, LinksOnOneQueueEachReadTheirOwnHostThere) {
    auto queue = std::make_shared<HostLinkLoop>("shared-test");
    auto first = std::make_unique<Linked>(queue);
    auto second = std::make_unique<Linked>(queue);

    // Hand-overs to the queue, as the supervisor makes them, keep the order of arrival.
    for (Linked* linked : {first.get(), second.get()}) {
        Journal& journal = linked->journal;
        linked->host->hold(true);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        linked->link->request("echo", QJsonObject{{"n", 7}}, 3,
                              [&journal, queue, answered](HostLink::Result result) {
                                  if (!queue->isCurrent())
                                      journal.offQueue = true;
                                  queue->async([&journal, answered, ok = result.ok()] {
                                      journal.add(ok ? QStringLiteral("answer") : QStringLiteral("failed"));
                                      *answered = true;
                                  });
                              });
        ASSERT_TRUE(waitUntil([&] { return linked->host->heldIds().size() == 1; }));
        const QByteArray id = QByteArray::number(linked->host->heldIds().front());
        linked->host->send("{\"method\":\"n1\",\"params\":{}}\n{\"id\":" + id +
                           ",\"result\":{}}\n{\"method\":\"n2\",\"params\":{}}\n");
        ASSERT_TRUE(waitUntil([&] { return answered->load() && journal.copy().size() == 3; }));
        EXPECT_EQ(journal.copy(), (std::vector<QString>{"n1", "answer", "n2"}));
        EXPECT_FALSE(journal.offQueue.load());
        linked->host->hold(false);
    }

    EXPECT_EQ(first->roundTrip(1), "1");
    EXPECT_EQ(second->roundTrip(2), "2");
    // One link closed and gone: the other still reads on the queue it shares.
    first->link->close();
    EXPECT_TRUE(waitUntil([&] { return first->host->ended(); }));
    EXPECT_EQ(first->journal.closed.load(), 1);
    first.reset();
    EXPECT_EQ(second->roundTrip(3), "3");
    second->host->sendLine(QJsonObject{{"method", "after"}, {"params", QJsonObject{}}});
    EXPECT_TRUE(waitUntil([&] { return second->journal.copy().back() == "after"; }));
    // And a new one made on it beside that one reads too.
    auto third = std::make_unique<Linked>(queue);
    EXPECT_EQ(third->roundTrip(4), "4");
    EXPECT_EQ(second->roundTrip(5), "5");
    EXPECT_EQ(second->journal.closed.load(), 0);
}

TEST(HostLinkSharedQueue, CallersChainsAndACloseMidStreamOnOneQueue) {
    auto queue = std::make_shared<HostLinkLoop>("shared-test");
    Linked called(queue);
    Linked chained(queue);
    constexpr int kCallers = 4;
    constexpr int kCalls = 40;

    // Threads that wait in call() read the connection themselves while the queue reads the
    // other link, whose completions each send the next request from the queue.
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const int n = t * 1000 + i;
                const HostLink::Result result = called.link->call("echo", QJsonObject{{"n", n}}, 5);
                if (!result.ok() || result.value->toObject().value("n").toInt() != n)
                    ++wrong;
            }
        });
    }
    std::atomic<int> answers{0};
    std::atomic<int> failures{0};
    std::atomic<bool> ended{false};
    std::function<void(int)> next = [&](int n) {
        chained.link->request("echo", QJsonObject{{"n", n}}, 5, [&, n](HostLink::Result result) {
            if (!queue->isCurrent())
                chained.journal.offQueue = true;
            if (!result.ok()) {
                if (result.error->kind() == HostLinkError::Kind::NotConnected)
                    ++failures;
                ended = true;
                return;
            }
            if (result.value->toObject().value("n").toInt() != n)
                ++wrong;
            ++answers;
            next(n + 1);
        });
    };
    queue->async([&] { next(0); });
    ASSERT_TRUE(waitUntil([&] { return answers.load() >= 50; }));
    // Closed while its chain runs and the callers of the other link still read.
    chained.link->close();
    EXPECT_TRUE(ended.load()) << "a request still waits after close() returned";
    EXPECT_EQ(failures.load(), 1);
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(chained.journal.offQueue.load());
    EXPECT_EQ(called.roundTrip(9), "9");
}

TEST(HostLinkSharedQueue, ALinkOutlivingItsQueueStillLetsGoOfItsHost) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "closed, then released" : "released");
        auto queue = std::make_shared<HostLinkLoop>("shared-test");
        auto linked = std::make_unique<Linked>(queue);
        linked->host->hold(true);
        std::atomic<int> failed{0};
        linked->link->request("echo", {}, 30, [&](HostLink::Result result) {
            if (result.error && result.error->kind() == HostLinkError::Kind::NotConnected)
                ++failed;
        });
        ASSERT_TRUE(waitUntil([&] { return linked->host->heldIds().size() == 1; }));
        queue->shutdown();
        if (closeFirst) {
            linked->link->close();
            EXPECT_EQ(linked->journal.closed.load(), 1);
        }
        linked->link.reset();
        EXPECT_TRUE(waitUntil([&] { return linked->host->ended(); })) << "the connection stayed open";
        EXPECT_EQ(failed.load(), 1);
    }
}

} // namespace
