#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace tevra {

// Method calls on one connection, sent without waiting for each other's replies: the bus and
// the application work through them one after another, so a batch costs about one call's
// processing each instead of one round trip each. Answers may add further calls while the
// batch runs. Every wait is bounded by the time left to the caller.
class DBusBatch {
public:
    // `answer` gets the reply, or null for an error, for no reply in time, or when the batch
    // stopped before the call was answered.
    using Answer = std::function<void(DBusMessage* reply)>;

    DBusBatch(DBusConnection* connection, int timeoutMs);
    ~DBusBatch();
    DBusBatch(const DBusBatch&) = delete;
    DBusBatch& operator=(const DBusBatch&) = delete;

    // Takes over the message. An urgent call goes before those already waiting to be sent:
    // answers use it so what was started first is finished first.
    void add(DBusMessage* call, Answer answer, bool urgent = false);
    // Sends the calls, at most kInFlight unanswered at once, until every call (also those the
    // answers add) is answered. A call that gets no reply within the time-out counts as
    // unanswered. False when the time left ran out first (or the connection broke): the calls
    // still open are then answered with null.
    bool run(const std::function<double()>& remainingMs);

    // Calls sent and not yet answered at most; enough to keep the bus busy, few enough that
    // a stop at the deadline wastes little.
    static constexpr std::size_t kInFlight = 384;

    // For the connection's filter: true when the message answers one of our calls.
    bool take(DBusMessage* message);
    // The batch ran out of time: the null answers given now say nothing of the objects asked.
    bool stopped() const { return m_stopped; }
    bool running() const { return m_running; }

private:
    struct Call {
        DBusMessage* message;
        Answer answer;
    };
    void abandon();

    DBusConnection* m_connection;
    int m_timeoutMs;
    std::deque<Call> m_queued;
    std::unordered_map<std::uint32_t, Answer> m_open;
    std::int64_t m_lastProgressNs = 0;
    bool m_stopped = false;
    bool m_running = false;
};

} // namespace tevra
