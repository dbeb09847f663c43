#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tevra {

// The computer going to sleep and waking up, from logind's PrepareForSleep signal on the
// system bus. Without a system bus or logind there are no events.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    explicit SleepWatcher(QObject* parent = nullptr);
    // Listens on `bus` instead of the system bus (tests use a session bus).
    explicit SleepWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // True when the signal is subscribed.
    bool isWatching() const { return watching_; }

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool watching_ = false;
};

} // namespace tevra
