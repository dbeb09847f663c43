/*
 * Moves a runtime's callbacks from the thread they arrive on to the main thread, where they are
 * emitted as signals. The callbacks hold a guarded pointer to the receiver and copies of their
 * arguments, so a queued call outlives neither its data nor, unnoticed, its receiver.
 */
#include "HostEvents.h"

#include <QCoreApplication>
#include <QPointer>

#include <functional>

namespace tevra {

namespace {

// Runs `fn` on the main thread later, unless the receiver is gone by then. The guard is only
// looked at on the main thread.
void onMain(const QPointer<HostEvents>& events, std::function<void(HostEvents&)> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no main loop to queue on, and the call is dropped.
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [events, fn = std::move(fn)] {
            if (events)
                fn(*events);
        },
        Qt::QueuedConnection);
}

void unwire(RuntimeControlling& runtime) {
    runtime.setOnEvent(nullptr);
    runtime.setOnLog(nullptr);
    runtime.setOnDesktopEvent(nullptr);
}

} // namespace

HostEvents::HostEvents(QObject* parent) : QObject(parent) {}

HostEvents::~HostEvents() {
    watch(nullptr);
}

void HostEvents::watch(std::shared_ptr<RuntimeControlling> runtime) {
    // The old callbacks go first: when the same runtime is passed again, clearing later would wipe
    // the new ones. The reference is weak, so watching does not keep a runtime alive.
    if (const auto previous = runtime_.lock())
        unwire(*previous);
    runtime_ = runtime;
    if (!runtime)
        return;
    const QPointer<HostEvents> self(this);
    runtime->setOnEvent(
        [self](const RuntimeEvent& e) { onMain(self, [e](HostEvents& h) { emit h.event(e); }); });
    runtime->setOnLog(
        [self](const QString& line) { onMain(self, [line](HostEvents& h) { emit h.logLine(line); }); });
    runtime->setOnDesktopEvent(
        [self](const DesktopEvent& e) { onMain(self, [e](HostEvents& h) { emit h.desktopEvent(e); }); });
}

} // namespace tevra
