#pragma once

#include "DesktopEvent.h"
#include "RuntimeControlling.h"
#include "RuntimeEvent.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tevra {

// One runtime's events, log lines and desktop events as Qt signals on the main thread. The
// runtime calls on its own thread; each callback only queues its signal, in order.
class HostEvents : public QObject {
    Q_OBJECT

public:
    explicit HostEvents(QObject* parent = nullptr);
    // Lets go of the runtime's callbacks.
    ~HostEvents() override;

    // Takes over the runtime's three callbacks; nullptr lets go of the one watched.
    void watch(std::shared_ptr<RuntimeControlling> runtime);

signals:
    void event(const tevra::RuntimeEvent& event);
    void logLine(const QString& line);
    void desktopEvent(const tevra::DesktopEvent& event);

private:
    std::weak_ptr<RuntimeControlling> runtime_;
};

} // namespace tevra
