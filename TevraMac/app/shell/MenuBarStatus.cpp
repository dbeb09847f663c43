/*
 * Reduces the host state, the device list and the relay link to one kind, a phone count and the
 * words shown for them. The three are weighed in that order: a host that is not ready hides the
 * other two, and a connected phone hides the link.
 */
#include "MenuBarStatus.h"

#include <QSet>

namespace tevra {

MenuBarStatus::MenuBarStatus(const RuntimeState& state, const QList<ConnectionStatus>& connections,
                             PhoneLink link) {
    // Each state but ready returns at once, leaving the phone count at 0.
    switch (state.kind) {
    case RuntimeState::Kind::stopped:
        kind_ = Kind::stopped;
        return;
    case RuntimeState::Kind::starting:
        kind_ = Kind::starting;
        return;
    case RuntimeState::Kind::sleeping:
        kind_ = Kind::sleeping;
        return;
    case RuntimeState::Kind::failed:
        kind_ = Kind::failed;
        return;
    case RuntimeState::Kind::ready:
        break;
    }
    // A phone can be listed by several sources, so ids are counted rather than entries: a
    // connected twice and b offline give one phone, "Connected · 1 phone".
    QSet<QString> ids;
    for (const ConnectionStatus& c : connections)
        if (c.status == QLatin1String("connected"))
            ids.insert(c.id);
    if (ids.isEmpty()) {
        // No phone can connect while no relay is: say so rather than wait for one.
        kind_ = link == PhoneLink::up           ? Kind::waiting
                : link == PhoneLink::connecting ? Kind::linking
                                                : Kind::unlinked;
    } else {
        kind_ = Kind::connected;
        phones_ = int(ids.size());
    }
}

QString MenuBarStatus::summary() const {
    switch (kind_) {
    case Kind::connected:
        return QStringLiteral("Connected \u00b7 %1 %2")
            .arg(phones_)
            .arg(phones_ == 1 ? QStringLiteral("phone") : QStringLiteral("phones"));
    case Kind::stopped:
        return QStringLiteral("Stopped");
    case Kind::starting:
        return QStringLiteral("Starting\u2026");
    case Kind::waiting:
        return QStringLiteral("Waiting for phone");
    case Kind::sleeping:
        return QStringLiteral("Paused while the computer sleeps");
    case Kind::failed:
        return QStringLiteral("Host unavailable");
    case Kind::linking:
        return QStringLiteral("Connecting to the relay\u2026");
    case Kind::unlinked:
        return QStringLiteral("Phone link not connected");
    }
    // Reached only by a value outside the enum. Leaving out a default lets the compiler warn when
    // a new kind has no text.
    return {};
}

QString MenuBarStatus::itemText() const {
    return QStringLiteral("Tevra \u2014 ") + summary();
}

} // namespace tevra
