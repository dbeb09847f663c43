// Calls sent together over a real bus: a private dbus-daemon and a service on its own thread
// that answers at once, later and out of order, with an error, or never.
#include "DBusBatch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace tevra;

namespace {

// Serves as both the bus name and the interface name, so the filter can tell the tests' calls from
// other bus traffic.
constexpr const char* kService = "org.example.BatchTest";

// "Echo" n answers n; "Fail" answers an error; "Never" is not answered; "Hold" n is answered
// only when "Release" comes, the last held first.
class Service {
public:
    // A failed step returns before the thread starts, which ready() then reports. The connection
    // is private because the client opens the same address in this process, and a shared
    // connection would put both ends on one object.
    explicit Service(const std::string& address) {
        m_connection = dbus_connection_open_private(address.c_str(), nullptr);
        if (!m_connection || !dbus_bus_register(m_connection, nullptr) ||
            dbus_bus_request_name(m_connection, kService, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return;
        // Added before the thread starts, so no call can be dispatched while there is no handler
        // for it. The raw this stays valid because the destructor joins the thread first.
        dbus_connection_add_filter(m_connection, &Service::filter, this, nullptr);
        m_thread = std::thread([this] {
            // Each pass waits at most 20 ms for traffic, so the destructor's m_stop is noticed
            // soon. The call returns false once the connection is lost, which ends the thread
            // without m_stop.
            while (!m_stop && dbus_connection_read_write_dispatch(m_connection, 20)) {
            }
        });
    }
    // The join has to come first: the filter uses m_held and m_connection on the service thread
    // without a lock.
    ~Service() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        // Calls that were held but never released still carry the reference taken in filter.
        for (DBusMessage* m : m_held)
            dbus_message_unref(m);
        if (m_connection) {
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }
    // Starting the thread is the constructor's last step, so a joinable thread means that the name
    // was obtained too.
    bool ready() const { return m_thread.joinable(); }
    int received() const { return m_received; }

private:
    // Runs on the service thread, from inside the dispatch call.
    static DBusHandlerResult filter(DBusConnection* c, DBusMessage* m, void* self) {
        auto* s = static_cast<Service*>(self);
        // A method call may come without an interface, and building a std::string from null is
        // undefined, hence the empty text.
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL ||
            std::string(dbus_message_get_interface(m) ? dbus_message_get_interface(m) : "") != kService)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        // Counted before the member is looked at, so a call that gets no answer counts as
        // received.
        ++s->m_received;
        const std::string member = dbus_message_get_member(m);
        if (member == "Echo") {
            reply(c, m);
        } else if (member == "Fail") {
            DBusMessage* e = dbus_message_new_error(m, DBUS_ERROR_FAILED, "failed");
            dbus_connection_send(c, e, nullptr);
            dbus_message_unref(e);
        } else if (member == "Hold") {
            // The dispatcher drops its own reference once the filter returns; this one keeps the
            // call alive until it is answered.
            s->m_held.push_back(dbus_message_ref(m));
        } else if (member == "Release") {
            // Calls held as 10 to 14 are answered 14 to 10, and the answer to "Release" itself
            // follows them.
            for (auto it = s->m_held.rbegin(); it != s->m_held.rend(); ++it) {
                reply(c, *it);
                dbus_message_unref(*it);
            }
            s->m_held.clear();
            reply(c, m);
        }
        // Also for "Never" and unknown members: libdbus would answer an unhandled method call with
        // an error by itself, and "Never" would then get a reply.
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    static void reply(DBusConnection* c, DBusMessage* call) {
        // Stays 0 if the call carries no integer, so there is still something to answer.
        dbus_int32_t n = 0;
        dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &n, DBUS_TYPE_INVALID);
        DBusMessage* r = dbus_message_new_method_return(call);
        dbus_message_append_args(r, DBUS_TYPE_INT32, &n, DBUS_TYPE_INVALID);
        dbus_connection_send(c, r, nullptr);
        dbus_message_unref(r);
    }

    DBusConnection* m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    // Touched by the filter, and by the destructor only after the join, so it needs no lock.
    std::vector<DBusMessage*> m_held;
};

// Starts a new daemon, service and client for each test, so a test may break its bus without harm
// to the next.
class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // The daemon stays in the foreground, so that kill() reaches it, and writes its address to
        // standard output, which is what the wait below looks for.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        // The line feed after the address must not become part of it.
        const std::string address = m_daemon.readLine().trimmed().toStdString();
        m_service = std::make_unique<Service>(address);
        ASSERT_TRUE(m_service->ready());
        m_client = dbus_connection_open_private(address.c_str(), nullptr);
        ASSERT_TRUE(m_client && dbus_bus_register(m_client, nullptr));
    }
    // Also runs after a skip or a failed assertion in SetUp, so the client and the service may
    // still be null.
    void TearDown() override {
        if (m_client) {
            dbus_connection_close(m_client);
            dbus_connection_unref(m_client);
        }
        m_service.reset();
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Returns a new message; the tests hand it to add and do not unref it themselves.
    static DBusMessage* call(const char* member, int n = 0) {
        DBusMessage* m = dbus_message_new_method_call(kService, "/", kService, member);
        dbus_int32_t v = n;
        dbus_message_append_args(m, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID);
        return m;
    }
    // Gives no value for a null reply and also for an error reply, whose argument is a text and
    // not an integer.
    static std::optional<int> number(DBusMessage* reply) {
        dbus_int32_t n = 0;
        if (!reply || !dbus_message_get_args(reply, nullptr, DBUS_TYPE_INT32, &n, DBUS_TYPE_INVALID))
            return std::nullopt;
        return int(n);
    }
    static double noLimit() { return 1e9; }

    QProcess m_daemon;
    std::unique_ptr<Service> m_service;
    DBusConnection* m_client = nullptr;
};

} // namespace

TEST_F(Batch, EveryCallGetsItsOwnReply) {
    DBusBatch batch(m_client, 5000);
    // Keyed by the number sent, so a reply that reached the wrong callback shows up as a value
    // unlike its key.
    std::map<int, std::optional<int>> got;
    // More than are sent at once, and answers that ask further calls.
    const int n = int(DBusBatch::kInFlight) * 3;
    for (int i = 0; i < n; ++i)
        batch.add(call("Echo", i), [&, i](DBusMessage* r) {
            got[i] = number(r);
            if (i % 100 == 0)
                batch.add(
                    call("Echo", n + i), [&, i](DBusMessage* r2) { got[n + i] = number(r2); }, true);
        });
    EXPECT_TRUE(batch.run(noLimit));
    // The follow-up calls use keys from n upwards, clear of the first n. There is one for each
    // multiple of 100 below n, 0 included; n / 100 + 1 is that count as long as n is not itself a
    // multiple of 100.
    ASSERT_EQ(got.size(), std::size_t(n + n / 100 + 1));
    for (const auto& [i, value] : got)
        EXPECT_EQ(value, i);
    EXPECT_FALSE(batch.stopped());
}

TEST_F(Batch, RepliesInAnyOrderErrorsAndNoReply) {
    DBusBatch batch(m_client, 300);
    std::vector<std::optional<int>> held(5);
    for (int i = 0; i < 5; ++i)
        batch.add(call("Hold", 10 + i), [&, i](DBusMessage* r) { held[i] = number(r); });
    bool failedAnswered = false, neverAnswered = false;
    // Starts as -1, so an empty value at the end can only come from the callback.
    std::optional<int> failed = -1, never = -1;
    batch.add(call("Fail"), [&](DBusMessage* r) {
        failedAnswered = true;
        failed = number(r);
    });
    batch.add(call("Never"), [&](DBusMessage* r) {
        neverAnswered = true;
        never = number(r);
    });
    std::optional<int> released;
    // Must reach the service after the five "Hold" calls: one that came later would be held with
    // nothing left to release it.
    batch.add(call("Release", 99), [&](DBusMessage* r) { released = number(r); });
    QElapsedTimer timer;
    timer.start();
    // A call that gets no answer for the whole time-out is given up; that is no stop.
    EXPECT_TRUE(batch.run(noLimit));
    // "Never" keeps the batch waiting for its 300 ms. The lower bound leaves some room for timer
    // differences, the upper one for a slow machine.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 3000);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(held[i], 10 + i);
    EXPECT_EQ(released, 99);
    EXPECT_TRUE(failedAnswered);
    EXPECT_EQ(failed, std::nullopt);
    EXPECT_TRUE(neverAnswered);
    EXPECT_EQ(never, std::nullopt);
}

TEST_F(Batch, StopsWhenTheTimeLeftRunsOut) {
    DBusBatch batch(m_client, 5000);
    std::optional<int> echo;
    int nulls = 0;
    batch.add(call("Echo", 7), [&](DBusMessage* r) {
        echo = number(r);
        // Still asked after the answer: dropped at the stop, answered with null.
        batch.add(
            call("Never"), [&](DBusMessage* r2) { nulls += r2 == nullptr; }, true);
    });
    for (int i = 0; i < 3; ++i)
        batch.add(call("Never"), [&](DBusMessage* r) { nulls += r == nullptr; });
    QElapsedTimer timer;
    timer.start();
    // The callback gives the milliseconds left: 150 at the start, negative once the time is used
    // up. The 5000 ms time-out of the calls is far off, so only this limit can end the run in
    // time.
    EXPECT_FALSE(batch.run([&] { return 150.0 - double(timer.elapsed()); }));
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_TRUE(batch.stopped());
    EXPECT_EQ(echo, 7);
    // Three "Never" calls from the loop and the one added by the answer to "Echo".
    EXPECT_EQ(nulls, 4);

    // Out of time before it starts: nothing is sent.
    const int before = m_service->received();
    DBusBatch late(m_client, 5000);
    bool answered = false;
    late.add(call("Echo", 1), [&](DBusMessage* r) { answered = r == nullptr; });
    EXPECT_FALSE(late.run([] { return -1.0; }));
    EXPECT_TRUE(answered);
    // Gives a call that was sent by mistake time to arrive before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_service->received(), before);
}

TEST_F(Batch, ABrokenConnectionEndsTheBatch) {
    DBusBatch batch(m_client, 5000);
    bool answered = false;
    batch.add(call("Never"), [&](DBusMessage* r) { answered = r == nullptr; });
    // The service goes first, then the daemon, so run starts on a connection whose other end is
    // gone.
    m_service.reset();
    m_daemon.kill();
    m_daemon.waitForFinished();
    QElapsedTimer timer;
    timer.start();
    batch.run(noLimit);
    // The bound equals the time-out of the call, so waiting that out would fail the test. What run
    // returns is left open here.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(answered);
}
