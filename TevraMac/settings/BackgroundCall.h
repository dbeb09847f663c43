#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tevra {

// co_await inBackground(work): runs blocking work on the global thread pool and resumes the
// awaiting coroutine on the main thread with its result, so the main thread never waits.
template <typename T> class BackgroundCall {
public:
    explicit BackgroundCall(std::function<T()> work) : m_work(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        QPointer<QCoreApplication> app(QCoreApplication::instance());
        QThreadPool::globalInstance()->start([work = std::move(m_work), result = m_result, handle, app] {
            *result = work();
            if (app)
                QMetaObject::invokeMethod(
                    app, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }

    T await_resume() { return std::move(**m_result); }

private:
    std::function<T()> m_work;
    std::shared_ptr<std::optional<T>> m_result = std::make_shared<std::optional<T>>();
};

template <typename F> auto inBackground(F work) {
    using T = std::invoke_result_t<F>;
    return BackgroundCall<T>(std::function<T()>(std::move(work)));
}

} // namespace tevra
