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
#include <sys/socket.h>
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

// Reads what the socket holds into `buffer`, at most `chunk` bytes; 0 at the end of the
// connection or on an error, -1 when nothing is there now.
ssize_t readInto(int fd, QByteArray& buffer, qsizetype chunk) {
    const qsizetype held = buffer.size();
    buffer.resize(held + chunk);
    ssize_t got = 0;
    do {
        got = ::recv(fd, buffer.data() + held, static_cast<size_t>(chunk), MSG_DONTWAIT);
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
    return std::shared_ptr<HostLink>(new HostLink(std::move(token), helloTimeout));
}

HostLink::HostLink(QString token, double helloTimeout)
    : loop_("app.tevra.desktop.host-link"), writeQueue_("app.tevra.desktop.host-link.write"),
      token_(std::move(token)), helloTimeout_(helloTimeout) {}

HostLink::~HostLink() {
    loop_.sync([this] { shutDown(false); });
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
    loop_.sync([&] {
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
        loop_.setReady([weak = weak_from_this()](int ready) {
            if (auto self = weak.lock())
                self->readable(ready);
        });
        rewatch();
    });
    return failure;
}

void HostLink::rewatch() {
    std::vector<int> fds;
    {
        std::lock_guard lock(stateMutex_);
        if (connection_)
            fds.push_back(connection_->fd());
    }
    for (const Candidate& candidate : candidates_)
        fds.push_back(candidate.connection->fd());
    // The listener last: what arrived on open connections is read before more are taken.
    if (listenFD_ >= 0)
        fds.push_back(listenFD_);
    loop_.watch(std::move(fds));
}

void HostLink::readable(int fd) {
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(stateMutex_);
        if (closed_)
            return;
        connection = connection_;
    }
    if (connection && fd == connection->fd()) {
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
        loop_.asyncAt(deadlineAfter(helloTimeout_), [weak = weak_from_this(), serial] {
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
        const ssize_t got = readInto(candidate->connection->fd(), candidate->buffer, kReadChunkBytes);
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
    {
        std::lock_guard lock(stateMutex_);
        connection_ = winner.connection;
        authenticated_ = true;
    }
    // What came after the "hello" in the same reads is the start of the traffic.
    buffer_ = winner.buffer.mid(consumed);
    scanned_ = 0;
    rewatch();
    if (auto handler = onConnected())
        handler();
    takeLines();
}

void HostLink::readConnection() {
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(stateMutex_);
        connection = connection_;
    }
    // A few reads per wake-up for large messages. None may block the queue: each takes only
    // what is there.
    for (int round = 0; round < kReadsPerWakeUp; ++round) {
        {
            std::lock_guard lock(stateMutex_);
            if (closed_)
                return;
        }
        const ssize_t got = readInto(connection->fd(), buffer_, kReadChunkBytes);
        if (got < 0)
            return;
        if (got == 0) {
            shutDown(true);
            return;
        }
        if (buffer_.size() > kMaxBufferedBytes) {
            shutDown(true);
            return;
        }
        takeLines();
        if (got < kReadChunkBytes)
            return; // drained for now
    }
}

void HostLink::takeLines() {
    const auto closed = [this] {
        std::lock_guard lock(stateMutex_);
        return closed_;
    };
    qsizetype start = 0;
    while (!closed()) {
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
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(buffer_.constData() + lineStart, length));
        if (!document.isObject())
            continue;
        dispatch(document.object());
    }
    // A callback may have shut the link down, which empties the buffer.
    if (closed())
        return;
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
}

void HostLink::dispatch(const QJsonObject& message) {
    const QJsonValue methodValue = message.value(kMethod);
    if (!methodValue.isString()) {
        dispatchResponse(message);
        return;
    }
    const QString method = methodValue.toString();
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

void HostLink::dispatchResponse(const QJsonObject& message) {
    const auto id = JsonForm::wholeNumber(message.value(kId));
    if (!id)
        return;
    Completion completion;
    {
        std::lock_guard lock(stateMutex_);
        const auto found = pending_.find(*id);
        if (found == pending_.end())
            return;
        completion = std::move(found->second.completion);
        pending_.erase(found);
    }
    const QJsonValue error = message.value(kError);
    if (error.isObject()) {
        const QJsonValue text = error.toObject().value(kMessage);
        completion(Result::failure(HostLinkError::remote(
            text.isString() ? text.toString() : QStringLiteral("The host could not answer."))));
        return;
    }
    completion(Result::success(message.value(kResult)));
}

void HostLink::request(const QString& method, const QJsonObject& params, double timeoutSeconds,
                       Completion completion) {
    if (!completion)
        completion = [](Result) {};
    const Clock::time_point deadline = deadlineAfter(timeoutSeconds);
    qint64 id = 0;
    bool arm = false;
    {
        // The bookkeeping is done here, so the request leaves at once from this thread.
        std::unique_lock lock(stateMutex_);
        if (!authenticated_ || closed_) {
            lock.unlock();
            // Still called on the read queue, and before a close() that comes after.
            loop_.async([completion = std::move(completion)] {
                completion(Result::failure(HostLinkError::notConnected()));
            });
            return;
        }
        id = nextID_++;
        pending_.emplace(id, Waiting{std::move(completion), deadline});
        // One timer serves every request due at or after the earliest one queued.
        arm = armed_.empty() || deadline < *armed_.begin();
        if (arm)
            armed_.insert(deadline);
    }
    write(QJsonObject{{kId, id}, {kMethod, method}, {kParams, params}});
    if (arm)
        armTimer(deadline);
}

void HostLink::armTimer(Clock::time_point deadline) {
    loop_.asyncAt(deadline, [weak = weak_from_this(), deadline] {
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
            if (it->second.deadline <= now) {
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
    // One buffer per writing thread, kept between messages: a large message needs no fresh
    // memory. One that grew huge is given back after use.
    thread_local QByteArray line;
    line.resize(0);
    CompactJson::append(line, object);
    // The write holds the connection itself, never its descriptor number.
    if (connection->send(line))
        writeQueue_.async([connection = std::move(connection)] { connection->drain(); });
    if (line.capacity() > kKeptBufferBytes)
        line = QByteArray();
}

void HostLink::close() {
    loop_.sync([this] { shutDown(true); });
}

void HostLink::shutDown(bool notifyClosed) {
    std::shared_ptr<HostLinkConnection> connection;
    std::unordered_map<qint64, Waiting> waiting;
    bool wasAuthenticated = false;
    {
        std::lock_guard lock(stateMutex_);
        if (closed_)
            return;
        closed_ = true;
        connection = std::move(connection_);
        connection_.reset();
        waiting = std::move(pending_);
        pending_.clear();
        wasAuthenticated = authenticated_;
        authenticated_ = false;
    }
    // Nothing polls a descriptor once it is closed: the loop waits only between tasks.
    loop_.watch({});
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
