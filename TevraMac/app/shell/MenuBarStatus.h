#pragma once

#include "ConnectionStatus.h"
#include "RuntimeState.h"

#include <QList>
#include <QString>

namespace tevra {

// What the status item shows: the primary host's state and, while it is ready, how many
// distinct phones are connected, or, with none, whether a phone could connect at all.
class MenuBarStatus {
public:
    enum class Kind { connected, stopped, starting, waiting, sleeping, failed, linking, unlinked };
    // The way phones reach this computer: a relay connected, one being connected to, or none.
    enum class PhoneLink { up, connecting, down };

    MenuBarStatus() = default;
    // A `ready` host with N distinct "connected" ids is connected(N); with none it is waiting
    // only while the phone link is up, else linking or unlinked.
    MenuBarStatus(const RuntimeState& state, const QList<ConnectionStatus>& connections,
                  PhoneLink link = PhoneLink::up);

    static MenuBarStatus connected(int phones) { return MenuBarStatus(Kind::connected, std::max(1, phones)); }
    static MenuBarStatus of(Kind kind) { return MenuBarStatus(kind, 0); }

    Kind kind() const { return kind_; }
    // Only meaningful for connected.
    int phones() const { return phones_; }
    QString summary() const;
    // "Tevra — " and the summary: the item's tool tip and accessible name.
    QString itemText() const;

    bool operator==(const MenuBarStatus& other) const {
        return kind_ == other.kind_ && (kind_ != Kind::connected || phones_ == other.phones_);
    }
    bool operator!=(const MenuBarStatus& other) const { return !(*this == other); }

private:
    MenuBarStatus(Kind kind, int phones) : kind_(kind), phones_(phones) {}

    Kind kind_ = Kind::stopped;
    int phones_ = 0;
};

} // namespace tevra
