#pragma once

#include "AppError.h"
#include "DesktopEvent.h"
#include "RuntimeEvent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tevra {

struct NativeSettings;

// The outcome of a host command: success with an optional value (absent for JSON null or
// no result), or failure with an error.
struct CallResult {
    std::optional<QJsonValue> value;
    std::optional<AppError> error;

    static CallResult success(std::optional<QJsonValue> v = std::nullopt) {
        if (v && (v->isNull() || v->isUndefined()))
            v.reset();
        return CallResult{std::move(v), std::nullopt};
    }
    static CallResult failure(AppError e) { return CallResult{std::nullopt, std::move(e)}; }
    bool ok() const { return !error.has_value(); }
};

using CallCompletion = std::function<void(CallResult)>;

// The one way every other part of the application reaches a host (local or remote).
// The three callbacks are plain stored values, replaceable from any thread; an event
// produced while its callback is empty is dropped. They run on the runtime's own thread:
// HostEvents turns them into Qt signals on the main thread.
class RuntimeControlling {
public:
    using EventHandler = std::function<void(const RuntimeEvent&)>;
    using LogHandler = std::function<void(const QString&)>;
    using DesktopEventHandler = std::function<void(const DesktopEvent&)>;

    virtual ~RuntimeControlling() = default;

    void setOnEvent(EventHandler handler) {
        std::lock_guard lock(callbackMutex_);
        onEvent_ = std::move(handler);
    }
    void setOnLog(LogHandler handler) {
        std::lock_guard lock(callbackMutex_);
        onLog_ = std::move(handler);
    }
    void setOnDesktopEvent(DesktopEventHandler handler) {
        std::lock_guard lock(callbackMutex_);
        onDesktopEvent_ = std::move(handler);
    }
    EventHandler onEvent() const {
        std::lock_guard lock(callbackMutex_);
        return onEvent_;
    }
    LogHandler onLog() const {
        std::lock_guard lock(callbackMutex_);
        return onLog_;
    }
    DesktopEventHandler onDesktopEvent() const {
        std::lock_guard lock(callbackMutex_);
        return onDesktopEvent_;
    }

    // Launches the host; returns once the process runs, not once it is ready. Does nothing
    // when a host process already runs. Returns the error that stopped the launch.
    virtual std::optional<AppError> start() = 0;
    // Returns when the host process is gone and its link closed. Raises no event.
    virtual void stop() = 0;
    // A life-cycle hint ("lifecycle.sleep", "lifecycle.wake").
    virtual void sendNotification(const QString& method) = 0;
    // An application request without a result; the outcome comes back as an event.
    virtual void sendRequest(const QString& method, const QJsonObject& params) = 0;
    // A host command with a result; the completion runs exactly once, on any thread.
    virtual void call(const QString& command, const QJsonArray& args, double timeoutSeconds,
                      CallCompletion completion) = 0;
    // New desktop settings; they take effect at the next start().
    virtual void apply(const NativeSettings& settings) = 0;
    // The user's answer to a host dialog; absent means null.
    virtual void answerPrompt(const QString& promptId, const std::optional<QJsonValue>& result) = 0;

protected:
    // For implementations: deliver to the current callback, if any.
    void emitEvent(const RuntimeEvent& event) const {
        if (auto handler = onEvent())
            handler(event);
    }
    void emitLog(const QString& line) const {
        if (auto handler = onLog())
            handler(line);
    }
    void emitDesktopEvent(const DesktopEvent& event) const {
        if (auto handler = onDesktopEvent())
            handler(event);
    }
    // A raw event is read first; one that does not go on is dropped.
    void emitDesktopEvent(const QJsonObject& event) const {
        if (const auto read = DesktopEvent::read(event))
            emitDesktopEvent(*read);
    }

private:
    mutable std::mutex callbackMutex_;
    EventHandler onEvent_;
    LogHandler onLog_;
    DesktopEventHandler onDesktopEvent_;
};

} // namespace tevra
