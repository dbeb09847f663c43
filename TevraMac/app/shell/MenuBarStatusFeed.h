#pragma once

#include "MenuBarStatus.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tevra {

class AppModel;

// The status item's summary, derived from the model: the primary host's state and the
// phones connected to it, to the folder hosts and (while logged in) to the account, each
// phone counted once. Publishes only real changes.
class MenuBarStatusFeed : public QObject {
    Q_OBJECT

public:
    explicit MenuBarStatusFeed(AppModel* model, QObject* parent = nullptr);

    const MenuBarStatus& current() const { return current_; }
    // Calls `observer` with the current status at once, then on every change.
    QMetaObject::Connection subscribe(QObject* context, std::function<void(const MenuBarStatus&)> observer);

    // The combined device list the status is computed from.
    QList<ConnectionStatus> devices() const;
    // Whether a phone could connect: a ready local host's relay is connected or being connected.
    MenuBarStatus::PhoneLink phoneLink() const;

signals:
    void statusChanged(const tevra::MenuBarStatus& status);

private:
    void recompute();

    QPointer<AppModel> model_;
    MenuBarStatus current_;
};

} // namespace tevra
