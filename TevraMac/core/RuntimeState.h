/*
 * Describes a host runtime as a kind plus a failure message, built through one factory per kind
 * and queried through matching predicates. Only failed() takes a message; the other factories
 * leave it empty.
 */
#pragma once

#include <QString>

namespace tevra {

// The state of one host runtime.
struct RuntimeState {
    enum class Kind { failed, stopped, starting, ready, sleeping };

    Kind kind = Kind::stopped;
    QString message; // only meaningful for `failed`

    static RuntimeState failed(const QString& message) { return RuntimeState{Kind::failed, message}; }
    static RuntimeState stopped() { return RuntimeState{Kind::stopped, {}}; }
    static RuntimeState starting() { return RuntimeState{Kind::starting, {}}; }
    static RuntimeState ready() { return RuntimeState{Kind::ready, {}}; }
    static RuntimeState sleeping() { return RuntimeState{Kind::sleeping, {}}; }

    bool isFailed() const { return kind == Kind::failed; }
    bool isStopped() const { return kind == Kind::stopped; }
    bool isStarting() const { return kind == Kind::starting; }
    bool isReady() const { return kind == Kind::ready; }
    bool isSleeping() const { return kind == Kind::sleeping; }

    // The message counts only between two failures: failed("a") differs from failed("b"), but two
    // ready states are equal whatever their messages hold.
    bool operator==(const RuntimeState& other) const {
        if (kind != other.kind)
            return false;
        return kind != Kind::failed || message == other.message;
    }
};

} // namespace tevra
