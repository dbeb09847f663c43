#include "HostLink.h"

#include "HostLinkConnection.h"
#include "HostLinkPoller.h"
#include "JsonForm.h"
#include "SecureRandom.h"

#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <exception>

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
constexpr qsizetype kKeptBufferBytes = 4 * 1024 * 1024;

const QString kId = QStringLiteral("id");
const QString kMethod = QStringLiteral("method");
const QString kParams = QStringLiteral("params");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kMessage = QStringLiteral("message");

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

std::shared_ptr<HostLink> HostLink::create(QString token) {
    return std::shared_ptr<HostLink>(new HostLink(std::move(token)));
}

HostLink::HostLink(QString token)
    : queue_("app.tevra.desktop.host-link"), writeQueue_("app.tevra.desktop.host-link.write"),
      token_(std::move(token)) {}

HostLink::~HostLink() {
    queue_.sync([this] { shutDown(false); });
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
    queue_.sync([&] {
        if (closed_) {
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
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            const int error = errno;
            ::close(fd);
            failure = HostLinkError::socket(QStringLiteral("Could not listen on the loopback interface (") +
                                            errnoText(error) + u')');
            return;
        }
        SerialQueue* queue = &queue_;
        std::weak_ptr<HostLink> weak = weak_from_this();
        try {
            poller_ = std::make_unique<HostLinkPoller>(
                [queue, weak](bool listenReady, bool connectionReady, std::shared_ptr<void> done) {
                    queue->async([weak, listenReady, connectionReady, done = std::move(done)] {
                        if (auto self = weak.lock()) {
                            if (listenReady)
                                self->acceptConnection();
                            if (connectionReady)
                                self->readAvailable();
                        }
                    });
                });
        } catch (const std::exception&) {
            const int error = errno;
            ::close(fd);
            failure = HostLinkError::socket(QStringLiteral("Could not listen on the loopback interface (") +
                                            errnoText(error) + u')');
            return;
        }
        listenFD_ = fd;
        port_ = ntohs(address.sin_port);
        poller_->watch(listenFD_, -1);
    });
    return failure;
}

void HostLink::acceptConnection() {
    if (listenFD_ < 0)
        return;
    const int fd = ::accept4(listenFD_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    bool taken = false;
    {
        std::lock_guard lock(connectionMutex_);
        taken = connection_ != nullptr;
    }
    // One connection per link: a second one must not disturb the first.
    if (taken || closed_) {
        ::close(fd);
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(connectionMutex_);
        connection_ = std::make_shared<HostLinkConnection>(fd);
    }
    poller_->watch(listenFD_, fd);
}

void HostLink::readAvailable() {
    if (closed_)
        return;
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = connection_;
    }
    if (!connection)
        return;
    // A few reads per wake-up save hand-overs from the poller for large messages. None
    // may block the queue: each takes only what is there.
    for (int round = 0; round < kReadsPerWakeUp && !closed_; ++round) {
        const qsizetype held = buffer_.size();
        buffer_.resize(held + kReadChunkBytes);
        ssize_t got = 0;
        do {
            got = ::recv(connection->fd(), buffer_.data() + held, static_cast<size_t>(kReadChunkBytes),
                         MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            buffer_.resize(held);
            return;
        }
        if (got <= 0) {
            buffer_.resize(held);
            shutDown(true);
            return;
        }
        buffer_.resize(held + got);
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
    qsizetype start = 0;
    while (!closed_) {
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
    if (closed_)
        return;
    if (start == buffer_.size()) {
        // Keep a modest allocation for the next message; give back a huge one.
        if (buffer_.capacity() > kKeptBufferBytes)
            buffer_.clear();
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
    if (!authenticated_) {
        const QJsonValue params = message.value(kParams);
        if (methodValue.isString() && methodValue.toString() == QLatin1String("hello") && params.isObject()) {
            const QJsonValue token = params.toObject().value(QStringLiteral("token"));
            if (token.isString() && sameToken(token.toString(), token_)) {
                authenticated_ = true;
                if (auto handler = onConnected())
                    handler();
                return;
            }
        }
        // The first message must prove the token; the host gets no second try.
        shutDown(true);
        return;
    }
    if (!methodValue.isString()) {
        dispatchResponse(message);
        return;
    }
    const QString method = methodValue.toString();
    const QJsonValue paramsValue = message.value(kParams);
    const QJsonObject params = paramsValue.isObject() ? paramsValue.toObject() : QJsonObject();
    if (message.contains(kId)) {
        const QJsonValue id = message.value(kId);
        if (auto handler = onRequest()) {
            std::weak_ptr<HostLink> weak = weak_from_this();
            handler(method, params, [weak, id](std::optional<QJsonValue> value) {
                auto self = weak.lock();
                if (!self)
                    return;
                const QJsonValue result =
                    value && !value->isUndefined() ? *value : QJsonValue(QJsonValue::Null);
                self->write(QJsonObject{{kId, id}, {kResult, result}});
            });
        } else {
            write(QJsonObject{{kId, id},
                              {kError, QJsonObject{{kMessage, QStringLiteral("unknown method ") + method}}}});
        }
        return;
    }
    if (auto handler = onNotification())
        handler(method, params);
}

void HostLink::dispatchResponse(const QJsonObject& message) {
    const auto id = JsonForm::wholeNumber(message.value(kId));
    if (!id)
        return;
    const auto found = pending_.find(*id);
    if (found == pending_.end())
        return;
    Completion completion = std::move(found->second);
    pending_.erase(found);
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
    std::weak_ptr<HostLink> weak = weak_from_this();
    queue_.async([weak, method, params, timeoutSeconds, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self || !self->authenticated_ || self->closed_) {
            if (completion)
                completion(Result::failure(HostLinkError::notConnected()));
            return;
        }
        const qint64 id = self->nextID_++;
        self->pending_.emplace(id, completion ? std::move(completion) : Completion([](Result) {}));
        self->write(QJsonObject{{kId, id}, {kMethod, method}, {kParams, params}});
        // NaN and absurd time-outs must not overflow the queue's clock.
        const double delay = timeoutSeconds > 0 ? std::min(timeoutSeconds, kLongestTimeout) : 0;
        self->queue_.asyncAfter(delay, [weak, id] {
            auto link = weak.lock();
            if (!link)
                return;
            const auto found = link->pending_.find(id);
            if (found == link->pending_.end())
                return; // answered already
            Completion expired = std::move(found->second);
            link->pending_.erase(found);
            expired(Result::failure(HostLinkError::timeout()));
        });
    });
}

void HostLink::notify(const QString& method, const QJsonObject& params) {
    std::weak_ptr<HostLink> weak = weak_from_this();
    queue_.async([weak, method, params] {
        auto self = weak.lock();
        if (!self || !self->authenticated_ || self->closed_)
            return;
        self->write(QJsonObject{{kMethod, method}, {kParams, params}});
    });
}

void HostLink::write(const QJsonObject& object) {
    if (!JsonForm::isEncodable(object))
        return;
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = connection_;
    }
    if (!connection)
        return;
    // The write holds the connection itself, never its descriptor number.
    writeQueue_.async(
        [connection = std::move(connection), bytes = std::move(bytes)] { connection->writeAll(bytes); });
}

void HostLink::close() {
    queue_.sync([this] { shutDown(true); });
}

void HostLink::shutDown(bool notifyClosed) {
    if (closed_)
        return;
    closed_ = true;
    // Nothing may poll a descriptor once it is closed and its number can be reused.
    if (poller_) {
        poller_->stop();
        poller_.reset();
    }
    std::shared_ptr<HostLinkConnection> connection;
    {
        std::lock_guard lock(connectionMutex_);
        connection = std::move(connection_);
        connection_.reset();
    }
    if (connection)
        connection->close();
    if (listenFD_ >= 0) {
        ::close(listenFD_);
        listenFD_ = -1;
    }
    buffer_.clear();
    scanned_ = 0;
    auto waiting = std::move(pending_);
    pending_.clear();
    for (auto& [id, completion] : waiting)
        completion(Result::failure(HostLinkError::notConnected()));
    if (authenticated_) {
        authenticated_ = false;
        if (notifyClosed) {
            if (auto handler = onClosed())
                handler();
        }
    }
}

} // namespace tevra
