/*
 * Sends queued D-Bus calls without waiting for earlier replies and hands the answers to callbacks.
 * run() moves calls from m_queued to m_open, keyed by the serial the library assigns, and then
 * dispatches the connection; its filter passes messages to take(), which finds the callback by
 * reply serial. Callbacks may add calls meanwhile, so the loop goes on until both containers are
 * empty. If time runs out or the connection breaks, abandon() answers the rest with null.
 */
#include "DBusBatch.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tevra {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DBusHandlerResult batchFilter(DBusConnection*, DBusMessage* message, void* self) {
    return static_cast<DBusBatch*>(self)->take(message) ? DBUS_HANDLER_RESULT_HANDLED
                                                        : DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

} // namespace

DBusBatch::DBusBatch(DBusConnection* connection, int timeoutMs)
    : m_connection(connection ? dbus_connection_ref(connection) : nullptr), m_timeoutMs(timeoutMs) {}

DBusBatch::~DBusBatch() {
    abandon();
    if (m_connection)
        dbus_connection_unref(m_connection);
}

void DBusBatch::add(DBusMessage* call, Answer answer, bool urgent) {
    if (!call) {
        answer(nullptr);
        return;
    }
    if (urgent)
        m_queued.push_front({call, std::move(answer)});
    else
        m_queued.push_back({call, std::move(answer)});
}

bool DBusBatch::take(DBusMessage* message) {
    const int type = dbus_message_get_type(message);
    if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN && type != DBUS_MESSAGE_TYPE_ERROR)
        return false;
    // Replies to calls made elsewhere on this connection have serials that are not in m_open, so
    // they are left to other handlers.
    const auto it = m_open.find(dbus_message_get_reply_serial(message));
    if (it == m_open.end())
        return false;
    Answer answer = std::move(it->second);
    m_open.erase(it);
    m_lastProgressNs = nowNs();
    answer(type == DBUS_MESSAGE_TYPE_METHOD_RETURN ? message : nullptr);
    return true;
}

void DBusBatch::abandon() {
    m_stopped = true;
    // Answers may queue more calls; those are dropped too.
    while (!m_open.empty() || !m_queued.empty()) {
        // Moved out before the loop, because a callback may add() to the batch and must not change
        // a container being walked.
        auto open = std::move(m_open);
        m_open.clear();
        for (auto& [serial, answer] : open)
            answer(nullptr);
        auto queued = std::move(m_queued);
        m_queued.clear();
        for (Call& c : queued) {
            dbus_message_unref(c.message);
            c.answer(nullptr);
        }
    }
}

bool DBusBatch::run(const std::function<double()>& remainingMs) {
    if (!m_connection) {
        abandon();
        return true;
    }
    dbus_connection_add_filter(m_connection, batchFilter, this, nullptr);
    m_running = true;
    bool ok = true;
    m_lastProgressNs = nowNs();
    while (!m_queued.empty() || !m_open.empty()) {
        // Written as a negation so that a NaN time left also stops the loop.
        if (!(remainingMs() >= 0)) {
            ok = false;
            break;
        }
        while (!m_queued.empty() && m_open.size() < kInFlight) {
            Call c = std::move(m_queued.front());
            m_queued.pop_front();
            dbus_uint32_t serial = 0;
            const bool sent = dbus_connection_send(m_connection, c.message, &serial);
            // The library holds its own reference to a message it has queued for sending, so ours
            // is dropped whether or not the send worked.
            dbus_message_unref(c.message);
            if (sent)
                m_open.emplace(serial, std::move(c.answer));
            else
                c.answer(nullptr);
        }
        if (m_open.empty())
            continue;
        const double left = remainingMs();
        if (!(left >= 0)) {
            ok = false;
            break;
        }
        // Measured from the last answer to any call, not per call: with a 1000 ms time-out, a call
        // may stay open for 3000 ms while others are still being answered.
        const double quietMs = double(nowNs() - m_lastProgressNs) / 1e6;
        if (quietMs > m_timeoutMs) {
            // Nothing came for a whole time-out: what is still open gets no reply.
            auto open = std::move(m_open);
            m_open.clear();
            for (auto& [serial, answer] : open)
                answer(nullptr);
            m_lastProgressNs = nowNs();
            continue;
        }
        // With 500 ms left and 200 ms until the time-out this waits 50 ms, so the caller's limit
        // is checked again soon; with 0.4 ms left it waits 1 ms instead of spinning.
        const double waitMs = std::clamp(std::min(left, m_timeoutMs - quietMs), 1.0, 50.0);
        if (!dbus_connection_read_write_dispatch(m_connection, int(std::ceil(waitMs)))) {
            ok = false;
            break;
        }
    }
    dbus_connection_remove_filter(m_connection, batchFilter, this);
    m_running = false;
    if (!ok)
        abandon();
    return ok;
}

} // namespace tevra
