/*
 * Tests the host link over real loopback sockets: HostClient plays the host, proves the token in a
 * first "hello" line and then exchanges JSON messages, one to a line, with a HostLink. The fixture
 * opens a listening link before each of its tests and closes it afterwards, while Recorder and
 * Outcomes store what callbacks and completions deliver on other threads. Delivery is
 * asynchronous, so a test first waits for a counter and only then reads what was stored. Separate
 * tests compare CompactJson with Qt's own JSON writer and parser, and drive HostLinkConnection
 * directly over a socket pair.
 */
#include "HostLink.h"
#include "CompactJson.h"
#include "HostLinkConnection.h"

#include "SocketLines.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using tevra::HostLink;
using tevra::HostLinkError;
using tevra::test::waitUntil;

namespace {

// A plain blocking TCP client playing the host's part.
class HostClient {
public:
    explicit HostClient(quint16 port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The size has to be set before connect(), because TCP settles its window scaling in the
        // handshake. A small buffer makes the link's writes stall soon when this client does not
        // read.
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A refused connection is only recorded, not reported: several tests expect a refusal and
        // look at connected() themselves.
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor is also how tests let the host go away: resetting the owning pointer
    // gives the link its end of stream.
    ~HostClient() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns the descriptor, so a copy would close the same number twice, possibly after
    // it had been given to another socket.
    HostClient(const HostClient&) = delete;
    HostClient& operator=(const HostClient&) = delete;

    bool connected() const { return connected_; }

    bool send(const QByteArray& bytes) { return tevra::test::sendAll(fd_, bytes); }
    bool sendLine(const QJsonObject& object) { return send(tevra::test::jsonLine(object)); }
    // The message has no "id", so no answer comes back. A test learns that the token was accepted
    // from the link's onConnected callback.
    bool hello(const QString& token) {
        return sendLine(QJsonObject{{"method", "hello"}, {"params", QJsonObject{{"token", token}}}});
    }

    // The next line, or empty when none arrives in time or the link closed.
    QByteArray readLine(int timeoutMs = 3000) {
        // Looks for a whole line in what was already received before it waits for more, so one
        // read that brought "a\nb\n" serves two calls. The time limit holds for each wait, not for
        // the whole line: a line that trickles in can take longer than timeoutMs.
        for (;;) {
            const qsizetype end = pending_.indexOf('\n');
            if (end >= 0) {
                QByteArray line = pending_.left(end);
                pending_.remove(0, end + 1);
                return line;
            }
            if (!fill(timeoutMs))
                return {};
        }
    }
    // A time-out, a closed link and a line that is not a JSON object all come out as an empty
    // object. Host threads rely on this and stop their loop when the object is empty.
    QJsonObject readObject(int timeoutMs = 3000) {
        return QJsonDocument::fromJson(readLine(timeoutMs)).object();
    }

    // True when the other end closed the connection within the time.
    bool waitClosed(int timeoutMs = 3000) {
        // One deadline spans all reads here, unlike readLine(), so data that keeps coming cannot
        // stretch the wait.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (eof_)
                return true;
            // Unread data hides the end of the stream, so it is read into pending_ until the end
            // shows. The minimum of 1 ms covers a deadline that runs out between the loop's check
            // and this call.
            fill(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        }
        return eof_;
    }

private:
    // Adds one read's worth of bytes to pending_. False means that nothing was added, and only
    // eof_ tells an ended connection from a wait that ran out.
    bool fill(int timeoutMs) {
        if (eof_)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // A receive error counts as the end just like an orderly close: a peer that closes with
        // unread data can show up here as a connection reset.
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        pending_.append(chunk, n);
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    // Bytes received but not yet handed out: possibly several lines, or the beginning of one.
    QByteArray pending_;
};

// What the link's callbacks saw; they run on the link's queue.
struct Recorder {
    // Guards the two vectors. The counters are atomic so that a waiting test can poll them without
    // taking it.
    std::mutex mutex;
    std::atomic<int> connected{0};
    std::atomic<int> closed{0};
    std::vector<std::pair<QString, QJsonObject>> notifications;
    std::vector<std::pair<QString, QJsonObject>> requests;

    // The callbacks keep a bare pointer to this recorder, so it must live until the link has
    // stopped calling them.
    void attach(HostLink& link) {
        link.setOnConnected([this] { ++connected; });
        link.setOnClosed([this] { ++closed; });
        link.setOnNotification([this](const QString& method, const QJsonObject& params) {
            std::lock_guard lock(mutex);
            notifications.emplace_back(method, params);
        });
    }
    // Taking the mutex also makes the entries counted here visible to the test's thread, which
    // then reads them by index.
    size_t notificationCount() {
        std::lock_guard lock(mutex);
        return notifications.size();
    }
};

// Collects the outcomes of requests; each completion must run exactly once.
struct Outcomes {
    // Guards results. The vector is in order of completion, which need not be the order in which
    // the requests were made.
    std::mutex mutex;
    std::vector<HostLink::Result> results;
    std::atomic<int> calls{0};

    // The completion holds a bare pointer to this object. A test must therefore see each request
    // end, by an answer, a time-out or close(), before its Outcomes goes out of scope.
    HostLink::Completion completion() {
        return [this](HostLink::Result result) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(result));
            // Counted after the result is stored, so once waitFor(1) has returned true, at(0) has
            // something to read.
            ++calls;
        };
    }
    bool waitFor(int count, int timeoutMs = 3000) {
        return waitUntil([&] { return calls.load() >= count; }, timeoutMs);
    }
    // Returns a copy, because a later completion may grow the vector and move its elements. An
    // index past the end throws rather than reading beyond it.
    HostLink::Result at(size_t i) {
        std::lock_guard lock(mutex);
        return results.at(i);
    }
};

// Gives each test a listening link with the recorder attached. Nothing is connected yet, so a test
// can still choose how the host introduces itself.
class HostLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        link = HostLink::create();
        // The callbacks are in place before listen(), so no connection can be made that the
        // recorder would miss.
        recorder.attach(*link);
        // listen() returns an error only when it fails; an empty optional means success.
        ASSERT_FALSE(link->listen().has_value());
        ASSERT_NE(link->port(), 0);
    }
    // A task of the link's queue may still hold it; after close() no callback runs.
    void TearDown() override {
        // The pointer is null after a test that released the link itself.
        if (link)
            link->close();
    }

    // A connected host that has proved the token.
    std::unique_ptr<HostClient> authenticatedClient() {
        // Waits for the link's own report rather than just sending the "hello": a request made
        // before the link has accepted the token fails as not connected. The wait wants a count of
        // exactly one, so a test that connects again must first reset the counter.
        auto client = std::make_unique<HostClient>(link->port());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(client->hello(link->token()));
        EXPECT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
        return client;
    }

    // From now on the link's close is counted and notes how many notifications came before it.
    void noteNotificationsAtClose() {
        // This replaces the recorder's own onClosed, so it has to keep counting closes too. The
        // number is stored before the count goes up, so whoever sees the close also sees the
        // number that belongs to it.
        link->setOnClosed([this] {
            notificationsAtClose = static_cast<int>(recorder.notificationCount());
            ++recorder.closed;
        });
    }

    // Declared before the link so that it is destroyed after it, since the link's callbacks point
    // into it.
    Recorder recorder;
    std::shared_ptr<HostLink> link;
    // Stays at -1 until the close callback has run, which tells "no close yet" from "closed with
    // no notifications before it".
    std::atomic<int> notificationsAtClose{-1};
};

QString withLastCharacterChanged(QString token) {
    // The result keeps its length and its hex alphabet and differs in the last place only: "...a"
    // becomes "...0" and "...0" becomes "...1". A comparison that stops early would take the two
    // for equal.
    token[token.size() - 1] = token.back() == u'0' ? u'1' : u'0';
    return token;
}

TEST(HostLinkToken, TokensAreFreshLowercaseHex) {
    const QString a = HostLink::makeToken();
    const QString b = HostLink::makeToken();
    // The pattern is anchored with \A and \z because a plain $ would also accept a line feed after
    // the last digit.
    EXPECT_TRUE(QRegularExpression("\\A[0-9a-f]{64}\\z").match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression("\\A[0-9a-f]{64}\\z").match(HostLink::create()->token()).hasMatch());
}

TEST(HostLinkToken, SameTokenComparesEveryByte) {
    const QString token = HostLink::makeToken();
    // The pairs differ in the last character, in the first, or by one character of length in
    // either direction. Two empty strings are equal. The last pair looks the same on screen but is
    // spelled with one and with two code points, so it must differ: no Unicode normalisation takes
    // place.
    struct Case {
        QString a, b;
        bool same;
    } cases[] = {
        {token, token, true},
        {token, withLastCharacterChanged(token), false},
        {"x" + token.mid(1), token, false},
        {token, token.left(63), false},
        {token, token + "0", false},
        {"", "", true},
        {"é", "e\u0301", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostLink::sameToken(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
}

TEST(CompactJsonTest, WritesWhatQJsonDocumentWrites) {
    // The link writes its messages itself; a host must read exactly what Qt would send.
    QString awkward;
    // Covers the control characters, NUL included, as well as the quote and the backslash, which
    // each need escaping in JSON.
    for (char16_t u = 0; u < 0x80; ++u)
        awkward.append(QChar(u));
    // Adds characters of two, three and four UTF-8 bytes. The four-byte one takes two units in a
    // QString, so the writer has to join a surrogate pair.
    awkward += QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf");
    awkward += QChar(0xD800); // lone halves
    awkward += u'x';
    awkward += QChar(0xDC00);
    awkward += QChar(0xD83D); // a half at the very end
    // The numbers include a negative zero, the smallest positive double and an integer beyond
    // 2^53, where doubles no longer hold every whole number. Infinity belongs here too: append()
    // must write what Qt writes for it, whereas appendRequest() below refuses it.
    const QJsonValue values[] = {
        QJsonValue(true),
        QJsonValue(false),
        QJsonValue(QJsonValue::Null),
        QJsonValue(0),
        QJsonValue(-7),
        QJsonValue(qint64(1) << 60),
        QJsonValue(3.0),
        QJsonValue(1.5),
        QJsonValue(-0.0),
        QJsonValue(0.1),
        QJsonValue(1e300),
        QJsonValue(1.5e-7),
        QJsonValue(12345678901234567890.0),
        QJsonValue(5e-324),
        QJsonValue(std::numeric_limits<double>::infinity()),
        QJsonValue(QString()),
        QJsonValue(awkward),
        QJsonValue(QString(10000, u'\u00e9') + QString(10000, u'"')), // several blocks
        QJsonValue(QJsonArray{}),
        QJsonValue(QJsonObject{}),
        QJsonValue(QJsonArray{1, "two", QJsonArray{QJsonObject{{"k", QJsonValue::Null}}}}),
        QJsonValue(QJsonObject{{"z", 1}, {"a", QJsonObject{{"", 2}}}, {awkward, awkward}}),
        // Members are read in place: literals and strings of every length around the runs
        // taken eight and sixteen units at a time.
        QJsonValue(QJsonArray{true, false, QJsonValue::Null, "1234567", "12345678", "123456789abcdef\"",
                              "123456789abcdefg", "123456789abcdefg12345678\u00e9", awkward.mid(30, 12)}),
        QJsonValue(QJsonObject{{"t", true}, {"f", false}, {"n", QJsonValue::Null}, {"s", "abcdefgh\\"}}),
    };
    for (const QJsonValue& value : values) {
        // QJsonDocument takes only an array or an object at the top, so each value is wrapped in
        // an array. The brackets are added by hand on the other side, which also shows that
        // append() adds to what the buffer holds.
        const QByteArray expected = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        QByteArray written = "[";
        tevra::CompactJson::append(written, value);
        written += "]";
        EXPECT_EQ(written, expected);
    }
    // QJsonObject keeps its keys sorted, so Qt writes "id", "method", "params" in this order.
    // appendRequest() is compared with the same bytes below and must use that order as well.
    const QJsonObject message{{"id", 1}, {"method", "m"}, {"params", QJsonObject{{"s", awkward}}}};
    QByteArray written;
    tevra::CompactJson::append(written, message);
    EXPECT_EQ(written, QJsonDocument(message).toJson(QJsonDocument::Compact));

    // A request is appended to what the buffer holds; one whose params JSON cannot carry
    // leaves the buffer as it was.
    QByteArray request = "kept";
    EXPECT_TRUE(tevra::CompactJson::appendRequest(request, 1, u"m", message.value("params").toObject()));
    EXPECT_EQ(request, "kept" + QJsonDocument(message).toJson(QJsonDocument::Compact));
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        QByteArray refused = "kept";
        // "a" sorts before "n", so a writer that works straight into the buffer has already put
        // out a long string when it meets the bad number deep inside. Having "kept" alone left
        // proves that those bytes were taken back.
        const QJsonObject params{{"a", awkward}, {"n", QJsonArray{1, QJsonObject{{"x", bad}}}}};
        EXPECT_FALSE(tevra::CompactJson::appendRequest(refused, 2, u"m", params));
        EXPECT_EQ(refused, "kept");
    }
}

// What the whole parse makes of a line the quick reader takes: a response with exactly
// those two members.
void expectSameAsWholeParse(const QByteArray& line) {
    // An empty result means that the quick reader leaves the line to the full parser, which is
    // always allowed. Only lines it takes can be wrong, so only those are compared.
    const auto quick = tevra::CompactJson::readAnswer(line);
    if (!quick)
        return;
    const QJsonDocument whole = QJsonDocument::fromJson(line);
    // A failed ASSERT leaves this helper only, so the loops that call it go on with the next line.
    ASSERT_TRUE(whole.isObject()) << "taken, but not JSON: " << line.left(200).toStdString();
    const QJsonObject object = whole.object();
    EXPECT_EQ(object.keys(), QStringList({"id", "result"})) << line.left(200).toStdString();
    // toInteger() gives its default of -1 for a value that is not a whole number, so an "id" sent
    // as a string or as 1.5 cannot pass for the number read. With a repeated "id" the full parse
    // settles on one value, and the quick reader must agree with it.
    EXPECT_EQ(object.value("id").toInteger(-1), quick->id) << line.left(200).toStdString();
    EXPECT_EQ(object.value("id").toDouble(), double(quick->id)) << line.left(200).toStdString();
    EXPECT_EQ(object.value("result"), quick->value) << line.left(200).toStdString();
}

TEST(CompactJsonTest, ReadsAnswersAsTheWholeParseDoes) {
    // The usual form is read quickly...
    const auto plain = tevra::CompactJson::readAnswer(R"({"id":12,"result":{"a":[1,"}]\"",{}],"b":null}})");
    // The string in this answer holds closing brackets and an escaped quote. A reader that counted
    // brackets without regard to strings would end the value too early.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, 12);
    EXPECT_EQ(plain->value,
              QJsonValue(QJsonObject{{"a", QJsonArray{1, "}]\"", QJsonObject{}}}, {"b", QJsonValue()}}));
    const auto list = tevra::CompactJson::readAnswer(R"({"id":0,"result":[]})");
    ASSERT_TRUE(list);
    // Zero is a valid id and must not be mistaken for "no id".
    EXPECT_EQ(list->id, 0);
    EXPECT_EQ(list->value, QJsonValue(QJsonArray{}));
    // Fifteen digits are still below 2^53, so this id has the same value as an integer and as a
    // double.
    EXPECT_TRUE(tevra::CompactJson::readAnswer(R"({"id":999999999999999,"result":{}})"));

    // ... and every line, taken or not, means what the whole parse says. Every mix of these
    // parts, well formed or not, including near misses of the usual form.
    const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    // The length is given explicitly so that the NUL after the braces stays part of the value;
    // without it the array would end before that byte.
    const QByteArray withNul("{}\0", 3);
    const QList<QByteArray> heads = {R"({"id":)", R"({ "id":)", R"({"id" :)",
                                     R"({"ID":)", R"(["id":)",  R"( {"id":)"};
    // Leading zeros, signs, fractions, exponents, blanks and a missing number stand next to plain
    // digits. The two long ones have fifteen and sixteen digits.
    const QList<QByteArray> ids = {
        "1",     "0", "01", "00",   "-1", "1.0", "1e2", "123456789012345", "1234567890123456",
        "\"1\"", "",  " 1", "null", "9x", "1 "};
    const QList<QByteArray> middles = {R"(,"result":)", R"(,"result" :)", R"(,"error":)",  R"(,"method":)",
                                       R"(,"resul":)",  R"("result":)",   R"(,"result":,)"};
    // Besides ordinary values there are strings that hide brackets behind escapes, brackets that
    // do not match, trailing commas, invalid UTF-8, a raw control character, repeated keys and
    // bare scalars. Such a value can look finished to a reader that checks only its first and last
    // bytes.
    const QList<QByteArray> values = {"{}",
                                      "[]",
                                      R"({"a":1})",
                                      R"([1,2,{"b":[]}])",
                                      R"({"s":"}"})",
                                      R"({"s":"\"}"})",
                                      R"({"s":"\\"})",
                                      R"({"s":"\\\"}"})",
                                      R"({"a":})",
                                      R"({"a":1,})",
                                      "[1,]",
                                      "{",
                                      "[",
                                      "[1}",
                                      R"({"a":1]})",
                                      "{}}",
                                      "[]]",
                                      R"({"a":"\u00e9\ud83d\ude00"})",
                                      "{\"a\":\"\xc3\xa9\"}",
                                      "{\"a\":\"\xff\"}",
                                      "{\"a\":\"\x01\"}",
                                      R"({"a":1,"a":2})",
                                      R"({"a":tru})",
                                      R"({"a":1e400})",
                                      R"({"a":-0})",
                                      R"([NaN])",
                                      nested(300),
                                      nested(511),
                                      nested(512),
                                      nested(1023),
                                      nested(1024),
                                      nested(1025),
                                      withNul,
                                      R"({"a":1},"b":{})",
                                      "{} ",
                                      "{}\t",
                                      "[]\r",
                                      "1",
                                      "\"x\"",
                                      "null",
                                      "true"};
    const QList<QByteArray> tails = {"}",  "",   " }", "} ", "}}", R"(,"id":2})", R"(,"method":"m"})",
                                     "}x", "\n}"};
    // The mix comes to 6 * 15 * 7 * 41 * 9 = 232470 lines. Each is compared only where the quick
    // reader takes it.
    for (const QByteArray& head : heads)
        for (const QByteArray& id : ids)
            for (const QByteArray& middle : middles)
                for (const QByteArray& value : values)
                    for (const QByteArray& tail : tails)
                        expectSameAsWholeParse(head + id + middle + value + tail);
    // Cut anywhere, a line of the usual form is either read whole or not at all.
    const QByteArray full = R"({"id":7,"result":{"k":["v","}",{"w":"\\"}]}})";
    // Starts with the empty line and ends with the full one, which is the only length that may
    // give an answer.
    for (qsizetype n = 0; n <= full.size(); ++n) {
        expectSameAsWholeParse(full.left(n));
        EXPECT_EQ(tevra::CompactJson::readAnswer(full.left(n)).has_value(), n == full.size()) << n;
    }
}

TEST(HostLinkErrorTest, DescriptionsCodesAndEquality) {
    // The code is what toAppError() passes on together with the type name. These numbers pin it
    // for each kind, so reordering the kinds shows up here.
    struct Case {
        HostLinkError error;
        int code;
        QString description;
    } cases[] = {
        {HostLinkError::socket("socket() failed (24)"), 0, "socket() failed (24)"},
        {HostLinkError::remote("no such chat"), 1, "no such chat"},
        {HostLinkError::notConnected(), 2,
         "Tevra is not running. Restart its services in Settings → Advanced and try again."},
        {HostLinkError::timeout(), 3, "The request timed out. Check the connection and try again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        const tevra::AppError app = c.error.toAppError();
        EXPECT_TRUE(app.is("HostLinkError", c.code)) << c.code;
        EXPECT_EQ(app.description, c.description);
    }
    // Equality takes in both the kind and the message: the same text under another kind is a
    // different error.
    EXPECT_EQ(HostLinkError::remote("a"), HostLinkError::remote("a"));
    EXPECT_NE(HostLinkError::remote("a"), HostLinkError::remote("b"));
    EXPECT_NE(HostLinkError::remote("a"), HostLinkError::socket("a"));
    EXPECT_EQ(HostLinkError::timeout(), HostLinkError::timeout());
    EXPECT_EQ(HostLinkError::remote("x").toAppError().detail, "x");
}

TEST_F(HostLinkTest, ListensOnLoopbackOnlyOnceAndNeverAfterClose) {
    const quint16 port = link->port();
    // Listening again while already listening succeeds and keeps the port, so a second call does
    // no harm to a port that has been passed on.
    EXPECT_FALSE(link->listen().has_value());
    EXPECT_EQ(link->port(), port);
    link->close();
    const auto error = link->listen();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), HostLinkError::Kind::Socket);
    HostClient late(port);
    // Either outcome counts as refused: connect() fails, or the connection is made and then closed
    // from the other end.
    EXPECT_FALSE(late.connected() && !late.waitClosed());
}

TEST_F(HostLinkTest, ValidHelloConnectsOnce) {
    auto client = authenticatedClient();
    // A further "hello" is an ordinary notification and does not connect again.
    client->hello(link->token());
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }));
    EXPECT_EQ(recorder.connected.load(), 1);
    // No more messages are sent, so the vector no longer changes and can be read without the
    // mutex.
    EXPECT_EQ(recorder.notifications[0].first, "hello");
}

TEST_F(HostLinkTest, FirstMessageThatIsNotAValidHelloClosesOnlyThatConnection) {
    const QString token = link->token();
    // Each entry misses a valid "hello" in one respect: the token's last character, the case of
    // the method, the type of "params" or of the token, missing params, another method, a response
    // instead of a call, or the token outside "params".
    const QList<QJsonObject> firsts = {
        {{"method", "hello"}, {"params", QJsonObject{{"token", withLastCharacterChanged(token)}}}},
        {{"method", "Hello"}, {"params", QJsonObject{{"token", token}}}},
        {{"method", "hello"}, {"params", QJsonArray{token}}},
        {{"method", "hello"}, {"params", QJsonObject{{"token", 5}}}},
        {{"method", "hello"}},
        {{"method", "host/ready"}, {"params", QJsonObject{}}},
        {{"id", 1}, {"result", token}},
        {{"token", token}},
    };
    for (const QJsonObject& first : firsts) {
        SCOPED_TRACE(QJsonDocument(first).toJson(QJsonDocument::Compact).toStdString());
        HostClient client(link->port());
        ASSERT_TRUE(client.connected());
        // Sent as a complete line, so it is the content that makes the link close the connection
        // and not a time-out or a length limit.
        client.sendLine(first);
        EXPECT_TRUE(client.waitClosed());
        // The connection gets no second try on the same socket.
        EXPECT_EQ(recorder.connected.load(), 0);
    }
    EXPECT_EQ(recorder.closed.load(), 0); // never authenticated
    Outcomes outcomes;
    // With no host accepted the request has no one to go to. It must fail as not connected rather
    // than sit out its 5 seconds.
    link->request("x", {}, 5, outcomes.completion());
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).error, HostLinkError::notConnected());
    // The link goes on listening: whoever could block the host by talking nonsense first
    // cannot keep it out.
    authenticatedClient();
}

TEST(HostLinkHello, SilentConnectionsNeitherKeepTheHostOutNorStay) {
    // The second argument limits how long a connection may wait without a valid "hello", here to
    // 0.3 seconds.
    auto link = HostLink::create(HostLink::makeToken(), 0.3);
    Recorder recorder;
    recorder.attach(*link);
    ASSERT_FALSE(link->listen().has_value());
    // A local program that found the port connects first and sends nothing.
    HostClient silent(link->port());
    ASSERT_TRUE(silent.connected());
    // Connects while the silent one is still waiting, so the link has to serve several unproven
    // connections at once.
    HostClient host(link->port());
    ASSERT_TRUE(host.connected());
    ASSERT_TRUE(host.hello(link->token()));
    ASSERT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    // Once the host is in, every other connection goes, and later ones are refused.
    EXPECT_TRUE(silent.waitClosed());
    HostClient late(link->port());
    EXPECT_TRUE(!late.connected() || late.waitClosed());
    // Refusing the late connection must leave the accepted one working, and this message shows
    // that it does.
    host.sendLine({{"method", "still/here"}});
    EXPECT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }));

    // Alone, a silent connection is closed after the time-out and the link keeps listening.
    auto fresh = HostLink::create(HostLink::makeToken(), 0.3);
    Recorder seen;
    seen.attach(*fresh);
    ASSERT_FALSE(fresh->listen().has_value());
    HostClient quiet(fresh->port());
    ASSERT_TRUE(quiet.connected());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(quiet.waitClosed(3000));
    // The lower limit is less than the 300 ms set, because the link may have started its clock
    // before this test started its own.
    EXPECT_GE(clock.elapsed(), 250);
    HostClient next(fresh->port());
    ASSERT_TRUE(next.hello(fresh->token()));
    EXPECT_TRUE(waitUntil([&] { return seen.connected.load() == 1; }));
    fresh->close();
    link->close();
}

TEST(HostLinkHello, ACrowdOfWaitingConnectionsMakesRoomForTheNewest) {
    auto link = HostLink::create();
    Recorder recorder;
    recorder.attach(*link);
    ASSERT_FALSE(link->listen().has_value());
    std::vector<std::unique_ptr<HostClient>> crowd;
    // Three more than the limit, so the first connections have to give way however the link counts
    // the newest one.
    for (int i = 0; i < HostLink::kMaxWaitingConnections + 3; ++i) {
        crowd.push_back(std::make_unique<HostClient>(link->port()));
        ASSERT_TRUE(crowd.back()->connected());
    }
    // The oldest are closed to make room; the newest still wait.
    EXPECT_TRUE(crowd.front()->waitClosed());
    // The host arrives when the waiting places are already full and must still get one.
    HostClient host(link->port());
    ASSERT_TRUE(host.connected());
    ASSERT_TRUE(host.hello(link->token()));
    EXPECT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    link->close();
}

TEST(HostLinkHello, LongLineBeforeHelloClosesTheConnection) {
    auto link = HostLink::create();
    Recorder recorder;
    recorder.attach(*link);
    ASSERT_FALSE(link->listen().has_value());
    HostClient chatty(link->port());
    ASSERT_TRUE(chatty.connected());
    // There is no line feed in it, so the link must give up on the length alone. The result of the
    // send is not checked, because the link may close while bytes are still going out.
    chatty.send(QByteArray(HostLink::kMaxHelloBytes + 1, 'x'));
    EXPECT_TRUE(chatty.waitClosed());
    HostClient host(link->port());
    ASSERT_TRUE(host.hello(link->token()));
    EXPECT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    link->close();
}

TEST_F(HostLinkTest, LinesThatAreNotObjectsBeforeHelloAreIgnored) {
    HostClient client(link->port());
    // Five lines: plain text, an array, an empty line, a string and an unfinished object. None
    // parses to an object, so none uses up the connection's one chance to say "hello"; an object
    // with other content would have closed it.
    client.send("this is not json\n[1,2]\n\n\"text\"\n{\"method\": \n");
    // The hello and what follows it in the same write both count.
    client.send(
        QJsonDocument(QJsonObject{{"method", "hello"}, {"params", QJsonObject{{"token", link->token()}}}})
            .toJson(QJsonDocument::Compact) +
        "\n{\"method\":\"right/after\"}\n");
    EXPECT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    // The second line arrived before the link had accepted the host, so it would be lost if the
    // rest of the buffer were dropped on acceptance.
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }));
    EXPECT_EQ(recorder.notifications[0].first, "right/after");
}

TEST_F(HostLinkTest, FramesLinesAcrossAndWithinReads) {
    auto client = authenticatedClient();
    // Two messages in one write with an empty line between them: the link has to split them and
    // pass over the empty one.
    client->send("{\"method\":\"a\",\"params\":{\"n\":1}}\n\n{\"method\":\"b\"}\n");
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == 2; }));
    EXPECT_EQ(recorder.notifications[0].first, "a");
    EXPECT_EQ(recorder.notifications[0].second, QJsonObject({{"n", 1}}));
    EXPECT_EQ(recorder.notifications[1].first, "b");
    EXPECT_EQ(recorder.notifications[1].second, QJsonObject()); // missing params read as {}

    const QByteArray split = "{\"method\":\"c\",\"params\":[1]}\n";
    // The line is 28 bytes long, so it goes out in four parts of 7, and only the last one, bytes
    // 21 to 27, holds the line feed.
    for (qsizetype i = 0; i < split.size(); i += 7) {
        client->send(split.mid(i, 7));
        // Gives the link time to read each part on its own; sent without a pause, the parts could
        // arrive joined.
        QThread::msleep(5);
        if (i + 7 < split.size()) {
            EXPECT_EQ(recorder.notificationCount(), 2u) << "dispatched before its line feed";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == 3; }));
    EXPECT_EQ(recorder.notifications[2].first, "c");
    EXPECT_EQ(recorder.notifications[2].second, QJsonObject()); // params not an object
    // Leaves time for a second delivery of the same line, which the count after it would show.
    QThread::msleep(50);
    EXPECT_EQ(recorder.notificationCount(), 3u);
}

TEST_F(HostLinkTest, RequestIdsCountFromOneAndCarryMethodAndParams) {
    auto client = authenticatedClient();
    Outcomes outcomes;
    // The "id" inside the params belongs to the command and has nothing to do with the message's
    // own "id", which the link assigns.
    link->request("commands/execute", {{"id", "tevra.desktop.chats"}, {"args", QJsonArray{1, "two"}}}, 5,
                  outcomes.completion());
    link->request("agents/status", {}, 5, outcomes.completion());
    const QJsonObject first = client->readObject();
    const QJsonObject second = client->readObject();
    EXPECT_EQ(first, QJsonObject({{"id", 1},
                                  {"method", "commands/execute"},
                                  {"params", QJsonObject{{"id", "tevra.desktop.chats"},
                                                         {"args", QJsonArray{1, "two"}}}}}));
    EXPECT_EQ(second.value("id"), QJsonValue(2));
    EXPECT_EQ(second.value("params"), QJsonValue(QJsonObject()));
    // Answered in the other order, each reaches its own request.
    client->sendLine({{"id", 2}, {"result", "second"}});
    client->sendLine({{"id", 1}, {"result", "first"}});
    ASSERT_TRUE(outcomes.waitFor(2));
    // Outcomes stores results as they complete, so the answer to the second request comes first
    // here.
    EXPECT_EQ(outcomes.at(0).value, QJsonValue("second"));
    EXPECT_EQ(outcomes.at(1).value, QJsonValue("first"));
    link->request("next", {}, 5, outcomes.completion());
    EXPECT_EQ(client->readObject().value("id"), QJsonValue(3));
    link->close(); // fails request 3 while `outcomes` still exists
}

// Responses after their "id" and the outcome each must give.
struct ResponseCase {
    // Appended directly after the number, so for id 4 the tail ,"result":null} gives the line
    // {"id":4,"result":null}.
    const char* tail;
    // When both this and the error are empty, the request succeeded without a value.
    std::optional<QJsonValue> value;
    std::optional<HostLinkError> error;
};

std::vector<ResponseCase> responseCases() {
    // An "error" object wins over a "result" next to it, and without a string as its message it
    // gets a fixed text. An "error" that is not an object is ignored. A null or missing "result"
    // gives neither a value nor an error, while 0 is a value like any other.
    return {
        {R"(,"error":{}})", std::nullopt, HostLinkError::remote("The host could not answer.")},
        {R"(,"error":{"message":5}})", std::nullopt, HostLinkError::remote("The host could not answer.")},
        {R"(,"error":{"message":"no such chat"},"result":1})", std::nullopt,
         HostLinkError::remote("no such chat")},
        {R"(,"result":null})", std::nullopt, std::nullopt},
        {R"(})", std::nullopt, std::nullopt},
        {R"(,"result":{"ok":true}})", QJsonValue(QJsonObject{{"ok", true}}), std::nullopt},
        {R"(,"result":0})", QJsonValue(0), std::nullopt},
        {R"(,"error":"bad","result":[1]})", QJsonValue(QJsonArray{1}), std::nullopt},
    };
}

TEST_F(HostLinkTest, ResponseFormsReachTheCompletion) {
    auto client = authenticatedClient();
    const std::vector<ResponseCase> cases = responseCases();
    // Counts along with the link, whose ids start at one for each new link. The fixture makes a
    // new link for each test, so the two stay equal.
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        Outcomes outcomes;
        link->request("m", {}, 5, outcomes.completion());
        ++id;
        ASSERT_EQ(client->readObject().value("id"), QJsonValue(id));
        client->send("{\"id\":" + QByteArray::number(id) + c.tail + "\n");
        ASSERT_TRUE(outcomes.waitFor(1));
        const HostLink::Result result = outcomes.at(0);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.value, c.value);
    }
}

TEST_F(HostLinkTest, MalformedAnswersOfTheUsualFormAreDropped) {
    auto client = authenticatedClient();
    Outcomes outcomes;
    link->request("m", {}, 5, outcomes.completion());
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(1));
    // The first five lines carry the right id but are not valid JSON, and each must leave the
    // request waiting. Only the sixth may complete it; had an earlier one done so, the value
    // checked below would be different.
    client->send(
        "{\"id\":1,\"result\":{\"a\":}}\n{\"id\":1,\"result\":{\"a\":1}}x\n{\"id\":1,\"result\":[1,]}\n"
        "{\"id\":1,\"result\":{\"a\":1}},\"id\":2}\n{\"id\":1,\"result\":[\"\xff\"]}\n"
        "{\"id\":1,\"result\":[1,{\"b\":\"]}\\\"\"}]}\n");
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).value, QJsonValue(QJsonArray{1, QJsonObject{{"b", "]}\""}}}));
    // A caller gets such an answer the same way.
    std::thread host([&] {
        if (client->readObject().value("id") == QJsonValue(2))
            client->send("{\"id\":2,\"result\":{\"a\":[}\n{\"id\":2,\"result\":{\"ok\":[true]}}\n");
    });
    const HostLink::Result answer = link->call("m", {}, 5);
    host.join();
    EXPECT_EQ(answer.value, QJsonValue(QJsonObject{{"ok", QJsonArray{true}}}));
    // The call used id 2, and none of its lines may reach the first request again.
    EXPECT_EQ(outcomes.calls.load(), 1);
}

TEST_F(HostLinkTest, ResponsesWithForeignIdsAreIgnoredAndTheRequestTimesOut) {
    auto client = authenticatedClient();
    Outcomes outcomes;
    link->request("m", {}, 0.3, outcomes.completion());
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(1));
    // The id must be the very number that was sent: "1" as a string does not match, 1.5 is not cut
    // down to 1, and 99 belongs to no request. A missing or null id matches nothing either.
    client->send("{\"id\":\"1\",\"result\":1}\n{\"id\":1.5,\"result\":1}\n{\"id\":99,\"result\":1}\n"
                 "{\"result\":1}\n{\"id\":null,\"result\":1}\n");
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).error, HostLinkError::timeout());
    // The late answer finds nothing waiting; the completion is not called again.
    client->sendLine({{"id", 1}, {"result", 1}});
    // This second round trip also serves as a barrier: its answer follows the late one on the same
    // connection, so by the time it arrives the late one has been dealt with.
    link->request("m", {}, 5, outcomes.completion());
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(2));
    client->sendLine({{"id", 2}, {"result", 2}});
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(outcomes.at(1).value, QJsonValue(2));
    EXPECT_EQ(outcomes.calls.load(), 2);
}

TEST_F(HostLinkTest, TimeoutsOutsideTheClockRange) {
    auto client = authenticatedClient();
    Outcomes endless, none;
    // Neither number can be turned into a point on the clock. Infinity means that no time-out
    // applies, and a NaN ends the request as timed out.
    link->request("endless", {}, std::numeric_limits<double>::infinity(), endless.completion());
    link->request("none", {}, std::numeric_limits<double>::quiet_NaN(), none.completion());
    ASSERT_TRUE(none.waitFor(1));
    EXPECT_EQ(none.at(0).error, HostLinkError::timeout());
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(1));
    // An infinite time-out turned into a wrong or overflowed deadline would probably end the
    // request within this pause.
    QThread::msleep(50);
    EXPECT_EQ(endless.calls.load(), 0);
    client->sendLine({{"id", 1}, {"result", "done"}});
    ASSERT_TRUE(endless.waitFor(1));
    EXPECT_EQ(endless.at(0).value, QJsonValue("done"));
}

TEST_F(HostLinkTest, HostRequestsAreAnsweredWithTheirOwnId) {
    auto client = authenticatedClient();
    // Without a request handler: an error response with the id as sent.
    client->sendLine({{"id", "a7"}, {"method", "clipboard/read"}, {"params", QJsonObject{}}});
    EXPECT_EQ(
        client->readObject(),
        QJsonObject({{"id", "a7"}, {"error", QJsonObject{{"message", "unknown method clipboard/read"}}}}));

    // Guards both vectors, which the handler fills on the link's queue while the test waits.
    std::mutex mutex;
    std::vector<HostLink::Reply> replies;
    std::vector<QString> methods;
    link->setOnRequest([&](const QString& method, const QJsonObject&, HostLink::Reply reply) {
        std::lock_guard lock(mutex);
        methods.push_back(method);
        replies.push_back(std::move(reply));
    });
    // Any JSON value may serve as the host's id and must come back unchanged, even an object. A
    // null id still makes the message a request, because the member is present.
    client->sendLine({{"id", QJsonObject{{"n", 1}}}, {"method", "one"}});
    client->sendLine({{"id", QJsonValue::Null}, {"method", "two"}});
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return replies.size() == 2;
    }));
    EXPECT_EQ(methods, (std::vector<QString>{"one", "two"}));
    // Replies may come from any thread, with a result or with an error.
    std::thread([&] { replies[0](QJsonValue(QJsonArray{"x"})); }).join();
    // An empty optional is still an answer: it goes out as "result": null, so the host does not
    // wait in vain.
    replies[1](std::nullopt);
    EXPECT_EQ(client->readObject(),
              QJsonObject({{"id", QJsonObject{{"n", 1}}}, {"result", QJsonArray{"x"}}}));
    EXPECT_EQ(client->readObject(), QJsonObject({{"id", QJsonValue::Null}, {"result", QJsonValue::Null}}));
    client->sendLine({{"id", 7}, {"method", "three"}});
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return replies.size() == 3;
    }));
    replies[2].fail("refused");
    EXPECT_EQ(client->readObject(), QJsonObject({{"id", 7}, {"error", QJsonObject{{"message", "refused"}}}}));
    // A message with both "id" and "method" goes to the request handler only and is not reported
    // as a notification as well.
    EXPECT_EQ(recorder.notificationCount(), 0u);
}

TEST_F(HostLinkTest, MessagesWithoutJsonFormAreDropped) {
    auto client = authenticatedClient();
    // JSON has no form for NaN or infinity. The whole message is dropped rather than sent with the
    // number replaced, including when the number is deep inside a list.
    link->notify("bad", {{"n", std::numeric_limits<double>::quiet_NaN()}});
    link->notify("nested", {{"list", QJsonArray{1, std::numeric_limits<double>::infinity()}}});
    Outcomes outcomes;
    // The request is not sent, yet it does not fail at once either: it ends through its ordinary
    // time-out of 0.3 seconds.
    link->request("bad", {{"n", std::numeric_limits<double>::infinity()}}, 0.3, outcomes.completion());
    link->notify("good", {{"n", 1.5}});
    // This is the first line the host gets, which proves that nothing of the three messages before
    // it went out.
    EXPECT_EQ(client->readObject(), QJsonObject({{"method", "good"}, {"params", QJsonObject{{"n", 1.5}}}}));
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).error, HostLinkError::timeout());
}

TEST_F(HostLinkTest, SecondConnectionIsClosedWithoutDisturbingTheFirst) {
    auto client = authenticatedClient();
    HostClient intruder(link->port());
    // The link may refuse the connection outright or accept and then close it. Knowing the right
    // token makes no difference while a host is already in.
    if (intruder.connected()) {
        intruder.hello(link->token());
        EXPECT_TRUE(intruder.waitClosed());
    }
    Outcomes outcomes;
    // Run after the second connection has gone, to show that the first still carries traffic in
    // both directions.
    link->request("still", {}, 5, outcomes.completion());
    ASSERT_EQ(client->readObject().value("method"), QJsonValue("still"));
    client->sendLine({{"id", 1}, {"result", "here"}});
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).value, QJsonValue("here"));
    EXPECT_EQ(recorder.connected.load(), 1);
    EXPECT_EQ(recorder.closed.load(), 0);
}

TEST_F(HostLinkTest, CloseFailsWaitingRequestsAndIsFinal) {
    auto client = authenticatedClient();
    Outcomes waiting;
    link->request("a", {}, 30, waiting.completion());
    link->request("b", {}, 30, waiting.completion());
    // Both lines are read first, so that both requests are known to be out and waiting when the
    // link closes.
    ASSERT_FALSE(client->readLine().isEmpty());
    ASSERT_FALSE(client->readLine().isEmpty());
    link->close();
    EXPECT_EQ(waiting.calls.load(), 2); // close() returns after the shut-down
    EXPECT_EQ(waiting.at(0).error, HostLinkError::notConnected());
    EXPECT_EQ(waiting.at(1).error, HostLinkError::notConnected());
    EXPECT_EQ(recorder.closed.load(), 1);
    EXPECT_TRUE(client->waitClosed());

    // Closing twice is allowed, and the second time must not report the close again.
    link->close();
    EXPECT_EQ(recorder.closed.load(), 1);
    Outcomes after;
    link->request("c", {}, 30, after.completion());
    // The request asks for 30 seconds but has to fail within one: a closed link answers at once
    // instead of waiting for its time-out.
    ASSERT_TRUE(after.waitFor(1, 1000));
    EXPECT_EQ(after.at(0).error, HostLinkError::notConnected());
    link->notify("dropped", {});
}

TEST_F(HostLinkTest, HostClosingItsEndShutsTheLink) {
    auto client = authenticatedClient();
    Outcomes waiting;
    link->request("a", {}, 30, waiting.completion());
    ASSERT_FALSE(client->readLine().isEmpty());
    client.reset();
    ASSERT_TRUE(waiting.waitFor(1));
    EXPECT_EQ(waiting.at(0).error, HostLinkError::notConnected());
    // The completion and the close callback are separate calls, so having seen the first does not
    // mean that the second has run.
    EXPECT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }));
    link->close();
    EXPECT_EQ(recorder.closed.load(), 1);
}

TEST_F(HostLinkTest, ReleasingTheLinkFailsWaitingRequestsWithoutOnClosed) {
    auto client = authenticatedClient();
    Outcomes waiting;
    link->request("a", {}, 30, waiting.completion());
    ASSERT_FALSE(client->readLine().isEmpty());
    // A weak pointer watches for the link's destruction without keeping it alive itself.
    std::weak_ptr<HostLink> weak = link;
    link.reset();
    // Its own sources, timers and queues do not keep it alive.
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    ASSERT_TRUE(waiting.waitFor(1));
    EXPECT_EQ(waiting.at(0).error, HostLinkError::notConnected());
    // Unlike close(), letting go of the last reference fails the waiting requests without
    // reporting a close.
    EXPECT_EQ(recorder.closed.load(), 0);
    EXPECT_TRUE(client->waitClosed());
}

// Sends a notification whose line (line feed included) is exactly `lineBytes` long.
QByteArray notificationLine(qsizetype lineBytes) {
    const QByteArray head = "{\"method\":\"big\",\"params\":{\"s\":\"";
    const QByteArray tail = "\"}}\n";
    // Head and tail take 31 and 4 bytes, so a line of 100 bytes carries 65 times 'x'. lineBytes
    // must not be less than 35, or the fill would have a negative length.
    return head + QByteArray(lineBytes - head.size() - tail.size(), 'x') + tail;
}

TEST_F(HostLinkTest, BufferCapAllowsExactlyTheLimit) {
    auto client = authenticatedClient();
    const QByteArray atLimit = notificationLine(HostLink::kMaxBufferedBytes);
    // 32 MiB, line feed included. The number is written out so that a change to the constant does
    // not go unnoticed.
    ASSERT_EQ(atLimit.size(), 33554432);
    ASSERT_TRUE(client->send(atLimit));
    // Far more time than usual, because the whole 32 MiB have to be carried and parsed before the
    // notification can arrive.
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }, 20000));
    // There is no 'x' in the head or the tail, so counting it gives the exact length of the text
    // sent.
    EXPECT_EQ(recorder.notifications[0].second.value("s").toString().size(), atLimit.count('x'));
    EXPECT_EQ(recorder.closed.load(), 0);
    // The buffer is empty again: a small message still gets through.
    client->sendLine({{"method", "small"}});
    EXPECT_TRUE(waitUntil([&] { return recorder.notificationCount() == 2; }));
}

TEST_F(HostLinkTest, BufferCapClosesOneBytePast) {
    auto client = authenticatedClient();
    // The result is not checked: the link cuts the connection once it is over the limit, which may
    // happen before the last bytes have gone out.
    client->send(notificationLine(HostLink::kMaxBufferedBytes + 1));
    EXPECT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }, 20000));
    // The line is complete and well formed, but the limit comes first and it is not delivered.
    EXPECT_EQ(recorder.notificationCount(), 0u);
}

TEST_F(HostLinkTest, LinesTheSocketTakesInPartsArriveWholeAndInOrder) {
    // A host slow to read: the first line fills the socket and the rest of it, and what is
    // sent after it, goes out from the write queue.
    HostClient client(link->port(), 4096);
    ASSERT_TRUE(client.hello(link->token()));
    ASSERT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    QString payload;
    // Rising numbers instead of one repeated character, so that a part lost, doubled or swapped
    // anywhere in the 8 MiB shows up in the comparison.
    for (int i = 0; payload.size() < (8 << 20); ++i)
        payload += QString::number(i) + u' ';
    link->notify("large", {{"data", payload}});
    Outcomes outcomes;
    link->request("after", {{"n", 1}}, 5, outcomes.completion());
    link->notify("last", {});
    // Time for the socket to fill and for the later messages to queue up behind the large one
    // before the client reads at all.
    QThread::msleep(50);
    const QJsonObject large = client.readObject(5000);
    EXPECT_EQ(large.value("method"), QJsonValue("large"));
    EXPECT_EQ(large.value("params").toObject().value("data").toString(), payload);
    const QJsonObject after = client.readObject();
    EXPECT_EQ(after.value("method"), QJsonValue("after"));
    EXPECT_EQ(after.value("params"), QJsonValue(QJsonObject{{"n", 1}}));
    EXPECT_EQ(client.readObject().value("method"), QJsonValue("last"));
    link->close(); // the request ends while its outcomes are still there
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(outcomes.at(0).error, HostLinkError::notConnected());
}

// A host that does not read: what waits to be written is capped, and past the cap the
// connection is cut both ways, so the link's reader meets the end. Below the cap, a host slow
// to read still gets everything in order, and small messages written into a buffer grown for
// a large one count (and hold) only their own bytes.
TEST(HostLinkConnectionTest, ABacklogPastItsCapCutsTheConnection) {
    // 1 MiB, the most that may wait to be written before the connection is cut.
    constexpr qsizetype kCap = 1 << 20;
    struct Case {
        const char* what;
        qsizetype lines;
        qsizetype lineBytes;
        qsizetype bufferBytes; // the capacity of the buffer each line is written into
        bool cut;
    };
    // The first case sends 512 KiB in all, half the cap, and the second 12.5 MiB. The third sends
    // 400000 bytes, also below the cap, but each line is written in a buffer of 64 KiB: counted by
    // capacity that would be 250 MiB and would cut the connection wrongly.
    const Case cases[] = {
        {"below the cap", 8, 64 * 1024, 0, false},
        {"past the cap", 200, 64 * 1024, 0, true},
        {"small lines in a large buffer", 4000, 100, 64 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<int, 2> pair{-1, -1};
        // The connection gets the first end, and the second plays the peer. Nothing reads from it
        // until all lines have been handed over, which is what builds the backlog.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
        auto connection = std::make_shared<tevra::HostLinkConnection>(pair[0], kCap);
        std::vector<std::thread> drains;
        QByteArray line;
        for (qsizetype i = 0; i < c.lines; ++i) {
            line = QByteArray::number(i).leftJustified(c.lineBytes - 1, 'x') + '\n';
            line.reserve(c.bufferBytes);
            // When send() returns true, the caller has to see to it that drain() runs. That
            // happens on another thread, because a peer that does not read could hold it up, and
            // this loop has to go on sending. The captured shared pointer keeps the connection
            // alive until the thread is done.
            if (connection->send(line))
                drains.emplace_back([connection] { connection->drain(); });
        }
        // The peer reads only now: what it gets is whole lines in order, then the end when cut.
        QByteArray got;
        char chunk[65536];
        pollfd p{pair[1], POLLIN, 0};
        // When a cut is expected the loop ends at the end of the stream. Otherwise there is no end
        // to wait for, and half a second of silence counts as everything received.
        while (::poll(&p, 1, c.cut ? 3000 : 500) > 0) {
            const ssize_t n = ::recv(pair[1], chunk, sizeof chunk, 0);
            if (n <= 0) {
                got += "<end>";
                break;
            }
            got.append(chunk, n);
        }
        EXPECT_EQ(got.endsWith("<end>"), c.cut);
        // Cutting at the last line feed removes the "<end>" mark and any line that the cut left
        // incomplete, so only whole lines are checked for their order.
        const QList<QByteArray> lines = got.left(got.lastIndexOf('\n')).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_TRUE(lines[i].startsWith(QByteArray::number(i) + 'x')) << i;
        // Some bytes go out into the socket's own buffers before the backlog builds, so more than
        // the cap may arrive. Four times the cap, 4 MiB, still lies well below the 12.5 MiB
        // offered.
        if (c.cut)
            EXPECT_LE(got.size(), 4 * kCap) << "far more went out than the cap lets wait";
        else
            EXPECT_EQ(lines.size(), c.lines);
        for (std::thread& t : drains)
            t.join();
        if (c.cut) {
            // After the cut nothing more is accepted, and false also tells the caller that there
            // is nothing to drain.
            QByteArray after = "after\n";
            EXPECT_FALSE(connection->send(after));
        }
        connection->close();
        ::close(pair[1]);
    }
}

TEST_F(HostLinkTest, NoWriteReachesADescriptorAfterClose) {
    // The host stops reading, so writes queue up behind one that blocks.
    HostClient client(link->port(), 4096);
    ASSERT_TRUE(client.hello(link->token()));
    ASSERT_TRUE(waitUntil([&] { return recorder.connected.load() == 1; }));
    std::atomic<int> replies{0};
    // Kept beyond the request so that it can be used after the link has closed.
    HostLink::Reply reply;
    link->setOnRequest([&](const QString&, const QJsonObject&, HostLink::Reply r) {
        reply = std::move(r);
        ++replies;
    });
    client.sendLine({{"id", 1}, {"method", "secret"}});
    ASSERT_TRUE(waitUntil([&] { return replies.load() == 1; }));
    const QString payload(1 << 20, u'k');
    // 8 MiB in all, far more than the small receive buffer takes, so writes are still waiting when
    // the link closes.
    for (int i = 0; i < 8; ++i)
        link->notify("filler", {{"data", payload}});
    QThread::msleep(100);

    link->close();
    // Sockets made now take the lowest free numbers, among them the connection's; a
    // write that kept only the number would land on one of them.
    std::vector<std::array<int, 2>> pairs(6);
    for (auto& pair : pairs)
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair.data()), 0);
    // A reply that comes after the close, from another thread, is dropped too.
    std::thread([&] { reply(QJsonValue("chat-store-key")); }).join();
    // Let the host drain its end so that any write still in flight could go on.
    EXPECT_TRUE(client.waitClosed(5000));
    // A write that had been held up by the full socket could only go on after the client had
    // drained its end, so the pairs are checked a little later.
    QThread::msleep(200);
    for (const auto& pair : pairs) {
        for (int fd : pair) {
            char byte;
            // With MSG_DONTWAIT an empty socket gives -1 at once. A byte written by the link would
            // make recv() return 1.
            EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a link write reached descriptor " << fd;
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

// Caller-side waits: call() blocks the calling thread and reads the connection itself while
// no one else does.

TEST_F(HostLinkTest, CallGivesEveryResponseFormOnTheCallingThread) {
    auto client = authenticatedClient();
    int id = 0;
    for (const auto& c : responseCases()) {
        SCOPED_TRACE(c.tail);
        ++id;
        // call() blocks this thread until the answer is there, so the host has to answer from
        // another one.
        std::thread host([&] {
            if (client->readObject().value("id") == QJsonValue(id))
                client->send("{\"id\":" + QByteArray::number(id) + c.tail + "\n");
        });
        const HostLink::Result result = link->call("m", {}, 5);
        host.join();
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.value, c.value);
    }
    // Once the caller has its answer, the read queue reads the connection again.
    client->sendLine({{"method", "after"}});
    EXPECT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }));
}

TEST_F(HostLinkTest, CallFailsWithoutAConnectionAndTimesOut) {
    QElapsedTimer timer;
    timer.start();
    // The 30 seconds show that the call does not wait for a host to appear: without one it fails
    // straight away.
    EXPECT_EQ(link->call("early", {}, 30).error, HostLinkError::notConnected()); // before the "hello"
    EXPECT_LT(timer.elapsed(), 1000);
    auto client = authenticatedClient();

    timer.restart();
    EXPECT_EQ(link->call("slow", {}, 0.3).error, HostLinkError::timeout());
    // Slightly under the 300 ms asked for, to allow for rounding between two clocks.
    EXPECT_GE(timer.elapsed(), 290);
    EXPECT_LT(timer.elapsed(), 3000);
    // The request did go out although its caller gave up. Reading it now also clears the way for
    // the next line.
    ASSERT_EQ(client->readObject(), QJsonObject({{"id", 1}, {"method", "slow"}, {"params", QJsonObject()}}));
    // The late answer finds no one; a NaN time-out gives up at once.
    client->sendLine({{"id", 1}, {"result", "late"}});
    EXPECT_EQ(link->call("none", {}, std::numeric_limits<double>::quiet_NaN()).error,
              HostLinkError::timeout());
    // Even a call that gives up at once has used an id and sent its line, so the next request is
    // number 3.
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(2));

    // Sends the params back as the result, so the caller can tell that the answer belongs to its
    // own request.
    std::thread host([&] {
        const QJsonObject request = client->readObject();
        client->sendLine({{"id", request.value("id")}, {"result", request.value("params")}});
    });
    const HostLink::Result answer = link->call("next", {{"n", 3}}, std::numeric_limits<double>::infinity());
    host.join();
    EXPECT_EQ(answer.value, QJsonValue(QJsonObject{{"n", 3}}));
    EXPECT_EQ(recorder.notificationCount(), 0u); // the late answer was not taken for anything else

    link->close();
    EXPECT_EQ(link->call("after", {}, 30).error, HostLinkError::notConnected());
}

TEST_F(HostLinkTest, WhatAWaitingCallerReadsForOthersReachesTheQueueInOrder) {
    auto client = authenticatedClient();
    std::mutex mutex;
    std::vector<QString> seen;
    std::set<std::thread::id> threads;
    // Stores the thread along with the event, because the test is as much about where the
    // callbacks run as about their order.
    const auto note = [&](const QString& what) {
        std::lock_guard lock(mutex);
        seen.push_back(what);
        threads.insert(std::this_thread::get_id());
    };
    link->setOnNotification([&](const QString& method, const QJsonObject&) { note(method); });
    link->setOnRequest([&](const QString& method, const QJsonObject&, HostLink::Reply reply) {
        note("request " + method);
        reply(QJsonValue("ok"));
    });
    Outcomes earlier;
    // Notes the value before handing the result on, since the move may leave it empty.
    link->request("earlier", {}, 5, [&](HostLink::Result r) {
        note("completion " + r.value.value_or(QJsonValue()).toString());
        earlier.completion()(std::move(r));
    });
    ASSERT_EQ(client->readObject().value("id"), QJsonValue(1));

    QJsonObject sent;
    std::thread host([&] {
        // Written on the host's thread and read by the test only after the join, so it needs no
        // lock.
        sent = client->readObject();
        // Everything in one write, so the caller reads it all at once.
        client->send(
            "{\"method\":\"n1\"}\n{\"method\":\"n2\",\"params\":{}}\n{\"id\":1,\"result\":\"one\"}\n"
            "{\"id\":\"h\",\"method\":\"ask\"}\n{\"id\":2,\"result\":\"two\"}\n{\"method\":\"n3\"}\n");
    });
    // The caller's own answer, id 2, lies in the middle of the batch. It returns with "two", while
    // what came before and after that answer has to be passed on to the read queue.
    const HostLink::Result result = link->call("now", {{"k", 1}}, 5);
    host.join();
    EXPECT_EQ(sent, QJsonObject({{"id", 2}, {"method", "now"}, {"params", QJsonObject{{"k", 1}}}}));
    EXPECT_EQ(result.value, QJsonValue("two"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 5;
    }));
    std::lock_guard lock(mutex);
    // The completion of request 1 keeps its place between the notifications around it, and "n3",
    // which came after the caller's answer, is not lost.
    EXPECT_EQ(seen, (std::vector<QString>{"n1", "n2", "completion one", "request ask", "n3"}));
    // All of it on the read queue, none on the caller's thread.
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    EXPECT_EQ(earlier.calls.load(), 1);
    EXPECT_EQ(client->readObject(), QJsonObject({{"id", "h"}, {"result", "ok"}}));
}

TEST_F(HostLinkTest, ConcurrentCallersAndCompletionsEachGetTheirOwnAnswer) {
    auto client = authenticatedClient();
    // Each answer follows a numbered notification, so readers keep meeting others' messages.
    std::thread host([&] {
        // The number goes up once per request, no matter who made it, so the notifications give
        // one sequence against which the order of delivery can be checked.
        for (int n = 0;; ++n) {
            const QJsonObject request = client->readObject();
            if (request.isEmpty())
                return; // the link closed
            const QJsonObject tick{{"method", "tick"}, {"params", QJsonObject{{"n", n}}}};
            const QJsonObject answer{{"id", request.value("id")}, {"result", request.value("params")}};
            client->send(QJsonDocument(tick).toJson(QJsonDocument::Compact) + '\n' +
                         QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        }
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 150;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const QJsonObject params{{"t", t}, {"i", i}};
                const HostLink::Result r = link->call("echo", params, 20);
                // The params name the thread and the round, so an answer that reached another
                // caller would not match.
                if (!r.ok() || r.value != QJsonValue(params))
                    ++wrong;
            }
        });
    }
    Outcomes outcomes;
    // Requests with completions run at the same time as the blocking callers, so both ways of
    // waiting share one connection.
    for (int i = 0; i < kEach; ++i)
        link->request("echo", {{"c", i}}, 20, outcomes.completion());
    for (std::thread& caller : callers)
        caller.join();
    ASSERT_TRUE(outcomes.waitFor(kEach, 20000));
    EXPECT_EQ(wrong.load(), 0);
    // 4 * 150 calls and 150 requests make 750, with one tick for each.
    constexpr int kTotal = kThreads * kEach + kEach;
    ASSERT_TRUE(waitUntil([&] { return recorder.notificationCount() == size_t(kTotal); }, 20000));
    {
        std::lock_guard lock(recorder.mutex);
        for (int n = 0; n < kTotal; ++n)
            ASSERT_EQ(recorder.notifications[n].second.value("n"), QJsonValue(n)) << "out of order";
    }
    std::vector<int> answered;
    // A failed or misdirected answer has no "c" and becomes -1, which the check below catches.
    for (int i = 0; i < kEach; ++i)
        answered.push_back(outcomes.at(i).value.value_or(QJsonValue()).toObject().value("c").toInt(-1));
    // Completions may finish in another order than they were made. Sorted, they must be exactly 0
    // to 149, so a doubled answer would show as a gap elsewhere.
    std::sort(answered.begin(), answered.end());
    for (int i = 0; i < kEach; ++i)
        EXPECT_EQ(answered[i], i);
    // Ends the host's loop: its next read finds the connection closed and gives an empty object.
    link->close();
    host.join();
    EXPECT_EQ(outcomes.calls.load(), kEach);
}

TEST_F(HostLinkTest, CloseEndsEveryWaitingCaller) {
    auto client = authenticatedClient();
    std::array<std::optional<HostLink::Result>, 2> results;
    std::vector<std::thread> callers;
    // Each thread writes to its own element of the array, and the test reads them only after the
    // joins, so no lock is needed.
    for (auto& result : results)
        callers.emplace_back([&] { result = link->call("wait", {}, 30); });
    // Both requests are out: one caller reads, the other sleeps until its answer or its turn.
    ASSERT_FALSE(client->readLine().isEmpty());
    ASSERT_FALSE(client->readLine().isEmpty());
    // Gives both callers time to settle into their waits, so that the close meets them there and
    // not on their way in.
    QThread::msleep(20);
    QElapsedTimer timer;
    timer.start();
    link->close();
    for (std::thread& caller : callers)
        caller.join();
    // Far less than the 30 seconds each call asked for, so it must have been the close that woke
    // them.
    EXPECT_LT(timer.elapsed(), 5000);
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->error, HostLinkError::notConnected());
    }
    EXPECT_EQ(recorder.closed.load(), 1);
    EXPECT_TRUE(client->waitClosed());
}

TEST_F(HostLinkTest, TheHostEndingWhileACallerReadsShutsTheLink) {
    auto client = authenticatedClient();
    noteNotificationsAtClose();
    // Reads the request before it acts, which makes sure that the caller is already waiting when
    // the last line and the end arrive.
    std::thread host([&] {
        client->readLine();
        client->sendLine({{"method", "last"}});
        client.reset();
    });
    const HostLink::Result result = link->call("wait", {}, 30);
    host.join();
    EXPECT_EQ(result.error, HostLinkError::notConnected());
    ASSERT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }));
    EXPECT_EQ(notificationsAtClose.load(), 1); // what came before the end is handled first
    Outcomes after;
    link->request("after", {}, 30, after.completion());
    ASSERT_TRUE(after.waitFor(1));
    EXPECT_EQ(after.at(0).error, HostLinkError::notConnected());
}

TEST_F(HostLinkTest, AHostThatWritesALineAndEndsIsSeenToEnd) {
    auto client = authenticatedClient();
    // The line and the end arrive together, before the read queue reads.
    client->sendLine({{"method", "last"}});
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }, 2000));
    // The end must not overtake the line before it: the notification is still delivered, although
    // the socket is already closed at the other side.
    EXPECT_EQ(recorder.notificationCount(), 1u);
}

// After calls, short ones back to back or one that waits long, the read queue takes the
// connection back: what the host sends later, and its end, are still handled.
TEST_F(HostLinkTest, TheReadQueueWatchesAgainAfterCallsShortAndLong) {
    auto client = authenticatedClient();
    noteNotificationsAtClose();
    // Answers exactly one request after the given delay. The delay is captured by value because
    // the parameter is gone by the time the thread uses it.
    const auto answerNext = [&](std::chrono::milliseconds delay) {
        return std::thread([&, delay] {
            const QJsonObject request = client->readObject();
            std::this_thread::sleep_for(delay);
            client->sendLine({{"id", request.value("id")}, {"result", "ok"}});
        });
    };
    // Calls in quick succession keep handing the connection back and forth, which is where a
    // forgotten return to the read queue would show.
    for (int i = 0; i < 20; ++i) {
        std::thread host = answerNext(std::chrono::milliseconds(0));
        EXPECT_EQ(link->call("quick", {}, 5).value, QJsonValue("ok"));
        host.join();
    }
    client->sendLine({{"method", "between"}});
    EXPECT_TRUE(waitUntil([&] { return recorder.notificationCount() == 1; }));

    // Longer than the read queue leaves the connection to callers.
    const auto longWait =
        10 * std::chrono::duration_cast<std::chrono::milliseconds>(HostLink::kCallerPauseLinger) +
        std::chrono::milliseconds(50);
    // Ten times the link's linger time and 50 ms more, so this one call outlasts it whatever the
    // constant is set to.
    std::thread host = answerNext(longWait);
    EXPECT_EQ(link->call("slow", {}, 5).value, QJsonValue("ok"));
    host.join();
    client->sendLine({{"method", "last"}});
    client.reset();
    ASSERT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }));
    // Both "between" and "last" were delivered before the close was reported.
    EXPECT_EQ(notificationsAtClose.load(), 2);
}

// A held link reads nothing: what the host sends waits in the socket, its end too, until
// the hold is let go; then everything arrives in order. A caller in call() still reads its
// answer, and what came before it is handled on the way. Held before or after the hello.
TEST_F(HostLinkTest, AHeldLinkReadsOnlyForCallersAndGoesOnInOrder) {
    for (const bool beforeHello : {true, false}) {
        SCOPED_TRACE(beforeHello ? "held before the hello" : "held after the hello");
        // Both rounds run in one test, so the fixture is taken down and set up by hand. The old
        // link is closed before the recorder is cleared, as its callbacks could otherwise still
        // write to it.
        TearDown();
        recorder.notifications.clear();
        recorder.connected = 0;
        recorder.closed = 0;
        notificationsAtClose = -1;
        SetUp();
        // Must follow SetUp(), which attaches the recorder to the new link and with it the
        // ordinary close callback.
        noteNotificationsAtClose();
        if (beforeHello)
            link->holdReading(true);
        // With the hold already on, this also shows that the "hello" is still read and the host
        // accepted.
        auto client = authenticatedClient();
        if (!beforeHello)
            link->holdReading(true);
        const auto sendNumbered = [&](const QString& method, int count) {
            QByteArray lines;
            for (int i = 0; i < count; ++i)
                lines += tevra::test::jsonLine({{"method", method}, {"params", QJsonObject{{"n", i}}}});
            // This ASSERT only leaves the lambda; the test itself goes on and then fails at the
            // counts further down.
            ASSERT_TRUE(client->send(lines));
        };
        sendNumbered("before", 100);
        // Waits in order to show that nothing happens: without the hold, 100 short lines would
        // have arrived long before.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(recorder.notificationCount(), 0u);

        std::thread host([&] {
            const QJsonObject request = client->readObject();
            client->sendLine({{"id", request.value("id")}, {"result", "ok"}});
        });
        // The answer lies behind the 100 lines in the socket, so the caller has to read through
        // them. They are passed on and handled even though the hold stays on.
        EXPECT_EQ(link->call("asked", {}, 5).value, QJsonValue("ok"));
        host.join();
        EXPECT_TRUE(waitUntil([&] { return recorder.notificationCount() == 100; }));

        sendNumbered("after", 50);
        client.reset(); // the host's end waits behind its last lines
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(recorder.notificationCount(), 100u);
        // The host has already gone, but a held link does not notice, because the end lies behind
        // the unread lines.
        EXPECT_EQ(recorder.closed.load(), 0);

        link->holdReading(false);
        ASSERT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }));
        // 100 lines from before the call and 50 after it, each handled before the close is
        // reported.
        EXPECT_EQ(notificationsAtClose.load(), 150);
        std::lock_guard lock(recorder.mutex);
        ASSERT_EQ(recorder.notifications.size(), 150u);
        for (int i = 0; i < 150; ++i) {
            EXPECT_EQ(recorder.notifications[i].first, i < 100 ? "before" : "after");
            // The second batch counts from zero again, so entry 120 must be "after" with number
            // 20.
            EXPECT_EQ(recorder.notifications[i].second.value("n").toInt(), i < 100 ? i : i - 100);
        }
    }
}

TEST_F(HostLinkTest, ACallbackMayWaitInCall) {
    auto client = authenticatedClient();
    std::mutex mutex;
    std::vector<QString> seen;
    std::optional<HostLink::Result> inner;
    link->setOnNotification([&](const QString& method, const QJsonObject&) {
        {
            // In a block of its own so that the mutex is free before call(). The handler takes it
            // again afterwards, and the same thread cannot lock a std::mutex twice.
            std::lock_guard lock(mutex);
            seen.push_back(method);
        }
        if (method == QLatin1String("ask")) {
            inner = link->call("inner", {}, 5); // on the read queue
            std::lock_guard lock(mutex);
            seen.push_back("asked");
        }
    });
    client->sendLine({{"method", "ask"}});
    // The test's thread plays the host here, since it is the link's queue and not this thread that
    // waits in call().
    const QJsonObject request = client->readObject();
    ASSERT_EQ(request.value("method"), QJsonValue("inner"));
    client->send("{\"method\":\"between\"}\n{\"id\":" + QByteArray::number(request.value("id").toInt()) +
                 ",\"result\":\"inside\"}\n");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 3;
    }));
    std::lock_guard lock(mutex);
    // What the callback read while it waited is handled after it, not inside it.
    EXPECT_EQ(seen, (std::vector<QString>{"ask", "asked", "between"}));
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->value, QJsonValue("inside"));
}

TEST_F(HostLinkTest, AnEndMetByACallbackInCallHandlesWhatCameBeforeItFirst) {
    auto client = authenticatedClient();
    std::mutex mutex;
    std::vector<QString> seen;
    const auto note = [&](QString what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
    };
    std::optional<HostLink::Result> inner;
    // Replaces the recorder's callback so that the close takes its place in the same list as the
    // notifications.
    link->setOnClosed([&] { note("closed"); });
    link->setOnNotification([&](const QString& method, const QJsonObject&) {
        note(method);
        if (method == QLatin1String("ask")) {
            inner = link->call("inner", {}, 5); // on the read queue, which holds "then" already
            note("asked");
        }
    });
    // Both in one read, then the host goes once it has seen the inner request.
    client->send("{\"method\":\"ask\"}\n{\"method\":\"then\"}\n");
    // Proof that the callback is already inside call() when the host goes away on the next line.
    EXPECT_EQ(client->readObject().value("method"), QJsonValue("inner"));
    client.reset();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 4;
    }));
    std::lock_guard lock(mutex);
    // "then" and "closed" come before "asked": meeting the end, the waiting callback first lets
    // the earlier message and the close be handled and only then gets its failure. In the test
    // before this one, where an answer came, the other message waited until the callback had
    // returned.
    EXPECT_EQ(seen, (std::vector<QString>{"ask", "then", "closed", "asked"}));
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->error, HostLinkError::notConnected());
}

TEST_F(HostLinkTest, BufferCapMetByAWaitingCallerShutsTheLink) {
    auto client = authenticatedClient();
    std::thread host([&] {
        client->readLine();
        // Sent only after the request has been read, so the waiting caller is there to meet the
        // oversized line.
        client->send(notificationLine(HostLink::kMaxBufferedBytes + 1));
    });
    const HostLink::Result result = link->call("wait", {}, 30);
    host.join();
    EXPECT_EQ(result.error, HostLinkError::notConnected());
    // The caller may return before the close has been reported on the link's queue, so the count
    // is waited for.
    EXPECT_TRUE(waitUntil([&] { return recorder.closed.load() == 1; }, 20000));
    EXPECT_EQ(recorder.notificationCount(), 0u);
}

TEST(HostLinkCalls, CloseWhileCallsAndRequestsAreInFlightEndsThemAll) {
    // Each round closes the link at a different moment of busy traffic: every caller must
    // come back, and every completion must run once.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto link = HostLink::create();
        std::atomic<int> connected{0};
        // This counter belongs to the round and is captured by reference. The link is closed at
        // the end of the round, before the counter goes.
        link->setOnConnected([&] { ++connected; });
        ASSERT_FALSE(link->listen().has_value());
        HostClient client(link->port());
        ASSERT_TRUE(client.hello(link->token()));
        ASSERT_TRUE(waitUntil([&] { return connected.load() == 1; }));
        std::thread host([&] {
            for (;;) {
                const QJsonObject request = client.readObject();
                if (request.isEmpty())
                    return;
                // An extra message ahead of each answer, so that a caller regularly has something
                // to pass on when the close arrives.
                client.sendLine({{"method", "tick"}});
                client.sendLine({{"id", request.value("id")}, {"result", request.value("params")}});
            }
        });
        std::atomic<bool> stop{false};
        std::atomic<int> returned{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&] {
                // Callers keep asking until a call fails or the flag is set, so the close can meet
                // them before, during or between calls.
                while (!stop.load()) {
                    const HostLink::Result r = link->call("echo", {{"n", 1}}, 10);
                    if (!r.ok()) {
                        // Being disconnected is the only failure allowed. A time-out would mean
                        // that the close had left this caller waiting.
                        EXPECT_EQ(r.error, HostLinkError::notConnected());
                        break;
                    }
                }
                ++returned;
            });
        }
        Outcomes outcomes;
        int sent = 0;
        // Round 0 makes 20 requests and closes at once, while round 9 makes 110 and waits another
        // 4.5 ms, so the close falls on different stages of the traffic.
        for (; sent < 20 + 10 * round; ++sent)
            link->request("echo", {}, 10, outcomes.completion());
        QThread::usleep(static_cast<unsigned long>(500 * round));
        link->close();
        // Set only after the close, so that callers still busy run into the closed link instead of
        // stopping beforehand.
        stop = true;
        for (std::thread& caller : callers)
            caller.join();
        EXPECT_EQ(returned.load(), 3);
        EXPECT_EQ(outcomes.calls.load(), sent); // close() returns after every completion ran
        host.join();
    }
}

} // namespace
