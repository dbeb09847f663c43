#pragma once

// A chat hub wired to real supervisors that run the stand-in host, as the application
// model wires them: the views under test read the hub that the hosts' events drive.

#include "ChatHub.h"
#include "ChatStoreKeyProvider.h"
#include "FolderPath.h"
#include "InvitationLedger.h"
#include "LiveChatScheduler.h"
#include "MemoryNativeSecrets.h"
#include "PhonesModel.h"
#include "RuntimeSupervisor.h"
#include "StandInHost.h"

#include <QJsonArray>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace tevra::test {

struct StandInFolder {
    StandInPlace place;
    std::shared_ptr<RuntimeSupervisor> supervisor;
    QString id;
};

class StandInHub {
public:
    // With a ledger the hub's phones model is made too, as the application model does.
    explicit StandInHub(InvitationLedger* ledger = nullptr)
        : hub(std::make_unique<ChatHub>(std::make_shared<LiveChatScheduler>())) {
        if (ledger)
            phones = std::make_unique<PhonesModel>(*hub, ledger);
    }
    virtual ~StandInHub() { stopAll(); }

    void stopAll() {
        phones.reset();
        hub.reset();
        for (StandInFolder* f : wired) {
            if (f->supervisor)
                f->supervisor->stop();
            f->supervisor.reset();
        }
    }

    // Attaches a folder host; `controls` go into its standin.json before it starts.
    StandInFolder& attach(bool primary, const QJsonObject& controls = {}) {
        folders.push_back(std::make_unique<StandInFolder>());
        attach(*folders.back(), primary, controls);
        return *folders.back();
    }

    // The same for a folder the test keeps; it must outlive this hub.
    void attach(StandInFolder& f, bool primary, const QJsonObject& controls = {}) {
        wired.push_back(&f);
        f.place.controls(controls);
        f.supervisor = f.place.supervisor(keys, primary);
        f.id = FolderPath::normalize(f.place.workspace());
        // The hub goes before this object does: while it lives, so does `this`.
        QPointer<ChatHub> guard(hub.get());
        const QString id = f.id;
        const auto forward = [this, guard, id](auto e) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, guard, id, e] {
                    if (guard)
                        route(id, e);
                },
                Qt::QueuedConnection);
        };
        f.supervisor->setOnEvent(forward);
        f.supervisor->setOnDesktopEvent(forward);
        hub->attachHost(f.id, f.place.workspace(), primary, f.supervisor);
    }

    // Starts the host and waits until its first chat list is in.
    bool start(StandInFolder& f) {
        if (f.supervisor->start())
            return false;
        return waitUntil(
            [&] {
                const auto c = hub->connection(f.id);
                return hub->isReady(f.id) && c && c->chatsLoaded;
            },
            20000);
    }

    CallResult command(const StandInFolder& f, const QString& name, const QJsonArray& args = {}) {
        std::optional<CallResult> result;
        hub->call(f.id, name, args, 10, [&](CallResult r) { result = std::move(r); });
        waitUntil([&] { return result.has_value(); }, 15000);
        return result.value_or(CallResult::failure(AppError{"Test", 0, {}, "no completion"}));
    }

    // A chat with `count` messages, once the hub lists it.
    bool seed(const StandInFolder& f, const QString& sessionId, int count, const QString& title) {
        if (!command(f, QStringLiteral("standin.chats.seed"), {sessionId, count, title}).ok())
            return false;
        return waitUntil([&] { return hub->summary(ChatKey{f.id, sessionId}).has_value(); }, 10000);
    }

    bool say(const StandInFolder& f, const QString& sessionId, const QString& text) {
        return command(f, QStringLiteral("standin.chats.say"), {sessionId, text}).ok();
    }

    // The chat commands the host received under that name, in order.
    QList<QJsonArray> received(const StandInFolder& f, const QString& name) {
        QList<QJsonArray> out;
        const CallResult r = command(f, QStringLiteral("standin.chats.received"));
        if (r.value) {
            for (const QJsonValue& v : r.value->toArray()) {
                if (v.toObject().value(QStringLiteral("command")).toString() == name)
                    out.append(v.toObject().value(QStringLiteral("args")).toArray());
            }
        }
        return out;
    }

protected:
    // A host's event on the main thread, while the hub lives: all of them go to the hub.
    virtual void route(const QString& id, const RuntimeEvent& e) { hub->consume(id, e); }
    virtual void route(const QString& id, const DesktopEvent& e) { hub->consume(id, e); }

public:
    std::shared_ptr<MemoryNativeSecrets> secrets = std::make_shared<MemoryNativeSecrets>();
    std::shared_ptr<ChatStoreKeyProvider> keys = std::make_shared<ChatStoreKeyProvider>(secrets);
    std::unique_ptr<ChatHub> hub;
    std::unique_ptr<PhonesModel> phones;
    std::vector<std::unique_ptr<StandInFolder>> folders;
    // Every folder attached, kept by the hub or by the test.
    std::vector<StandInFolder*> wired;
};

} // namespace tevra::test
