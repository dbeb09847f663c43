#pragma once

// A stand-in hub whose primary host also serves an account model, routed as the application
// model routes it: the ready host becomes the account's caller and a stop or failure takes
// it away; account and remote-workspace events go to the account, remote chat events to the
// remote connection they name, and everything else to the hub.

#include "AccountModel.h"
#include "RemoteWorkspaces.h"
#include "RuntimeCall.h"
#include "StandInHub.h"

#include <QSettings>

#include <memory>

namespace tevra::test {

class StandInAccountHub : public StandInHub {
public:
    ~StandInAccountHub() override {
        account.reset();
        stopAll();
    }

    // The primary host with `controls` in its standin.json, and the account model on it with
    // its preferences in the host's scratch folder; nothing starts yet.
    StandInFolder& attachAccount(const QJsonObject& controls) {
        StandInFolder& f = attach(true, controls);
        primaryId = f.id;
        defaults = std::make_unique<QSettings>(f.place.root.path() + QStringLiteral("/prefs.ini"),
                                               QSettings::IniFormat);
        account = std::make_unique<AccountModel>(nullptr, defaults.get());
        std::weak_ptr<RuntimeSupervisor> weak = f.supervisor;
        // The application model's caller: the primary host's call, resumed on the main thread.
        caller = [weak](QString command, QJsonArray args, double timeout) -> QCoro::Task<CallResult> {
            // Named objects only: GCC 12 destroys some temporaries of a co_await twice.
            std::shared_ptr<RuntimeControlling> runtime = weak.lock();
            auto call = runtimeCall(runtime, std::move(command), std::move(args), timeout);
            co_return co_await call;
        };
        return f;
    }

    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<AccountModel> account;

protected:
    void route(const QString& id, const RuntimeEvent& e) override {
        StandInHub::route(id, e);
        if (!account || id != primaryId)
            return;
        if (e.method == QLatin1String("runtime.ready"))
            account->hostReady(caller);
        else if (e.method == QLatin1String("runtime.error") || e.method == QLatin1String("runtime.stopped"))
            account->hostDown();
    }

    void route(const QString& id, const DesktopEvent& e) override {
        if (!account || id != primaryId) {
            StandInHub::route(id, e);
            return;
        }
        switch (e.kind) {
        case DesktopEvent::Kind::accountState:
        case DesktopEvent::Kind::remoteWorkspacesChanged:
            account->event(e.body);
            return;
        case DesktopEvent::Kind::remoteChatEvent:
            if (const auto remote = RemoteWorkspaces::route(e.body))
                hub->desktopEvent(remote->connectionId, remote->event);
            return;
        default:
            StandInHub::route(id, e);
            return;
        }
    }

private:
    QString primaryId;
    AccountModel::Caller caller;
};

} // namespace tevra::test
