#pragma once

#include "HostLinkError.h"
#include "RuntimeControlling.h"

#include <QCoreApplication>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace tevra {

// co_await runtimeCall(runtime, command, args, timeout): sends a host command and resumes
// the awaiting coroutine on the main thread with its result. The runtime is held weakly by
// the caller's choice: pass a shared_ptr and it is kept alive only for the send.
class RuntimeCallAwaiter {
public:
    RuntimeCallAwaiter(std::shared_ptr<RuntimeControlling> runtime, QString command, QJsonArray args,
                       double timeoutSeconds)
        : runtime_(std::move(runtime)), command_(std::move(command)), args_(std::move(args)),
          timeout_(timeoutSeconds) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto slot = result_;
        if (!runtime_) {
            *slot = CallResult::failure(HostLinkError::notConnected().toAppError());
            handle.resume();
            return;
        }
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        runtime_->call(command_, args_, timeout_, [slot, handle, app](CallResult r) {
            *slot = std::move(r);
            if (app)
                QMetaObject::invokeMethod(
                    app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }

    CallResult await_resume() { return std::move(*result_); }

private:
    std::shared_ptr<RuntimeControlling> runtime_;
    QString command_;
    QJsonArray args_;
    double timeout_;
    std::shared_ptr<CallResult> result_ = std::make_shared<CallResult>();
};

inline RuntimeCallAwaiter runtimeCall(std::shared_ptr<RuntimeControlling> runtime, QString command,
                                      QJsonArray args, double timeoutSeconds) {
    return RuntimeCallAwaiter(std::move(runtime), std::move(command), std::move(args), timeoutSeconds);
}

} // namespace tevra
