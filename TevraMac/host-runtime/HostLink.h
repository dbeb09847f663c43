#pragma once

#include "HostLinkError.h"
#include "HostLinkLoop.h"
#include "RuntimeControlling.h"
#include "SerialQueue.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tevra {

class HostLinkConnection;

// The application's end of the private channel to one host process: a loopback TCP
// listener whose first connection to prove the token with a "hello" becomes the link, and
// which then carries newline-delimited JSON requests, responses and notifications in both
// directions. A link is used for one start of a host and never reopened.
//
// Usage (one host start):
//     auto link = HostLink::create();            // fresh random token
//     link->setOnRequest(...); link->setOnNotification(...); link->setOnConnected(...);
//     if (auto error = link->listen()) { ... }   // HostLinkError::Kind::Socket
//     launch the host with link->port() and link->token() in its environment
//     link->request("commands/execute", params, 30, [](HostLink::Result r) { ... });
//     link->close();                             // when the host stops
//
// Any local program can find the port and connect. A connection that has not proved the
// token within the hello time-out, or whose first message is not a valid "hello", is
// closed while the link goes on listening, and several may wait at once; only a valid
// "hello" ends the accepting: every other connection is then closed at once.
//
// Threading: the link has a read queue (a HostLinkLoop) and a write queue. The read queue
// accepts, reads, dispatches, runs the time-outs and calls every callback and every
// completion. A message is written from the thread that sends it as far as the socket takes
// it at once; the write queue writes what is left, so a slow host never stalls anyone.
// A thread blocked in call() reads the connection itself while no one else does, so its
// answer needs no hand-over; what else it reads goes to the read queue in arrival order.
// request(), call(), notify() and replies may be called from any thread. Callbacks, timers
// and replies hold the link weakly: they never keep it alive.
class HostLink : public std::enable_shared_from_this<HostLink> {
public:
    // The outcome of one application request: success with an optional value (absent
    // for JSON null or no result), or failure.
    struct Result {
        std::optional<QJsonValue> value;
        std::optional<HostLinkError> error;

        static Result success(std::optional<QJsonValue> v = std::nullopt);
        static Result failure(HostLinkError e) { return Result{std::nullopt, std::move(e)}; }
        bool ok() const { return !error.has_value(); }
        // The same outcome as a runtime's CallResult (the error through toAppError()).
        CallResult toCallResult() const;
    };

    // Answers one host request, from any thread; does nothing once the link is gone or
    // closed. Each request is to be answered once, with a result or with an error.
    class Reply {
    public:
        Reply() = default;
        // The response {"id", "result"}; absent is JSON null.
        void operator()(std::optional<QJsonValue> value) const;
        // The error response {"id", "error": {"message"}}.
        void fail(const QString& message) const;

    private:
        friend class HostLink;
        Reply(std::weak_ptr<HostLink> link, QJsonValue id) : link_(std::move(link)), id_(std::move(id)) {}
        std::weak_ptr<HostLink> link_;
        QJsonValue id_;
    };

    using Completion = std::function<void(Result)>;
    using RequestHandler = std::function<void(const QString& method, const QJsonObject& params, Reply reply)>;
    using NotificationHandler = std::function<void(const QString& method, const QJsonObject& params)>;
    using Handler = std::function<void()>;

    // The largest number of received bytes held without a line feed; more shuts the link.
    static constexpr qsizetype kMaxBufferedBytes = 33554432;
    // The most bytes taken from the socket in one read.
    static constexpr qsizetype kReadChunkBytes = 65536;
    // Reads of a chunk each taken back to back before other work of the read queue, while
    // they bring no whole message (a large one arriving).
    static constexpr int kReadsPerWakeUp = 16;
    // The longest a caller in call() reads without looking at its deadline.
    static constexpr std::chrono::microseconds kCallerReadSlice{250000};
    // How long the read queue leaves the connection to callers in call() after one read it:
    // calls back to back then change what the loop waits for only once, not twice a call.
    // It watches the connection again after a turn of this length in which no caller read.
    static constexpr std::chrono::microseconds kCallerPauseLinger{1000};
    // Seconds a connection has to prove the token before it is closed.
    static constexpr double kHelloTimeout = 5.0;
    // Connections that may wait for their "hello" at once; a further one closes the oldest.
    static constexpr int kMaxWaitingConnections = 8;
    // The most bytes a connection may send without a line feed before its "hello".
    static constexpr qsizetype kMaxHelloBytes = 65536;

    // A link in its initial state with its two queues made; nothing is opened yet.
    static std::shared_ptr<HostLink> create(QString token = makeToken(), double helloTimeout = kHelloTimeout);
    // The same with `readQueue` as its read queue, shared with its owner's own work (and
    // with other links): callbacks and completions then run where the owner handles them,
    // with no hand-over from one thread to another. The link keeps the queue alive; its
    // descriptors and handler on it are its own.
    static std::shared_ptr<HostLink> create(std::shared_ptr<HostLinkLoop> readQueue,
                                            QString token = makeToken(), double helloTimeout = kHelloTimeout);
    // Releasing the last owner shuts the link down like close(): pending requests fail
    // with notConnected, but onClosed is not called. (On a shared read queue that has
    // already been shut down, that happens on the releasing thread.)
    ~HostLink();

    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    // The shared secret of this link: 64 lowercase hexadecimal digits from create().
    const QString& token() const { return token_; }
    // The listening port; 0 until listen() succeeds.
    quint16 port() const { return port_.load(); }

    // Callbacks; each may be replaced at any time from any thread and runs on the read
    // queue. onRequest: a host request with a reply callback; without it the host gets
    // an "unknown method" error response. onNotification: a host notification.
    // onConnected: once, when the host has proved the token. onClosed: when an
    // authenticated link shuts down (at most once).
    void setOnRequest(RequestHandler handler);
    void setOnNotification(NotificationHandler handler);
    void setOnConnected(Handler handler);
    void setOnClosed(Handler handler);

    // Opens the listener on 127.0.0.1 with a port the system picks; afterwards port()
    // holds it. Returns the socket error when no listener could be made (nothing then
    // stays open). Calling it again while listening changes nothing; a closed link
    // cannot listen again.
    std::optional<HostLinkError> listen();

    // Sends a request with the next id (1, 2, ...). Returns at once; the completion is
    // called exactly once on the read queue: with the host's result or error, with
    // timeout after `timeoutSeconds`, or with notConnected when the link is not
    // authenticated, is closed, or shuts down while the request waits.
    void request(const QString& method, const QJsonObject& params, double timeoutSeconds,
                 Completion completion);

    // Sends a request like request() and waits on the calling thread for its outcome: the
    // host's result or error, timeout after `timeoutSeconds`, or notConnected (at once when
    // the link is not authenticated or is closed; when it shuts down meanwhile). While it
    // waits and no other thread reads, the calling thread reads the connection itself; every
    // other message it meets is handled on the read queue as if the queue had read it, in
    // arrival order, so the outcome may come back before the read queue has handled messages
    // that arrived ahead of it. A callback may call it too; the read queue's other work then
    // waits until it returns.
    Result call(const QString& method, const QJsonObject& params, double timeoutSeconds);

    // Sends a notification when the link is authenticated and open; otherwise drops it.
    void notify(const QString& method, const QJsonObject& params);

    // From any thread: stops reading what the host sends, or reads on, for an owner whose
    // handlers are behind. What the host writes meanwhile waits in the socket, so a host
    // that floods the link is held back instead of piling its messages up here. A caller in
    // call() still reads its answer, and what it meets on the way is handled as ever.
    void holdReading(bool hold);

    // Shuts the link down and returns when that is done: stops reading, closes the
    // sockets (after any write in progress has been cut off), fails every pending
    // request with notConnected and calls onClosed when the link was authenticated.
    // Once it has returned, no link callback runs any more and no earlier request's
    // completion is still to come; later requests fail at once with notConnected.
    // Harmless to call again; may be called from any thread, a link callback included.
    void close();

    // A fresh token: 32 secure random bytes as 64 lowercase hexadecimal digits.
    static QString makeToken();
    // Compares the UTF-8 bytes of both texts in time that depends only on their length.
    static bool sameToken(const QString& a, const QString& b);

private:
    using Clock = HostLinkLoop::Clock;

    // A connection that has not proved the token yet.
    struct Candidate {
        std::shared_ptr<HostLinkConnection> connection;
        QByteArray buffer;
        qsizetype scanned = 0; // bytes of buffer known to hold no line feed
        quint64 serial = 0;
    };
    // A request waiting for its answer: a completion to call on the read queue, or, for
    // call(), the caller's place for its outcome (set under stateMutex_).
    struct Waiting {
        Completion completion;
        Clock::time_point deadline;
        std::optional<Result>* answer = nullptr;
    };
    // How a turn of reading the connection ended.
    enum class ReadEnd { Drained, More, Answered, TimedOut, Ended };

    HostLink(std::shared_ptr<HostLinkLoop> readQueue, QString token, double helloTimeout);

    // Read queue only.
    void rewatch();
    void readable(int fd);
    void acceptConnections();
    void readCandidate(quint64 serial);
    void dropCandidate(quint64 serial);
    bool isHello(const QJsonObject& message) const;
    void promote(quint64 serial, qsizetype consumed);
    void readConnection();
    void drainInbox();
    // A host's request or notification to its handler.
    void dispatch(const QJsonObject& message);
    // The outcome of request `id` to its completion or its caller; nothing when none waits.
    void deliver(qint64 id, Result result);

    void expire(Clock::time_point deadline);
    void shutDown(bool notifyClosed);

    // The holder of the reader role (the read queue, ownId 0, or a thread in call() waiting
    // for request ownId): reads once (the queue) or until the answer, the deadline or the
    // end (a caller), and splits what came into lines.
    ReadEnd readSome(int fd, qint64 ownId, Clock::time_point deadline);
    // True when the answer to ownId was among the lines.
    bool splitLines(qint64 ownId);
    // With stateMutex_ held: takes the reader role, or hands it back (true when the end of
    // the connection was met first and the link must now shut down).
    bool takeReader(std::unique_lock<std::mutex>& lock, bool caller);
    bool releaseReader(std::unique_lock<std::mutex>& lock, bool caller, bool ended);
    // Read queue: watches the connection again once callers have left it for a turn.
    void watchAfterCallers();
    void queueWatchAfterCallers();
    // With stateMutex_ held: the loop leaves the connection alone while callers read it or
    // the link is held; repause() pauses or resumes it after either changed.
    bool loopPaused() const { return pausedForCallers_ || held_; }
    void repause(bool wasPaused);
    // Any thread: hands a response to its caller in call() (taking `result`); false when it
    // is not one's.
    bool answerCall(qint64 id, Result& result);

    // Any thread.
    void write(const QJsonObject& object);
    void writeRequest(std::shared_ptr<HostLinkConnection> connection, qint64 id, const QString& method,
                      const QJsonObject& params);
    void armTimer(Clock::time_point deadline);

    RequestHandler onRequest() const;
    NotificationHandler onNotification() const;
    Handler onConnected() const;
    Handler onClosed() const;

    // The queues come first so that they outlive everything that posts to them.
    const std::shared_ptr<HostLinkLoop> loop_;
    SerialQueue writeQueue_;

    const QString token_;
    const double helloTimeout_;
    std::atomic<quint16> port_{0};

    mutable std::mutex callbackMutex_;
    RequestHandler onRequest_;
    NotificationHandler onNotification_;
    Handler onConnected_;
    Handler onClosed_;

    // Shared with the threads that send: guarded by stateMutex_, written on the read queue
    // (except the request bookkeeping).
    mutable std::mutex stateMutex_;
    std::shared_ptr<HostLinkConnection> connection_; // the authenticated connection
    bool authenticated_ = false;
    bool closed_ = false;
    qint64 nextID_ = 1;
    // Entries come from a pool of their own, so a request costs no allocation of its own.
    std::pmr::unsynchronized_pool_resource pendingPool_;
    std::pmr::unordered_map<qint64, Waiting> pending_{&pendingPool_};
    std::multiset<Clock::time_point> armed_; // deadlines of the time-out timers queued
    // The reader role: only its holder reads the connection and touches buffer_. The read
    // queue holds it while it reads, never while it runs a callback, so a callback may call().
    bool reading_ = false;
    bool readingCaller_ = false;             // the holder is a thread in call()
    bool readEnded_ = false;                 // a caller met the connection's end: the read queue shuts down
    bool pausedForCallers_ = false;          // the loop leaves the connection to callers
    bool watchLookQueued_ = false;           // watchAfterCallers() is due on the read queue
    bool callerSinceLook_ = false;           // a caller took the role since its last look
    bool lookOnRelease_ = false;             // the caller reading queues that look when done
    bool held_ = false;                      // holdReading(): the read queue reads nothing
    std::condition_variable callersChanged_; // an answer for call() came, or the role came free

    // Threads in call(), so a reader looks for their answers only while there are any.
    std::atomic<int> waitingCallers_{0};

    // Messages read and not yet handled, in arrival order; handled on the read queue only.
    // An answer comes as its id and outcome, a request or notification as its message.
    struct Inbound {
        QJsonObject message;
        std::optional<std::pair<qint64, Result>> answer;
    };
    std::mutex inboxMutex_;
    std::deque<Inbound> inbox_;
    // Set with the inbox's lock when a message goes in, cleared when the queue takes them:
    // the read queue looks at the inbox only when it may hold something.
    std::atomic<bool> inboxFilled_{false};
    // Read queue only: messages taken over from the inbox, or read by the queue itself, and
    // not handled yet.
    std::deque<Inbound> drained_;

    // Read queue only.
    int listenFD_ = -1;
    std::vector<Candidate> candidates_;
    quint64 nextCandidate_ = 1;

    // The reader role's holder only.
    QByteArray buffer_;
    qsizetype scanned_ = 0; // bytes of buffer_ already known to hold no line feed
};

} // namespace tevra
