// Bringing the hosts up and down as a whole.

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatScheduledWork.h"
#include "FolderPath.h"
#include "NativeSettingsStore.h"

#include <thread>
#include <vector>

namespace tevra {

void AppModel::start() {
    if (runtimeState_.isStarting() || runtimeState_.isReady() || runtimeState_.isSleeping())
        return;

    if (settings_.relayEnabled) {
        if (settings_.relayToken.trimmed().isEmpty() && settingsStore_->relayTokenReadError()) {
            if (const std::optional<QString> token = settingsStore_->reloadRelayToken()) {
                settings_.relayToken = *token;
                if (relayToken_.isEmpty())
                    setRelayToken(*token);
                supervisor_->apply(settings_);
            }
        }
        if (settings_.relayToken.isEmpty()) {
            if (const std::optional<QString> error = settingsStore_->relayTokenReadError()) {
                setConnectionError(*error);
                setRuntimeState(RuntimeState::failed(*error));
                openSettings(NavigationPage::connections);
                appendLog(*error);
                return;
            }
        }
    }

    setConnectionError(std::nullopt);
    setRuntimeState(RuntimeState::starting());
    forwardToChats(RuntimeEvent{QStringLiteral("runtime.starting"), {}});
    QList<AgentStatus> checking = agents_;
    for (AgentStatus& agent : checking) {
        agent.detail = QStringLiteral("Checking installation and sign-in status");
        agent.state = QStringLiteral("checking");
    }
    setAgents(checking);
    appendLog(QStringLiteral("Starting Tevra (") + profile_.appName + QLatin1Char(')'));

    if (const std::optional<AppError> error = supervisor_->start()) {
        setRuntimeState(RuntimeState::failed(error->description));
        appendLog(QStringLiteral("Runtime failed: ") + error->description);
        forwardToChats(
            RuntimeEvent{QStringLiteral("runtime.error"), {{QStringLiteral("message"), error->description}}});
    }
    fleet_->sync(settings_, true);
    fleet_->startPolling(kFleetPollSeconds);
}

void AppModel::clearPrimaryState(bool allApprovals) {
    if (allApprovals)
        setPendingApprovals({});
    setPairing(std::nullopt);
    setRegeneratingPairing(false);
    setPairingError(std::nullopt);
    setConnections({});
    setTerminals({});
    setTerminalPresentation(std::nullopt);
    setRelayStatus(QStringLiteral("Not connected"));
    setRuntimeState(RuntimeState::stopped());
}

void AppModel::stop() {
    stopStatePolling();
    removeApprovals([](const PendingApproval& a) { return a.hostId.isEmpty(); });
    supervisor_->stop();
    clearPrimaryState(false);
    forwardToChats(RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    refreshWorkspaces();
}

void AppModel::stopConcurrently(const QList<std::shared_ptr<RuntimeControlling>>& runtimes) {
    // Each orderly stop waits on its own host; together they take as long as the slowest.
    std::vector<std::thread> stops;
    stops.reserve(static_cast<size_t>(runtimes.size()));
    for (const auto& runtime : runtimes)
        stops.emplace_back([runtime] { runtime->stop(); });
    for (std::thread& t : stops)
        t.join();
}

void AppModel::shutdown() {
    stopStatePolling();
    QList<std::shared_ptr<RuntimeControlling>> runtimes{supervisor_};
    runtimes.append(fleet_->detachAll());
    stopConcurrently(runtimes);
    clearPrimaryState(true);
}

void AppModel::prepareForSleep() {
    if (!runtimeState_.isReady())
        return;
    setRegeneratingPairing(false);
    setRuntimeState(RuntimeState::sleeping());
    setConnections({});
    supervisor_->sendNotification(QStringLiteral("lifecycle.sleep"));
}

void AppModel::resumeAfterSleep() {
    supervisor_->sendNotification(QStringLiteral("lifecycle.wake"));
    for (const auto& slot : fleet_->fleetSlots()) {
        if (slot->state.isReady())
            slot->runtime->sendRequest(QStringLiteral("state"), {});
    }
    if (runtimeState_.isSleeping()) {
        setRuntimeState(RuntimeState::ready());
        supervisor_->sendRequest(QStringLiteral("state"), {});
    } else if (runtimeState_.isStopped()) {
        start();
    }
}

void AppModel::refresh() {
    supervisor_->sendRequest(QStringLiteral("health"), {});
    supervisor_->sendRequest(QStringLiteral("agents.status"), {{QStringLiteral("fresh"), true}});
    supervisor_->sendRequest(QStringLiteral("state"), {});
    if (!settings_.workspacePath.isEmpty())
        supervisor_->sendRequest(QStringLiteral("terminal.list"), {});
    for (const auto& slot : fleet_->fleetSlots()) {
        if (slot->state.isReady())
            slot->runtime->sendRequest(QStringLiteral("state"), {});
    }
    chats_->refreshAll();
    refreshAccount(QPointer<AppModel>(this));
}

QCoro::Task<> AppModel::refreshAccount(QPointer<AppModel> self) {
    if (!self)
        co_return;
    QPointer<AccountModel> account(self->account_.get());
    auto state = account->refresh();
    co_await std::move(state);
    if (!account)
        co_return;
    auto workspaces = account->refreshWorkspaces();
    co_await std::move(workspaces);
}

void AppModel::restartServices() {
    appendLog(QStringLiteral("Restarting Tevra's services"));
    stop();
    start();
    QStringList ids;
    for (const auto& slot : fleet_->fleetSlots())
        ids.append(slot->id);
    for (const QString& id : ids)
        fleet_->restart(id);
}

void AppModel::forwardToChats(const RuntimeEvent& event) {
    if (event.method.startsWith(QLatin1String("runtime."))) {
        const bool ready = event.method == QLatin1String("runtime.ready");
        for (const QString& id : chats_->remoteHostIds())
            chats_->consume(id, RuntimeEvent{event.method, ready ? QJsonObject() : event.params});
    }
    if (!settings_.workspacePath.isEmpty())
        chats_->consume(primaryHostId(), event);
}

void AppModel::stopStatePolling() {
    if (statePoll_)
        statePoll_->cancel();
    statePoll_.reset();
}

} // namespace tevra
