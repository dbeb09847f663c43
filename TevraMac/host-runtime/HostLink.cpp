#include "HostLink.h"

#include "CompactJson.h"
#include "HostLinkConnection.h"
#include "JsonForm.h"
#include "SecureRandom.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tevra {

namespace {

QString errnoText(int error) {
    return QString::number(error);
}

constexpr double kLongestTimeout = 1e9; // seconds; about 31 years
// A read buffer grown past this by one huge message is given back afterwards.
constexpr qsizetype kKeptBufferBytes = 4 * 1024 * 1024;

const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kParams = QStringLiteral("params");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kMessage = QStringLiteral("message");

HostLinkLoop::Clock::time_point deadlineAfter(double seconds) {
    // NaN and absurd time-outs must not overflow the clock.
    const double delay = seconds > 0 ? std::min(seconds, kLongestTimeout) : 0;
    return HostLinkLoop::Clock::now() +
           std::chrono::duration_cast<HostLinkLoop::Clock::duration>(std::chrono::duration<double>(delay));
}

// Reads what the socket holds into `buffer`, at most `chunk` bytes, waiting for it or not
// (a wait ends after the socket's receive time-out); 0 at the end of the connection or on an
// error, -1 when nothing is there now.
ssize_t readInto(int fd, QByteArray& buffer, qsizetype chunk, bool wait) {
    const qsizetype held = buffer.size();
    buffer.resize(held + chunk);
    ssize_t got = 0;
    do {
        got = ::recv(fd, buffer.data() + held, static_cast<size_t>(chunk), wait ? 0 : MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        buffer.resize(held);
        return -1;
    }
    if (got <= 0) {
        buffer.resize(held);
        return 0;
    }
    buffer.resize(held + got);
    return got;
}

HostLink::Result resultOf(const QJsonObject& message) {
    const QJsonValue error = message.value(kError);
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value(kMessage);
        return HostLink::Result::failure(HostLinkError::remote(
            text.isString() ? text.toString() : QStringLiteral("The host could not answer.")));
    }
    return HostLink::Result::success(message.value(kResult));
}

} // namespace

HostLink::Result HostLink::Result::success(std::optional<QJsonValue> v) {
    if (v && (v->isNull() || v->isUndefined()))
        v.reset();
    return Result{std::move(v), std::nullopt};
}

CallResult HostLink::Result::toCallResult() const {
    if (error)
        return CallResult::failure(error->toAppError());
    return CallResult::success(value);
}

void HostLink::Reply::operator()(std::optional<QJsonValue> value) const {
    if (auto link = link_.lock()) {
        const QJsonValue result = value && !value->isUndefined() ? *value : QJsonValue(QJsonValue::Null);
        link->write(QJsonObject{{kId, id_}, {kResult, result}});
    }
}

void HostLink::Reply::fail(const QString& message) const {
    if (auto link = link_.lock())
        link->write(QJsonObject{{kId, id_}, {kError, QJsonObject{{kMessage, message}}}});
}

std::shared_ptr<HostLink> HostLink::create(QString token, double helloTimeout) {
    return create(nullptr, std::move(token), helloTimeout);
}

std::shared_ptr<HostLink> HostLink::create(std::shared_ptr<HostLinkLoop> readQueue, QString token,
                                           double helloTimeout) {
    return std::shared_ptr<HostLink>(new HostLink(std::move(readQueue), std::move(token), helloTimeout));
}

HostLink::HostLink(std::shared_ptr<HostLinkLoop> readQueue, QString token, double helloTimeout)
    : loop_(readQueue ? std::move(readQueue) : std::make_shared<HostLinkLoop>("app.tevra.desktop.host-link")),
      writeQueue_("app.tevra.desktop.host-link.write"), token_(std::move(token)),
      helloTimeout_(helloTimeout) {}

HostLink::~HostLink() {
    // A shared queue shut down before the link: no task of it holds the link any more (each
    // holds it strongly while it runs), so the shut-down is done here.
    if (!loop_->sync([this] { shutDown(false); }))
        shutDown(false);
    loop_->forget(this);
}

void HostLink::setOnRequest(RequestHandler handler) {
    std::lock_guard lock(callbackMutex_);
    onRequest_ = std::move(handler);
}

void HostLink::setOnNotification(NotificationHandler handler) {
    std::lock_guard lock(callbackMutex_);
    onNotification_ = std::move(handler);
}

void HostLink::setOnConnected(Handler handler) {
    std::lock_guard lock(callbackMutex_);
    onConnected_ = std::move(handler);
}

void HostLink::setOnClosed(Handler handler) {
    std::lock_guard lock(callbackMutex_);
    onClosed_ = std::move(handler);
}

HostLink::RequestHandler HostLink::onRequest() const {
    std::lock_guard lock(callbackMutex_);
    return onRequest_;
}

HostLink::NotificationHandler HostLink::onNotification() const {
    std::lock_guard lock(callbackMutex_);
    return onNotification_;
}

HostLink::Handler HostLink::onConnected() const {
    std::lock_guard lock(callbackMutex_);
    return onConnected_;
}

HostLink::Handler HostLink::onClosed() const {
    std::lock_guard lock(callbackMutex_);
    return onClosed_;
}

QString HostLink::makeToken() {
    return SecureRandom::hex(32);
}

bool HostLink::sameToken(const QString& a, const QString& b) {
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= static_cast<unsigned char>(x[i] ^ y[i]);
    return difference == 0;
}

std::optional<HostLinkError> HostLink::listen() {
    std::optional<HostLinkError> failure;
    loop_->sync([&] {
        bool closed = false;
        {
            std::lock_guard lock(stateMutex_);
            closed = closed_;
        }
        if (closed) {
            failure = HostLinkError::socket(QStringLiteral("The host link is closed."));
            return;
        }
        if (listenFD_ >= 0)
            return;
        // Close-on-exec: the host process must not inherit the listener.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            failure = HostLinkError::socket(QStringLiteral("socket() failed (") + errnoText(errno) + u')');
            return;
        }
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = 0;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Room for the connections that may wait for their "hello" together.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, kMaxWaitingConnections) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const int error = errno;
            ::close(fd);
            failure = HostLinkError::socket(QStringLiteral("Could not listen on the loopback interface (") +
                                            errnoText(error) + u')');
            return;
        }
        listenFD_ = fd;
        port_ = ntohs(address.sin_port);
        loop_->setReady(this, [weak = weak_from_this()](int ready) {
            if (auto self = weak.lock())
                self->readable(ready);
        });
        rewatch();
    });
    return failure;
}

void HostLink::rewatch() {
    std::vector<int> fds;
    int edge = -1;
    {
        std::lock_guard lock(stateMutex_);
        if (connection_) {
            edge = connection_->fd();
            fds.push_back(edge);
        }
    }
    for (const Candidate& candidate : candidates_)
        fds.push_back(candidate.connection->fd());
    // The listener last: what arrived on open connections is read before more are taken.
    if (listenFD_ >= 0)
        fds.push_back(listenFD_);
    // The connection is read until a read comes back short (readConnection), so the loop
    // needs to hear of it only when more arrives.
    loop_->watch(this, std::move(fds), edge);
}

void HostLink::readable(int fd) {
    bool fromConnection = false;
    {
        std::lock_guard lock(stateMutex_);
        if (closed_)
            return;
        fromConnection = connection_ && fd == connection_->fd();
    }
    if (fromConnection) {
        readConnection();
        return;
    }
    if (fd == listenFD_) {
        acceptConnections();
        return;
    }
    for (const Candidate& candidate : candidates_) {
        if (candidate.connection->fd() == fd) {
            readCandidate(candidate.serial);
            return;
        }
    }
}

void HostLink::acceptConnections() {
    for (int i = 0; i < kMaxWaitingConnections && listenFD_ >= 0; ++i) {
        const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            break; // nothing more waiting, or a failed accept: ignored
        bool authenticated = false;
        {
            std::lock_guard lock(stateMutex_);
            authenticated = authenticated_ || closed_;
        }
        // Once the host has proved the token, no other connection may disturb it.
        if (authenticated) {
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A crowd of silent connections must not keep the host out: the newest one wins.
        if (static_cast<int>(candidates_.size()) >= kMaxWaitingConnections) {
            candidates_.front().connection->close();
            candidates_.erase(candidates_.begin());
        }
        const quint64 serial = nextCandidate_++;
        candidates_.push_back(Candidate{std::make_shared<HostLinkConnection>(fd), {}, 0, serial});
        loop_->asyncAt(deadlineAfter(helloTimeout_), [weak = weak_from_this(), serial] {
            if (auto self = weak.lock())
                self->dropCandidate(serial);
        });
    }
    rewatch();
}

void HostLink::dropCandidate(quint64 serial) {
    const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                    [serial](const Candidate& c) { return c.serial == serial; });
    if (found == candidates_.end())
        return;
    found->connection->close();
    candidates_.erase(found);
    rewatch();
}

bool HostLink::isHello(const QJsonObject& message) const {
    const QJsonValue method = message.value(kMethod);
    const QJsonValue params = message.value(kParams);
    if (!method.isString() || method.toString() != QLatin1String("hello") || !params.isObject())
        return false;
    const QJsonValue token = params.toObject().value(QStringLiteral("token"));
    return token.isString() && sameToken(token.toString(), token_);
}

void HostLink::readCandidate(quint64 serial) {
    const auto find = [&] {
        return std::find_if(candidates_.begin(), candidates_.end(),
                            [serial](const Candidate& c) { return c.serial == serial; });
    };
    for (int round = 0; round < kReadsPerWakeUp; ++round) {
        auto candidate = find();
        if (candidate == candidates_.end())
            return;
        const ssize_t got = readInto(candidate->connection->fd(), candidate->buffer, kReadChunkBytes, false);
        if (got < 0)
            return; // drained for now
        if (got == 0) {
            dropCandidate(serial);
            return;
        }
        QByteArray& buffer = candidate->buffer;
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = buffer.indexOf('\n', std::max(start, candidate->scanned));
            if (end < 0)
                break;
            const qsizetype length = end - start;
            const qsizetype lineStart = start;
            start = end + 1;
            candidate->scanned = start;
            if (length == 0)
                continue;
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray::fromRawData(buffer.constData() + lineStart, length));
            // Lines that are not JSON objects are ignored before the "hello" too.
            if (!document.isObject())
                continue;
            // The first message must prove the token; this connection gets no second try.
            if (isHello(document.object()))
                promote(serial, start);
            else
                dropCandidate(serial);
            return;
        }
        buffer.remove(0, start);
        candidate->scanned -= start;
        if (buffer.size() > kMaxHelloBytes) {
            dropCandidate(serial);
            return;
        }
    }
}

void HostLink::promote(quint64 serial, qsizetype consumed) {
    const auto found = std::find_if(candidates_.begin(), candidates_.end(),
                                    [serial](const Candidate& c) { return c.serial == serial; });
    Candidate winner = std::move(*found);
    candidates_.erase(found);
    for (Candidate& other : candidates_)
        other.connection->close();
    candidates_.clear();
    // A caller that waits for its answer reads in slices, so it notices its deadline.
    const timeval slice{0, static_cast<suseconds_t>(kCallerReadSlice.count())};
    ::setsockopt(winner.connection->fd(), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    // What came after the "hello" in the same reads is the start of the traffic. It is in
    // place before anyone can take the reader role.
    buffer_ = winner.buffer.mid(consumed);
    scanned_ = 0;
    {
        std::lock_guard lock(stateMutex_);
        connection_ = winner.connection;
        authenticated_ = true;
        repause(false); // a held link stays paused across the watch below
    }
    rewatch();
    if (auto handler = onConnected())
        handler();
    readConnection();
}

bool HostLink::takeReader(std::unique_lock<std::mutex>&, bool caller) {
    if (reading_ || closed_ || readEnded_ || !connection_ || (held_ && !caller))
        return false;
    reading_ = true;
    readingCaller_ = caller;
    // The loop must not wake for what the caller reads. It stays paused for a while after
    // the caller is done, so that the next call needs no change of the loop's interest.
    if (caller) {
        callerSinceLook_ = true;
        const bool was = loopPaused();
        pausedForCallers_ = true;
        repause(was);
        if (!watchLookQueued_ && !lookOnRelease_)
            queueWatchAfterCallers();
    }
    return true;
}

void HostLink::queueWatchAfterCallers() {
    watchLookQueued_ = true;
    loop_->asyncAt(Clock::now() + kCallerPauseLinger, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->watchAfterCallers();
    });
}

void HostLink::watchAfterCallers() {
    std::unique_lock lock(stateMutex_);
    watchLookQueued_ = false;
    if (!pausedForCallers_ || closed_ || readEnded_ || !connection_)
        return;
    if (readingCaller_) {
        lookOnRelease_ = true; // a long wait in call() costs no look a turn
        return;
    }
    if (callerSinceLook_) {
        callerSinceLook_ = false;
        queueWatchAfterCallers();
        return;
    }
    pausedForCallers_ = false;
    // What came meanwhile (the host's end too) is reported at once.
    repause(true);
}

void HostLink::repause(bool wasPaused) {
    if (!connection_ || wasPaused == loopPaused())
        return;
    if (wasPaused)
        loop_->resume(connection_->fd());
    else
        loop_->pause(connection_->fd());
}

void HostLink::holdReading(bool hold) {
    if (!loop_->isCurrent()) {
        loop_->async([weak = weak_from_this(), hold] {
            if (auto self = weak.lock())
                self->holdReading(hold);
        });
        return;
    }
    {
        std::lock_guard lock(stateMutex_);
        if (held_ == hold)
            return;
        const bool was = loopPaused();
        held_ = hold;
        if (closed_ || !connection_)
            return; // a connection proved later starts out held (promote)
        repause(was);
    }
    // Lines read before the hold may wait in the buffer with nothing left in the socket to
    // report them. Queued, so a callback that lets go of the hold is not read into.
    if (!hold) {
        loop_->async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->readConnection();
        });
    }
}

bool HostLink::releaseReader(std::unique_lock<std::mutex>&, bool caller, bool ended) {
    reading_ = false;
    readingCaller_ = false;
    bool endNow = false;
    if (ended && !closed_ && !readEnded_) {
        readEnded_ = true;
        endNow = true;
    }
    if (caller && lookOnRelease_) {
        lookOnRelease_ = false;
        queueWatchAfterCallers();
    }
    callersChanged_.notify_all();
    return endNow;
}

void HostLink::readConnection() {
    // A few reads per wake-up for large messages. None may block the queue: each takes only
    // what is there. The role is handed back before any callback runs. A read that brought
    // whole messages is the last of the turn: what their handlers queued runs before more is
    // read, so an owner that holds the link back (holdReading) is heard within one read.
    for (int round = 0; round < kReadsPerWakeUp; ++round) {
        int fd = -1;
        {
            std::unique_lock lock(stateMutex_);
            if (!takeReader(lock, false))
                return; // closed, or a caller reads and hands on what it meets
            fd = connection_->fd();
        }
        const ReadEnd end = readSome(fd, 0, Clock::time_point::min());
        bool ended = false;
        {
            std::unique_lock lock(stateMutex_);
            ended = releaseReader(lock, false, end == ReadEnd::Ended);
        }
        const bool lines = !drained_.empty() || inboxFilled_.load(std::memory_order_acquire);
        drainInbox();
        if (ended) {
            shutDown(true);
            return;
        }
        if (end != ReadEnd::More)
            return; // drained for now
        if (lines)
            break;
    }
    // More is waiting, and the loop hears of the connection only when more arrives: the
    // rest is read after the queue's other work.
    loop_->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->readConnection();
    });
}

HostLink::ReadEnd HostLink::readSome(int fd, qint64 ownId, Clock::time_point deadline) {
    const bool caller = ownId != 0;
    // What a reader before left holds no whole line, except the start of the traffic.
    if (scanned_ < buffer_.size() && splitLines(ownId) && caller)
        return ReadEnd::Answered;
    for (;;) {
        ssize_t got = -1;
        if (!caller) {
            got = readInto(fd, buffer_, kReadChunkBytes, false);
            if (got < 0)
                return ReadEnd::Drained;
        } else {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return ReadEnd::TimedOut;
            if (left > kCallerReadSlice) {
                got = readInto(fd, buffer_, kReadChunkBytes, true); // ends after a slice at most
            } else {
                pollfd one{fd, POLLIN, 0};
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
                if (::poll(&one, 1, static_cast<int>(ms)) > 0)
                    got = readInto(fd, buffer_, kReadChunkBytes, false);
            }
            if (got < 0)
                continue;
        }
        if (got == 0 || buffer_.size() > kMaxBufferedBytes)
            return ReadEnd::Ended;
        const bool answered = splitLines(ownId);
        if (!caller)
            return got == kReadChunkBytes ? ReadEnd::More : ReadEnd::Drained;
        if (answered)
            return ReadEnd::Answered;
    }
}

bool HostLink::splitLines(qint64 ownId) {
    bool answered = false;
    bool queued = false;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n', std::max(start, scanned_));
        if (end < 0) {
            scanned_ = buffer_.size();
            break;
        }
        const qsizetype length = end - start;
        const qsizetype lineStart = start;
        start = end + 1;
        scanned_ = start;
        if (length == 0)
            continue;
        Inbound next;
        // An answer in the host's usual form is taken without building the whole message.
        if (auto quick = CompactJson::readAnswer(QByteArrayView(buffer_.constData() + lineStart, length))) {
            next.answer.emplace(quick->id, Result::success(std::move(quick->value)));
        } else {
            const QJsonDocument document =
                QJsonDocument::fromJson(QByteArray::fromRawData(buffer_.constData() + lineStart, length));
            if (!document.isObject())
                continue;
            next.message = document.object();
            if (!next.message.value(kMethod).isString()) {
                const auto id = JsonForm::wholeNumber(next.message.value(kId));
                if (!id)
                    continue; // an answer to no request
                next.answer.emplace(*id, resultOf(next.message));
                next.message = QJsonObject();
            }
        }
        // An answer for a caller in call() goes straight to it, never behind a callback.
        if (next.answer && answerCall(next.answer->first, next.answer->second)) {
            answered = answered || next.answer->first == ownId;
            continue;
        }
        // The read queue reading with nothing a caller read still waiting in the inbox
        // (a caller hands the role back only after its messages are in): the message goes
        // straight on behind what the queue holds, in arrival order all the same.
        if (ownId == 0 && !inboxFilled_.load(std::memory_order_acquire)) {
            drained_.push_back(std::move(next));
            continue;
        }
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(std::move(next));
        inboxFilled_.store(true, std::memory_order_release);
        queued = true;
    }
    if (start == buffer_.size()) {
        // The allocation is kept for the next message; a huge one is given back.
        if (buffer_.capacity() > kKeptBufferBytes)
            buffer_ = QByteArray();
        else
            buffer_.resize(0);
        scanned_ = 0;
    } else if (start > 0) {
        buffer_.remove(0, start);
        scanned_ -= start;
    }
    // A caller hands what it met to the read queue at once, not only when it stops reading.
    if (queued && ownId != 0) {
        loop_->async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->drainInbox();
        });
    }
    return answered;
}

void HostLink::drainInbox() {
    for (;;) {
        // What was read is taken over in one go; a drain nested in a callback goes on with
        // the same messages, so they are handled in arrival order all the same.
        if (drained_.empty()) {
            // A caller that fills the inbox posts a drain after it, so an empty inbox seen
            // here misses nothing.
            if (!inboxFilled_.load(std::memory_order_acquire))
                return;
            std::lock_guard lock(inboxMutex_);
            inboxFilled_.store(false, std::memory_order_relaxed);
            if (inbox_.empty())
                return;
            drained_.swap(inbox_);
        }
        Inbound next = std::move(drained_.front());
        drained_.pop_front();
        if (next.answer) {
            // Once the link is closed no request waits any more: the answer goes nowhere.
            deliver(next.answer->first, std::move(next.answer->second));
            continue;
        }
        {
            std::lock_guard lock(stateMutex_);
            if (closed_)
                return; // a callback shut the link down; the rest is dropped
        }
        dispatch(next.message);
    }
}

void HostLink::dispatch(const QJsonObject& message) {
    const QString method = message.value(kMethod).toString();
    const QJsonValue paramsValue = message.value(kParams);
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();
    if (message.contains(kId)) {
        const Reply reply(weak_from_this(), message.value(kId));
        if (auto handler = onRequest())
            handler(method, params, reply);
        else
            reply.fail(QStringLiteral("unknown method ") + method);
        return;
    }
    if (auto handler = onNotification())
        handler(method, params);
}

bool HostLink::answerCall(qint64 id, Result& result) {
    // A caller counts itself in before its request leaves, so its answer finds it.
    if (waitingCallers_.load() == 0)
        return false;
    std::lock_guard lock(stateMutex_);
    const auto found = pending_.find(id);
    if (found == pending_.end() || !found->second.answer)
        return false;
    *found->second.answer = std::move(result);
    pending_.erase(found);
    callersChanged_.notify_all();
    return true;
}

void HostLink::deliver(qint64 id, Result result) {
    Completion completion;
    {
        std::lock_guard lock(stateMutex_);
        const auto found = pending_.find(id);
        if (found == pending_.end())
            return;
        if (found->second.answer) {
            *found->second.answer = std::move(result);
            pending_.erase(found);
            callersChanged_.notify_all();
            return;
        }
        completion = std::move(found->second.completion);
        pending_.erase(found);
    }
    completion(std::move(result));
}

void HostLink::request(const QString& method, const QJsonObject& params, double timeoutSeconds,
                       Completion completion) {
    if (!completion)
        completion = [](Result) {};
    const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
    std::shared_ptr<HostLinkConnection> connection;
    qint64 id = 0;
    bool arm = false;
    {
        // The bookkeeping is done here, so the request leaves at once from this thread.
        std::unique_lock lock(stateMutex_);
        if (!authenticated_ || closed_) {
            lock.unlock();
            // Still called on the read queue, and before a close() that comes after.
            loop_->async([completion = std::move(completion)] {
                completion(Result::failure(HostLinkError::notConnected()));
            });
            return;
        }
        id = nextID_++;
        connection = connection_;
        pending_.emplace(id, Waiting{std::move(completion), deadline});
        // One timer serves every request due at or after the earliest one queued.
        arm = armed_.empty() || deadline < *armed_.begin();
        if (arm)
            armed_.insert(deadline);
    }
    writeRequest(std::move(connection), id, method, params);
    if (arm)
        armTimer(deadline);
}

HostLink::Result HostLink::call(const QString& method, const QJsonObject& params, double timeoutSeconds) {
    const auto self = shared_from_this(); // the link outlives the wait
    const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
    std::optional<Result> answer;
    std::shared_ptr<HostLinkConnection> connection;
    qint64 id = 0;
    std::unique_lock lock(stateMutex_);
    if (!authenticated_ || closed_)
        return Result::failure(HostLinkError::notConnected());
    id = nextID_++;
    connection = connection_;
    // No timer: the caller keeps its own deadline.
    pending_.emplace(id, Waiting{nullptr, deadline, &answer});
    ++waitingCallers_;
    struct Uncount {
        std::atomic<int>& callers;
        ~Uncount() { --callers; }
    } uncount{waitingCallers_};
    // The role is taken before the request leaves, so a quick answer cannot wake the loop.
    bool reading = takeReader(lock, true);
    lock.unlock();
    writeRequest(std::move(connection), id, method, params);
    // The end of the connection met by a caller is handled where the read queue would.
    const auto endOnQueue = [this] {
        if (loop_->isCurrent()) {
            drainInbox();
            shutDown(true);
            return;
        }
        loop_->async([weak = weak_from_this()] {
            if (auto link = weak.lock()) {
                link->drainInbox();
                link->shutDown(true);
            }
        });
    };
    lock.lock();
    for (;;) {
        if (!reading) {
            if (answer)
                break;
            if (Clock::now() >= deadline) {
                pending_.erase(id);
                answer = Result::failure(HostLinkError::timeout());
                break;
            }
            reading = takeReader(lock, true);
        }
        if (reading) {
            // The connection stays while the role is held: a shut-down waits for it.
            const int fd = connection_->fd();
            lock.unlock();
            const ReadEnd end = readSome(fd, id, deadline);
            lock.lock();
            reading = false;
            if (releaseReader(lock, true, end == ReadEnd::Ended)) {
                lock.unlock();
                endOnQueue();
                lock.lock();
            }
            continue;
        }
        if (readEnded_ && !closed_ && loop_->isCurrent()) {
            // The shut-down queued for the read queue cannot run while it waits here.
            lock.unlock();
            endOnQueue();
            lock.lock();
            continue;
        }
        callersChanged_.wait_until(lock, deadline);
    }
    return std::move(*answer);
}

void HostLink::armTimer(Clock::time_point deadline) {
    loop_->asyncAt(deadline, [weak = weak_from_this(), deadline] {
        if (auto self = weak.lock())
            self->expire(deadline);
    });
}

void HostLink::expire(Clock::time_point deadline) {
    std::vector<std::pair<qint64, Completion>> expired;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(stateMutex_);
        if (const auto own = armed_.find(deadline); own != armed_.end())
            armed_.erase(own);
        const auto now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.answer) {
                ++it; // a caller in call() keeps its own deadline
            } else if (it->second.deadline <= now) {
                expired.emplace_back(it->first, std::move(it->second.completion));
                it = pending_.erase(it);
            } else {
                if (!next || it->second.deadline < *next)
                    next = it->second.deadline;
                ++it;
            }
        }
        if (next && (armed_.empty() || *next < *armed_.begin()))
            armed_.insert(*next);
        else
            next.reset();
    }
    std::sort(expired.begin(), expired.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, completion] : expired)
        completion(Result::failure(HostLinkError::timeout()));
    if (next)
        armTimer(*next);
}

void HostLink::notify(const QString& method, const QJsonObject& params) {
    write(QJsonObject{{kMethod, method}, {kParams, params}});
}

namespace {

// Writes one message, built into a buffer kept per writing thread: a large message needs no
// fresh memory. One that grew huge is given back after use. Nothing is sent when `build`
// says the message cannot be written.
template <typename Build>
void sendLine(std::shared_ptr<HostLinkConnection> connection, SerialQueue& writeQueue, const Build& build) {
    thread_local QByteArray line;
    line.resize(0);
    if (build(line)) {
        // In the same buffer (the writer leaves room for it), so the line leaves in one send.
        line.append('\n');
        // The write holds the connection itself, never its descriptor number.
        if (connection->send(line))
            writeQueue.async([connection = std::move(connection)] { connection->drain(); });
    }
    if (line.capacity() > kKeptBufferBytes)
        line = QByteArray();
}

} // namespace

void HostLink::write(const QJsonObject& object) {
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(stateMutex_);
        if (!authenticated_ || closed_)
            return;
        connection = connection_;
    }
    if (!connection || !JsonForm::isEncodable(object))
        return;
    sendLine(std::move(connection), writeQueue_, [&](QByteArray& line) {
        CompactJson::append(line, object);
        return true;
    });
}

void HostLink::writeRequest(std::shared_ptr<HostLinkConnection> connection, qint64 id, const QString& method,
                            const QJsonObject& params) {
    if (!connection)
        return;
    // Params that JSON cannot carry leave nothing to send.
    sendLine(std::move(connection), writeQueue_,
             [&](QByteArray& line) { return CompactJson::appendRequest(line, id, method, params); });
}

void HostLink::close() {
    // As in the destructor: a shared queue already shut down runs none of the link's work.
    if (!loop_->sync([this] { shutDown(true); }))
        shutDown(true);
}

void HostLink::shutDown(bool notifyClosed) {
    std::shared_ptr<HostLinkConnection> connection;
    std::unordered_map<qint64, Waiting> waiting;
    bool wasAuthenticated = false;
    {
        std::unique_lock lock(stateMutex_);
        if (closed_)
            return;
        closed_ = true;
        // A caller reading the connection is cut off and hands the role back before the
        // descriptor closes; no one takes it again.
        if (reading_ && readingCaller_ && connection_) {
            ::shutdown(connection_->fd(), SHUT_RDWR);
            callersChanged_.wait(lock, [this] { return !reading_; });
        }
        connection = std::move(connection_);
        connection_.reset();
        for (auto& [id, entry] : pending_) {
            if (entry.answer)
                *entry.answer = Result::failure(HostLinkError::notConnected());
            else
                waiting.emplace(id, std::move(entry));
        }
        pending_.clear();
        callersChanged_.notify_all();
        wasAuthenticated = authenticated_;
        authenticated_ = false;
    }
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.clear();
        inboxFilled_.store(false, std::memory_order_relaxed);
    }
    drained_.clear();
    // Nothing polls a descriptor once it is closed: the loop waits only between tasks.
    loop_->watch(this, {});
    if (connection)
        connection->close();
    for (Candidate& candidate : candidates_)
        candidate.connection->close();
    candidates_.clear();
    if (listenFD_ >= 0) {
        ::close(listenFD_);
        listenFD_ = -1;
    }
    buffer_ = QByteArray();
    scanned_ = 0;
    // In the order they were sent, so their failures read in that order too.
    std::vector<std::pair<qint64, Completion>> failed;
    failed.reserve(waiting.size());
    for (auto& [id, entry] : waiting)
        failed.emplace_back(id, std::move(entry.completion));
    std::sort(failed.begin(), failed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [id, completion] : failed)
        completion(Result::failure(HostLinkError::notConnected()));
    if (wasAuthenticated && notifyClosed) {
        if (auto handler = onClosed())
            handler();
    }
}

} // namespace tevra
