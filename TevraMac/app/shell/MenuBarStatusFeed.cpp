/*
 * Keeps one status up to date by computing it afresh whenever the host, the relay, the chats or
 * the account report a change. The device list and the phone link are gathered anew each time, and
 * the result is published only if it differs from the last one. Once the model is gone the last
 * status stays.
 */
#include "MenuBarStatusFeed.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "PrimaryHost.h"
#include "RelayModel.h"

namespace tevra {

// The model must not be null here, though later calls tolerate its loss. The first status is
// computed directly, so current() is right before any signal arrives, and nothing is emitted for
// it.
MenuBarStatusFeed::MenuBarStatusFeed(AppModel* model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model->host(), &PrimaryHost::runtimeStateChanged, this, &MenuBarStatusFeed::recompute);
    connect(&model->relay(), &RelayModel::connectionsChanged, this, &MenuBarStatusFeed::recompute);
    connect(&model->chats(), &ChatHub::connectionsChanged, this, &MenuBarStatusFeed::recompute);
    connect(&model->account(), &AccountModel::snapshotChanged, this, &MenuBarStatusFeed::recompute);
    current_ = MenuBarStatus(model->host().runtimeState(), devices(), phoneLink());
}

MenuBarStatus::PhoneLink MenuBarStatusFeed::phoneLink() const {
    if (!model_)
        return MenuBarStatus::PhoneLink::down;
    // Phones reach this computer through any local host's relay.
    bool connecting = false;
    // One connected relay settles the answer, while an active one is only remembered, since a
    // later host may do better: the first connecting and the second connected gives up, not
    // connecting.
    for (const ChatConnection& c : model_->chats().connections()) {
        if (c.isRemote() || !c.hostState.isReady())
            continue;
        if (c.relayConnected)
            return MenuBarStatus::PhoneLink::up;
        connecting = connecting || c.relayActive;
    }
    return connecting ? MenuBarStatus::PhoneLink::connecting : MenuBarStatus::PhoneLink::down;
}

QList<ConnectionStatus> MenuBarStatusFeed::devices() const {
    QList<ConnectionStatus> out;
    if (!model_)
        return out;
    out += model_->relay().connections();
    // The primary host is skipped because its devices came from the relay model just above.
    for (const ChatConnection& c : model_->chats().connections())
        if (!c.isPrimary)
            out += c.devices;
    const AccountSnapshot& account = model_->account().snapshot();
    if (account.status == AccountStatus::loggedIn) {
        // Using the device id as the entry's id lets a phone also listed by a host under that id
        // count once. Offline phones stay in the list but do not add to the count.
        for (const LinkedPhone& phone : account.phones) {
            ConnectionStatus entry;
            entry.id = phone.deviceId;
            entry.status = phone.online ? QStringLiteral("connected") : QStringLiteral("offline");
            out.append(entry);
        }
    }
    return out;
}

QMetaObject::Connection MenuBarStatusFeed::subscribe(QObject* context,
                                                     std::function<void(const MenuBarStatus&)> observer) {
    // The observer is called before the connection because std::move empties it afterwards. It
    // must therefore be callable and ready to run before subscribe() returns. The connection ends
    // when the context is destroyed.
    observer(current_);
    return connect(this, &MenuBarStatusFeed::statusChanged, context, std::move(observer));
}

void MenuBarStatusFeed::recompute() {
    if (!model_)
        return;
    const MenuBarStatus next(model_->host().runtimeState(), devices(), phoneLink());
    if (next == current_)
        return;
    // Stored before the signal, so a receiver that reads current() sees the new status.
    current_ = next;
    emit statusChanged(current_);
}

} // namespace tevra
