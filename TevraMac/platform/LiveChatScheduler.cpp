/*
 * Runs a closure once on the application's thread through a single-shot timer that deletes itself
 * after firing. The timer and the returned handle share a flag, which the timer checks just before
 * the work. The application object must exist before schedule() is called.
 */
#include "LiveChatScheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <cmath>

namespace tevra {

std::shared_ptr<ChatScheduledWork> LiveChatScheduler::schedule(double seconds, std::function<void()> work) {
    // Negative and not-a-number delays count as zero; a zero delay still runs in a later turn.
    const double clamped = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // 0.25 seconds is 250 ms. The cap, about 24.8 days, keeps the cast within int, even for an
    // infinite delay.
    timer->setInterval(static_cast<int>(std::min(clamped * 1000.0, 2147483647.0)));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, work = std::move(work)] {
        timer->deleteLater();
        if (!cancelled->load())
            work();
    });
    QThread* main = QCoreApplication::instance()->thread();
    if (QThread::currentThread() == main) {
        timer->start();
    } else {
        // A timer can only be started from the thread it lives in, so it moves first and the start
        // is queued there.
        timer->moveToThread(main);
        QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    }
    QPointer<QTimer> guard(timer);
    return std::make_shared<ChatScheduledWork>([guard, cancelled] {
        cancelled->store(true);
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    });
}

} // namespace tevra
