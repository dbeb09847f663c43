#include "MenuBarStatusFeed.h"

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"

namespace tevra {

MenuBarStatusFeed::MenuBarStatusFeed(AppModel* model, QObject* parent) : QObject(parent), model_(model) {
    connect(model, &AppModel::runtimeStateChanged, this, &MenuBarStatusFeed::recompute);
    connect(model, &AppModel::connectionsChanged, this, &MenuBarStatusFeed::recompute);
    connect(&model->chats(), &ChatHub::connectionsChanged, this, &MenuBarStatusFeed::recompute);
    connect(&model->account(), &AccountModel::snapshotChanged, this, &MenuBarStatusFeed::recompute);
    current_ = MenuBarStatus(model->runtimeState(), devices());
}

QList<ConnectionStatus> MenuBarStatusFeed::devices() const {
    QList<ConnectionStatus> out;
    if (!model_)
        return out;
    out += model_->connections();
    for (const ChatConnection& c : model_->chats().connections())
        if (!c.isPrimary)
            out += c.devices;
    const AccountSnapshot& account = model_->account().snapshot();
    if (account.status == AccountStatus::loggedIn) {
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
    observer(current_);
    return connect(this, &MenuBarStatusFeed::statusChanged, context, std::move(observer));
}

void MenuBarStatusFeed::recompute() {
    if (!model_)
        return;
    const MenuBarStatus next(model_->runtimeState(), devices());
    if (next == current_)
        return;
    current_ = next;
    emit statusChanged(current_);
}

} // namespace tevra
