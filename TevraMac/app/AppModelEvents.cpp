// The hosts' events, each handed to the model that owns its kind.

#include "AccountModel.h"
#include "AgentsModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatHubError.h"
#include "FoldersModel.h"
#include "HostLinkError.h"
#include "InvitationReplies.h"
#include "LogoutFlow.h"
#include "LooseJson.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "RemoteWorkspaces.h"
#include "TerminalsModel.h"
#include "VoiceNoteController.h"

#include "FolderName.h"
#include <QFileInfo>

namespace tevra {

// --- Runtime events of the primary host ------------------------------------------------------

void AppModel::consume(const RuntimeEvent& event) {
    // Events with a fixed owner are matched by name first. What is left is offered to the agents,
    // terminals and prompts models in that order.
    const QString& m = event.method;
    if (m == QLatin1String("runtime.ready")) {
        hostReady(event);
    } else if (m == QLatin1String("host.state")) {
        // A late answer after a stop, a failure or sleep must not bring its state back.
        if (host_->runtimeState().isReady()) {
            // The relay model and the chats both follow the host state, so the same event goes to
            // each of them.
            relay_->applyHostState(event.params);
            forwardToChats(event);
        }
    } else if (m == QLatin1String("runtime.error")) {
        hostError(event);
    } else if (m == QLatin1String("runtime.response")) {
        consumeResponse(event);
    } else if (m == QLatin1String("runtime.requestError")) {
        requestFailed(event);
    } else if (m == QLatin1String("host.status_text")) {
        host_->setCoreStatus(event.string(QStringLiteral("text")).value_or(QString()));
    } else if (m == QLatin1String("host.show_pairing")) {
        // The link sheet is requested only when the account status is unsupported and a main
        // folder is set. Otherwise the event is dropped without a log line.
        if (account_->snapshot().status == AccountStatus::unsupported && host_->hasFolder())
            chats_->setLinkSheetRequest(host_->hostId());
    } else if (m == QLatin1String("host.open_settings")) {
        openSettings(NavigationPage::connections);
    } else if (!agents_->consume(event) && !terminals_->consume(event) && !prompts_->consume(event)) {
        // Reached when none of the three models took the event: the chain of && stops at the first
        // consume that returns true, so an event has one taker. Only the name is logged, not the
        // contents.
        diagnostics_->append(QStringLiteral("Event: ") + m);
    }
}

// The runtime state turns ready before anything else, because the later steps send requests to
// this host and host.state events are dropped while it is not ready.
void AppModel::hostReady(const RuntimeEvent& event) {
    host_->setRuntimeState(RuntimeState::ready());
    relay_->hostReady();
    folders_->refreshWorkspaces();
    // The ready event carries a host state in its own parameters, so the relay status can be
    // filled in at once instead of after the first poll.
    relay_->applyHostState(event.params);
    forwardToChats(event);
    host_->request(QStringLiteral("agents.status"));
    terminals_->refresh();
    startStatePolling();
    // A new host process has no folder list yet.
    folders_->forgetSentFolders();
    // The account model keeps this function, and the host may be gone by the time it is called.
    // The guarded pointer lets accountCall notice that and answer with a failure.
    const QPointer<PrimaryHost> host(host_.get());
    account_->hostReady([host](QString command, QJsonArray args, double timeout) {
        return accountCall(host, std::move(command), std::move(args), timeout);
    });
    if (account_->logoutInterrupted()) {
        diagnostics_->append(QStringLiteral("Finishing a logout the last run did not finish"));
        // Queued, so the logout starts from the event loop once hostReady has returned and not in
        // the middle of it.
        QMetaObject::invokeMethod(
            this, [this] { logout_->performLogout(true); }, Qt::QueuedConnection);
    } else if (host_->hasFolder() && !account_->loggingOut()) {
        // A pending revoke is finished only when no logout is being resumed or running, and it
        // needs the main folder together with its running host.
        logout_->finishPendingRevoke(host_->settings().workspacePath, host_->supervisor());
    }
}

// Polling stops first, so no further state request goes to a host that has failed. Once the state
// is failed, consume also drops any host.state answer still on its way.
void AppModel::hostError(const RuntimeEvent& event) {
    stopStatePolling();
    const QString message =
        event.string(QStringLiteral("message")).value_or(QStringLiteral("Unknown runtime error"));
    host_->setRuntimeState(RuntimeState::failed(message));
    relay_->hostDown();
    account_->hostDown();
    forwardToChats(event);
    // Agents whose check was still open get the host's message as their reason, as no answer will
    // come from this host.
    agents_->markCheckingFailed(message);
}

void AppModel::consumeResponse(const RuntimeEvent& event) {
    const auto name = event.string(QStringLiteral("request"));
    if (!name)
        return;
    const QJsonObject result = loose::object(event.params, QStringLiteral("result")).value_or(QJsonObject());
    // All three models are handed the reply and choose by request name. The relay and terminals
    // models get the event as well, since some of its fields lie outside the result object.
    relay_->response(*name, event, result);
    agents_->response(*name, result);
    terminals_->response(*name, event, result);
}

void AppModel::requestFailed(const RuntimeEvent& event) {
    const QString request =
        event.string(QStringLiteral("request")).value_or(QStringLiteral("Runtime request"));
    const std::optional<QString> message = event.string(QStringLiteral("message"));
    // The models get the message as an optional, so they can tell a missing one from a text and
    // choose their own wording. The fallback "Unknown error" is used for the log line alone.
    agents_->requestFailed(request, message);
    relay_->requestFailed(request, message);
    terminals_->requestFailed(request, message);
    diagnostics_->append(request + QStringLiteral(" failed: ") +
                         message.value_or(QStringLiteral("Unknown error")));
}

// Takes its arguments by value, since a coroutine can outlive the references of the code that
// started it.
QCoro::Task<CallResult> AppModel::accountCall(QPointer<PrimaryHost> host, QString command, QJsonArray args,
                                              double timeoutSeconds) {
    // A host that is gone gives an ordinary failed result, so the caller handles it like any other
    // failed call.
    if (!host)
        co_return CallResult::failure(HostLinkError::notConnected().toAppError());
    auto call = host->call(std::move(command), std::move(args), timeoutSeconds);
    co_return co_await std::move(call);
}

// --- Desktop events of the primary host ------------------------------------------------------

void AppModel::consumePrimaryChatEvent(const DesktopEvent& desktop) {
    using Kind = DesktopEvent::Kind;
    const QJsonObject& event = desktop.body;
    switch (desktop.kind) {
    case Kind::accountState:
    case Kind::remoteWorkspacesChanged:
        account_->event(event);
        return;
    case Kind::accountLoggedOut:
        // The reason passes through diagnosticIdentifier instead of being logged as the raw text
        // of the event.
        diagnostics_->append(QStringLiteral("The account service logged out (") +
                             diagnosticIdentifier(loose::text(event, QStringLiteral("reason"))) +
                             QLatin1Char(')'));
        logout_->accountEndedElsewhere();
        return;
    case Kind::workspaceRemoved:
        folders_->workspaceRemoved(event);
        return;
    case Kind::folderInvitesNeeded:
        folders_->folderInvitesNeeded(event);
        return;
    case Kind::remoteChatEvent:
        // A remote chat event wraps another desktop event. The route yields the connection id and
        // the inner body, which is read again and handed to the hub under that id. If either step
        // fails, the event is dropped.
        if (const auto route = RemoteWorkspaces::route(event)) {
            if (const auto inner = DesktopEvent::read(route->event))
                chats_->consume(route->connectionId, *inner);
        }
        return;
    default:
        // Other kinds belong to the chats of the main folder and go to the hub under the primary
        // host's id. With no folder set they are dropped.
        if (host_->hasFolder())
            chats_->consume(host_->hostId(), desktop);
        return;
    }
}

// --- Runtime events of extra-folder hosts ----------------------------------------------------

void AppModel::consumeSecondary(const QString& folder, const RuntimeEvent& event) {
    // The short name labels log lines and messages, so a folder ending in "site" logs as "[site]
    // ...". The full folder string serves as the host id in the calls below.
    const QString name = folderName(folder);
    const QString prefix = QLatin1Char('[') + name + QStringLiteral("] ");
    // A method not matched by this chain is ignored without a trace, whereas consume logs the
    // names that nobody takes.
    const QString& m = event.method;
    if (m == QLatin1String("host.prompt")) {
        prompts_->consumePrompt(event, folder, name);
    } else if (m == QLatin1String("host.message")) {
        prompts_->hostMessage(event, prefix, name + QStringLiteral(": "));
    } else if (m == QLatin1String("host.show_pairing")) {
        if (account_->snapshot().status == AccountStatus::unsupported)
            chats_->setLinkSheetRequest(folder);
    } else if (m == QLatin1String("runtime.error")) {
        // Approvals asked for by this host go when it fails, because the process that would
        // receive the answer has stopped. Those of other folders stay.
        prompts_->removeApprovals([&](const PendingApproval& a) { return a.hostId == folder; });
        diagnostics_->append(
            prefix + event.string(QStringLiteral("message")).value_or(QStringLiteral("The host stopped.")));
        chats_->consume(folder, event);
    } else if (m == QLatin1String("runtime.ready")) {
        chats_->consume(folder, event);
        // The chats hear that the host is ready first. A revoke left over for this folder is then
        // finished through its own runtime, unless a logout is under way.
        if (!account_->loggingOut()) {
            if (auto runtime = fleet_->runtime(folder))
                logout_->finishPendingRevoke(folder, runtime);
        }
    } else if (m == QLatin1String("host.state")) {
        chats_->consume(folder, event);
    } else if (m == QLatin1String("runtime.requestError")) {
        diagnostics_->append(
            prefix + event.string(QStringLiteral("request")).value_or(QStringLiteral("Request")) +
            QStringLiteral(" failed: ") +
            event.string(QStringLiteral("message")).value_or(QStringLiteral("Unknown error")));
    }
}

// --- Account changes -------------------------------------------------------------------------

void AppModel::accountChanged() {
    // The dependent models are set from the whole snapshot and not from a difference, so running
    // this again with the same account state is fine.
    const AccountSnapshot& snapshot = account_->snapshot();
    const bool loggedIn = snapshot.status == AccountStatus::loggedIn;
    voice_->setAvailable(loggedIn);
    if (loggedIn) {
        // The phones model holds on to this function. Through the guarded pointer, a call made
        // after the model is gone still reaches carryInvitation, which answers with a failure.
        const QPointer<AppModel> self(this);
        phones_->setLinkCarrier(
            [self](const QJsonObject& payload, std::function<void(LinkCarrierResult)> done) {
                carryInvitation(self, payload, std::move(done));
            });
    } else {
        voice_->cancel(); // a take in progress is abandoned
        phones_->setLinkCarrier(nullptr);
    }
    // Both sets stay empty unless the account is logged in, so a logout clears the linked and
    // online phones through the same lines as any other change.
    QSet<QString> linked;
    QSet<QString> online;
    if (loggedIn) {
        for (const LinkedPhone& phone : snapshot.phones) {
            linked.insert(phone.deviceId);
            if (phone.online)
                online.insert(phone.deviceId);
        }
    }
    // Only a change in which phones are linked schedules a reconcile. If A and B are linked and B
    // goes offline, this set stays the same and just the online set below shrinks.
    if (linked != phones_->linkedPhoneIds()) {
        phones_->setLinkedPhoneIds(linked);
        chats_->scheduleReconcile(1.5);
    }
    phones_->setOnlineLinkedPhoneIds(online);
    folders_->syncRemoteConnections();
    folders_->syncLocalFolders();
}

// Calls done exactly once on either path: at once with a failure when the model is gone, or with
// the result after the wait. Nothing of the model is used after the wait.
QCoro::Task<> AppModel::carryInvitation(QPointer<AppModel> self, QJsonObject payload,
                                        std::function<void(LinkCarrierResult)> done) {
    if (!self) {
        done(LinkCarrierResult::failed(ChatHubError::hostGone().toAppError()));
        co_return;
    }
    auto send = self->sendFolderInvitation(std::move(payload));
    LinkCarrierResult result = co_await std::move(send);
    done(std::move(result));
}

// Members are read only before the wait; afterwards the coroutine works on the reply alone.
QCoro::Task<LinkCarrierResult> AppModel::sendFolderInvitation(QJsonObject payload) {
    QJsonArray args{payload};
    // The payload is the single element of the argument array, and 30 is the timeout in seconds.
    auto call =
        host_->call(QStringLiteral("tevra.desktop.account.sendFolderInvitation"), std::move(args), 30);
    const CallResult reply = co_await std::move(call);
    // A failed call hands on its own error. A call that succeeded but did not return an object is
    // reported as a bad reply, so it cannot pass for an invitation that reached nobody.
    if (!reply.ok())
        co_return LinkCarrierResult::failed(*reply.error);
    if (!reply.value || !reply.value->isObject())
        co_return LinkCarrierResult::failed(
            ChatHubError::badReply(QStringLiteral("sendFolderInvitation")).toAppError());
    // Clamped before it becomes an integer: 1e300 or NaN must not; nor can a count be negative.
    co_return LinkCarrierResult::reached(
        std::max<qint64>(0, InvitationReplies::sentCount(reply.value->toObject())));
}

} // namespace tevra
