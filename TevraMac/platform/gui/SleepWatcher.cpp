/*
 * Turns the signal's flag, true before sleep and false after, into willSleep() or didWake(). A bus
 * that is not connected leaves watching_ false.
 */
#include "SleepWatcher.h"

#include <QDBusConnection>

namespace tevra {

SleepWatcher::SleepWatcher(QObject* parent) : SleepWatcher(QDBusConnection::systemBus(), parent) {}

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected())
        return;
    // The slot is matched by its text at run time, so a renamed slot still compiles and only
    // watching_ shows the failure.
    watching_ =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}

} // namespace tevra
