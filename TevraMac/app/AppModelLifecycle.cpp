// Bringing the hosts up and down as a whole.

#include "AccountModel.h"
#include "AgentsModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatScheduledWork.h"
#include "FoldersModel.h"
#include "NativeSettingsStore.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "TerminalsModel.h"
#include "VoiceNoteController.h"
#include "VoiceNoteStore.h"

namespace tevra {

// Brings up the primary host and then the fleet. A call while the host is starting, ready or
// sleeping returns at once; only a stopped or failed host goes on. So a restart has to pass
// through stop() first, as restartServices() and restartWithSettings() do.
void AppModel::start() {
    const RuntimeState& state = host_->runtimeState();
    if (state.isStarting() || state.isReady() || state.isSleeping())
        return;

    NativeSettingsStore& store = host_->store();
    if (host_->settings().relayEnabled) {
        // A blank token can mean that the store could not be read earlier rather than that none
        // was set, so it is read once more. A token found now must reach the settings, the relay
        // model and the supervisor before the supervisor starts below.
        if (host_->settings().relayToken.trimmed().isEmpty() && store.relayTokenReadError()) {
            if (const std::optional<QString> token = store.reloadRelayToken()) {
                NativeSettings next = host_->settings();
                next.relayToken = *token;
                host_->setSettings(next);
                // A token the relay model already holds is kept; only an empty one is filled in.
                if (relay_->relayToken().isEmpty())
                    relay_->setRelayToken(*token);
                host_->supervisor()->apply(host_->settings());
            }
        }
        // Still no token and a read error on record: the start ends as failed, before the
        // supervisor or the fleet is touched. An empty token without a read error does not stop
        // the start.
        if (host_->settings().relayToken.isEmpty()) {
            if (const std::optional<QString> error = store.relayTokenReadError()) {
                relay_->setConnectionError(*error);
                host_->setRuntimeState(RuntimeState::failed(*error));
                openSettings(NavigationPage::connections);
                diagnostics_->append(*error);
                return;
            }
        }
    }

    relay_->setConnectionError(std::nullopt);
    host_->setRuntimeState(RuntimeState::starting());
    forwardToChats(RuntimeEvent{QStringLiteral("runtime.starting"), {}});
    agents_->markAllChecking();
    diagnostics_->append(QStringLiteral("Starting Tevra (") + profile_.appName + QLatin1Char(')'));

    // A failure here is recorded and passed to the chats but does not return: the fleet is still
    // synced and polled, so the other hosts come up without the primary one.
    if (const std::optional<AppError> error = host_->supervisor()->start()) {
        host_->setRuntimeState(RuntimeState::failed(error->description));
        diagnostics_->append(QStringLiteral("Runtime failed: ") + error->description);
        forwardToChats(
            RuntimeEvent{QStringLiteral("runtime.error"), {{QStringLiteral("message"), error->description}}});
    }
    fleet_->sync(host_->settings(), true);
    fleet_->startPolling(kFleetPollSeconds);
}

// Shared by stop(), shutdown() and resetForLogout(). With allApprovals false the open questions of
// the fleet's hosts survive; stop() removes the primary host's own beforehand.
void AppModel::clearPrimaryState(bool allApprovals) {
    if (allApprovals)
        prompts_->clearApprovals();
    relay_->clear();
    terminals_->clear();
    host_->setRuntimeState(RuntimeState::stopped());
}

void AppModel::stop() {
    stopStatePolling();
    // An empty hostId marks a question of the primary host, the same test resolveApproval() uses
    // to pick the runtime that gets the answer.
    prompts_->removeApprovals([](const PendingApproval& a) { return a.hostId.isEmpty(); });
    host_->supervisor()->stop();
    clearPrimaryState(false);
    forwardToChats(RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    folders_->refreshWorkspaces();
}

void AppModel::shutdown() {
    stopStatePolling();
    // The primary runtime and those detached from the fleet go into one list, so that they are
    // stopped together and not one after another.
    QList<std::shared_ptr<RuntimeControlling>> runtimes{host_->supervisor()};
    runtimes.append(fleet_->detachAll());
    stopConcurrently(runtimes);
    clearPrimaryState(true);
}

void AppModel::prepareForSleep() {
    if (!host_->runtimeState().isReady())
        return;
    host_->setRuntimeState(RuntimeState::sleeping());
    // Only a ready host gets this far, so resumeAfterSleep() can take the sleeping state as proof
    // that the host was ready before.
    relay_->hostDown();
    host_->supervisor()->sendNotification(QStringLiteral("lifecycle.sleep"));
}

void AppModel::resumeAfterSleep() {
    // Sent whatever state the primary host is in. A sleeping host then becomes ready again, a
    // stopped one is started, and a failed one is left as it is.
    host_->supervisor()->sendNotification(QStringLiteral("lifecycle.wake"));
    for (const auto& slot : fleet_->fleetSlots()) {
        if (slot->state.isReady())
            slot->runtime->sendRequest(QStringLiteral("state"), {});
    }
    if (host_->runtimeState().isSleeping()) {
        host_->setRuntimeState(RuntimeState::ready());
        host_->request(QStringLiteral("state"));
    } else if (host_->runtimeState().isStopped()) {
        start();
    }
}

void AppModel::refresh() {
    host_->request(QStringLiteral("health"));
    host_->request(QStringLiteral("agents.status"), {{QStringLiteral("fresh"), true}});
    host_->request(QStringLiteral("state"));
    terminals_->refresh();
    for (const auto& slot : fleet_->fleetSlots()) {
        if (slot->state.isReady())
            slot->runtime->sendRequest(QStringLiteral("state"), {});
    }
    chats_->refreshAll();
    refreshAccount(QPointer<AppModel>(this));
}

QCoro::Task<> AppModel::refreshAccount(QPointer<AppModel> self) {
    // The model arrives as a guarded pointer because it may be destroyed during a wait. After the
    // first wait only the account model is used, so only that one is checked again.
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
    diagnostics_->append(QStringLiteral("Restarting Tevra's services"));
    stop();
    start();
    // The ids are copied out first, so the loop that restarts hosts does not walk the fleet's own
    // slots while they change.
    QStringList ids;
    for (const auto& slot : fleet_->fleetSlots())
        ids.append(slot->id);
    for (const QString& id : ids)
        fleet_->restart(id);
}

void AppModel::restartWithSettings() {
    // The new settings reach the supervisor, the chats and the fleet before the stop and start, so
    // the host comes back up with them.
    host_->supervisor()->apply(host_->settings());
    attachPrimaryToChats();
    fleet_->sync(host_->settings(), false);
    stop();
    start();
}

void AppModel::saveFailed(const QString& message) {
    relay_->setConnectionError(message);
    openSettings(NavigationPage::connections);
    diagnostics_->append(message);
}

void AppModel::resetForLogout() {
    stopStatePolling();
    clearPrimaryState(true);
    account_->hostDown();
    forwardToChats(RuntimeEvent{QStringLiteral("runtime.stopped"), {}});
    voice_->reset();
    chats_->resetForLogout();
    chats_->voiceNotes().wipe();
    folders_->dropRemoteRuntimes();
}

void AppModel::forwardToChats(const RuntimeEvent& event) {
    // Events named "runtime." concern the remote hosts' chats too: each remote id gets a copy,
    // with the parameters dropped for "runtime.ready" and kept for others, such as the message of
    // "runtime.error". The primary host's chats get the event unchanged, and only when it has a
    // folder.
    if (event.method.startsWith(QLatin1String("runtime."))) {
        const bool ready = event.method == QLatin1String("runtime.ready");
        for (const QString& id : chats_->remoteHostIds())
            chats_->consume(id, RuntimeEvent{event.method, ready ? QJsonObject() : event.params});
    }
    if (host_->hasFolder())
        chats_->consume(host_->hostId(), event);
}

// --- The state poll --------------------------------------------------------------------------

void AppModel::startStatePolling() {
    // Cancelling first keeps a second call from leaving two chains of ticks running.
    stopStatePolling();
    scheduleStatePoll();
}

void AppModel::scheduleStatePoll() {
    const QPointer<AppModel> self(this);
    statePoll_ = scheduler_->schedule(kStatePollSeconds, [self] {
        if (self)
            self->statePollTick();
    });
}

void AppModel::statePollTick() {
    // The next tick first: it keeps running while the host is starting, sleeping or failed.
    scheduleStatePoll();
    if (!host_->runtimeState().isReady())
        return;
    host_->request(QStringLiteral("state"));
    folders_->syncLocalFolders();
}

void AppModel::stopStatePolling() {
    if (statePoll_)
        statePoll_->cancel();
    statePoll_.reset();
}

} // namespace tevra
