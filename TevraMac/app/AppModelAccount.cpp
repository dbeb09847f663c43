// The account-facing events: account and chat events of the primary host, the events of
// extra-folder hosts, and keeping the account service's view of this computer in step.

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatHubError.h"
#include "FolderPath.h"
#include "InvitationReplies.h"
#include "LooseJson.h"
#include "RemoteWorkspaceRuntime.h"
#include "RemoteWorkspaces.h"
#include "VoiceNoteController.h"
#include "WordCase.h"

#include <QFileInfo>

namespace tevra {

namespace {

QString lastComponent(const QString& path) {
    QString p = path;
    // QFileInfo gives an empty name for a path ending in a slash, so trailing slashes go first:
    // "/work/site//" gives "site". The size test keeps a lone "/", which is then returned itself
    // as the name.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = QFileInfo(p).fileName();
    return name.isEmpty() ? p : name;
}

} // namespace

QString AppModel::folderKey(const LocalFolderRef& ref) {
    // The same form as the account service's workspace keys, against which it is compared below:
    // host h1 with workspace w2 gives "h1/w2".
    return ref.hostId + QLatin1Char('/') + ref.workspaceId;
}

// --- Desktop events of the primary host ------------------------------------------------------

void AppModel::consumePrimaryChatEvent(const QJsonObject& event) {
    // Account events and events of remote workspaces are handled even without a main folder.
    // Whatever is left belongs to the main folder's own chats and is dropped when no folder is
    // set.
    const QString type = loose::textOr(event, QStringLiteral("type"));
    if (type == QLatin1String("account_state") || type == QLatin1String("remote_workspaces_changed")) {
        account_->event(event);
    } else if (type == QLatin1String("account_logged_out")) {
        appendLog(QStringLiteral("The account service logged out (") +
                  diagnosticIdentifier(loose::text(event, QStringLiteral("reason"))) + QLatin1Char(')'));
        accountEndedElsewhere();
    } else if (type == QLatin1String("account_workspace_removed")) {
        workspaceRemoved(event);
    } else if (type == QLatin1String("account_folder_invites_needed")) {
        folderInvitesNeeded(event);
    } else if (type == QLatin1String("remote_chat_event")) {
        // An event that yields no route is dropped, since there is no connection to give it to.
        if (const auto route = RemoteWorkspaces::route(event))
            chats_->desktopEvent(route->connectionId, route->event);
    } else if (!settings_.workspacePath.isEmpty()) {
        chats_->desktopEvent(primaryHostId(), event);
    }
}

void AppModel::workspaceRemoved(const QJsonObject& event) {
    const QString name =
        loose::nonEmptyText(event, QStringLiteral("name")).value_or(QStringLiteral("A connection"));
    const QString place =
        loose::nonEmptyText(event, QStringLiteral("byName")).value_or(QStringLiteral("another device"));
    const QJsonValue local = event.value(QStringLiteral("local"));
    const auto key = loose::text(event, QStringLiteral("workspaceKey"));
    // Only a real JSON true together with a key leads to a removal on this computer. The string
    // "true" or a missing key falls through to the plain notice.
    if (local.isBool() && local.toBool() && key) {
        removeFolderRemovedElsewhere(*key, name, place);
        return;
    }
    chats_->setNotice(name + QStringLiteral(" was removed on ") + place + QLatin1Char('.'));
}

void AppModel::folderInvitesNeeded(const QJsonObject& event) {
    const auto phone = loose::text(event, QStringLiteral("phoneDeviceId"));
    if (!phone)
        return;
    QSet<QString> keys;
    // A missing or mistyped list reads as an empty array, and entries that are not strings are
    // skipped. The hub is then still called, with no hosts.
    for (const QJsonValue& v : event.value(QStringLiteral("workspaceKeys")).toArray()) {
        if (v.isString())
            keys.insert(v.toString());
    }
    QStringList hosts;
    // Keys are turned into the connection ids the hub knows. A key that matches no local folder
    // drops out: with only h1/w1 here, h1/w1 and h9/w1 give one host.
    for (const LocalFolderRef& ref : localFolderRefs()) {
        if (keys.contains(folderKey(ref)))
            hosts.append(ref.connectionId);
    }
    chats_->inviteLinkedPhone(*phone, hosts);
}

// --- Runtime events of extra-folder hosts ----------------------------------------------------

void AppModel::consumeSecondary(const QString& folder, const RuntimeEvent& event) {
    // For extra-folder hosts the folder path is also the host id, so it is passed on whole, while
    // the short name is used only in text people read.
    const QString name = lastComponent(folder);
    const QString prefix = QLatin1Char('[') + name + QStringLiteral("] ");
    const QString& m = event.method;
    if (m == QLatin1String("host.prompt")) {
        consumePrompt(event, folder, name);
    } else if (m == QLatin1String("host.message")) {
        const QString severity = event.string(QStringLiteral("severity")).value_or(QStringLiteral("info"));
        const QString text = event.string(QStringLiteral("message")).value_or(QString());
        // Anything but info is also shown as a notice. For /work/site, a "warning" saying "Disk
        // full" logs "[site] Warning: Disk full" and shows "site: Disk full". A missing severity
        // counts as info, and an empty text is logged but not shown.
        const bool info = severity == QLatin1String("info");
        appendLog(prefix + (info ? text : WordCase::capitalized(severity) + QStringLiteral(": ") + text));
        if (!info && !text.isEmpty())
            addNotice(severity, name + QStringLiteral(": ") + text);
    } else if (m == QLatin1String("host.show_pairing")) {
        // The request is ignored unless the account status is unsupported.
        if (account_->snapshot().status == AccountStatus::unsupported)
            chats_->setLinkSheetRequest(folder);
    } else if (m == QLatin1String("runtime.error")) {
        // The stopped host can no longer take an answer, so its waiting approvals go. Those of
        // other hosts stay.
        removeApprovals([&](const PendingApproval& a) { return a.hostId == folder; });
        appendLog(prefix +
                  event.string(QStringLiteral("message")).value_or(QStringLiteral("The host stopped.")));
        chats_->hostEvent(folder, event);
    } else if (m == QLatin1String("runtime.ready")) {
        chats_->hostEvent(folder, event);
        // A revoke left over from before is taken up once the host is ready, but not in the middle
        // of a logout. The fleet may have no runtime for the folder by now, hence the second test.
        if (!account_->loggingOut()) {
            if (auto runtime = fleet_->runtime(folder))
                finishPendingRevoke(folder, runtime);
        }
    } else if (m == QLatin1String("host.state")) {
        chats_->hostEvent(folder, event);
    } else if (m == QLatin1String("runtime.requestError")) {
        appendLog(prefix + event.string(QStringLiteral("request")).value_or(QStringLiteral("Request")) +
                  QStringLiteral(" failed: ") +
                  event.string(QStringLiteral("message")).value_or(QStringLiteral("Unknown error")));
    }
}

// --- Account changes -------------------------------------------------------------------------

void AppModel::accountChanged() {
    const AccountSnapshot& snapshot = account_->snapshot();
    const bool loggedIn = snapshot.status == AccountStatus::loggedIn;
    voice_->setAvailable(loggedIn);
    if (loggedIn) {
        const QPointer<AppModel> self(this);
        // The hub keeps this carrier, so it holds the model weakly. carryInvitation() answers with
        // a failure if the model has gone.
        chats_->setLinkCarrier(
            [self](const QJsonObject& payload, std::function<void(LinkCarrierResult)> done) {
                carryInvitation(self, payload, std::move(done));
            });
    } else {
        voice_->cancel(); // a take in progress is abandoned
        chats_->setLinkCarrier(nullptr);
    }
    // When logged out both sets stay empty, so the code below also withdraws the phones of the
    // account just left.
    QSet<QString> linked;
    QSet<QString> online;
    if (loggedIn) {
        for (const LinkedPhone& phone : snapshot.phones) {
            linked.insert(phone.deviceId);
            if (phone.online)
                online.insert(phone.deviceId);
        }
    }
    // A reconcile is scheduled only when the set of linked phones changes. A phone merely going
    // online or offline updates the second set alone.
    if (linked != chats_->linkedPhoneIds()) {
        chats_->setLinkedPhoneIds(linked);
        chats_->scheduleReconcile(1.5);
    }
    chats_->setOnlineLinkedPhoneIds(online);
    syncRemoteConnections();
    syncLocalFolders();
}

QCoro::Task<> AppModel::carryInvitation(QPointer<AppModel> self, QJsonObject payload,
                                        std::function<void(LinkCarrierResult)> done) {
    if (!self) {
        done(LinkCarrierResult::failed(ChatHubError::hostGone().toAppError()));
        co_return;
    }
    // Neither this coroutine nor sendFolderInvitation() reads the model after its await. Keep it
    // so, or test self again, because the model may be destroyed meanwhile.
    auto send = self->sendFolderInvitation(std::move(payload));
    LinkCarrierResult result = co_await std::move(send);
    done(std::move(result));
}

QCoro::Task<LinkCarrierResult> AppModel::sendFolderInvitation(QJsonObject payload) {
    QJsonArray args{payload};
    auto call =
        callDefault(QStringLiteral("tevra.desktop.account.sendFolderInvitation"), std::move(args), 30);
    const CallResult reply = co_await std::move(call);
    // A failed call keeps its own error. A reply that succeeded but is not an object counts as a
    // failure too, so the count below always has an object to read.
    if (!reply.ok())
        co_return LinkCarrierResult::failed(*reply.error);
    if (!reply.value || !reply.value->isObject())
        co_return LinkCarrierResult::failed(
            ChatHubError::badReply(QStringLiteral("sendFolderInvitation")).toAppError());
    // Clamped before it becomes an integer: 1e300 or NaN must not; nor can a count be negative.
    co_return LinkCarrierResult::reached(
        std::max<qint64>(0, InvitationReplies::sentCount(reply.value->toObject())));
}

// --- This computer's folders in the account --------------------------------------------------

QList<LocalFolderRef> AppModel::localFolderRefs() const {
    QList<LocalFolderRef> refs;
    for (const ChatConnection& connection : chats_->localConnections()) {
        // Connections that give no folder reference are left out, so the result can be shorter
        // than the hub's list.
        if (auto ref = LocalFolderRef::fromConnection(connection))
            refs.append(*ref);
    }
    return refs;
}

void AppModel::syncLocalFolders() {
    const QList<LocalFolderRef> refs = localFolderRefs();
    // Remembered before the login test and not removed here, so that
    // removeFolderRemovedElsewhere() can still resolve a key after the folder has left the hub's
    // list.
    for (const LocalFolderRef& ref : refs)
        knownFolders_.insert(folderKey(ref), ref);
    if (account_->snapshot().status != AccountStatus::loggedIn || !runtimeState_.isReady()) {
        // Forgetting the sent list makes the next sync after a login or a restart send it again,
        // even if the folders are the same.
        sentLocalFolders_.reset();
        return;
    }
    // An unset value means nothing is known to be sent, which differs from an empty list that was
    // sent. The comparison includes order, so the same folders rearranged are sent again.
    if (sentLocalFolders_ && *sentLocalFolders_ == refs)
        return;
    // Recorded before the reply, so further syncs during the call do not send the same list twice.
    sentLocalFolders_ = refs;
    sendLocalFolders(QPointer<AppModel>(this), refs);
}

QCoro::Task<> AppModel::sendLocalFolders(QPointer<AppModel> self, QList<LocalFolderRef> refs) {
    if (!self)
        co_return;
    QJsonArray wire;
    for (const LocalFolderRef& ref : refs)
        wire.append(ref.wire());
    QJsonArray args{wire};
    auto call =
        self->callDefault(QStringLiteral("tevra.desktop.account.setLocalFolders"), std::move(args), 15);
    const CallResult reply = co_await std::move(call);
    // The service may lack the list now: the next sync sends it again.
    if (self && !reply.ok())
        self->sentLocalFolders_.reset();
}

void AppModel::syncRemoteConnections() {
    const QList<LocalFolderRef> local = localFolderRefs();
    QList<RemoteWorkspace> kept;
    if (account_->snapshot().status == AccountStatus::loggedIn) {
        for (const RemoteWorkspace& w : account_->workspaces()) {
            const bool own = std::any_of(local.cbegin(), local.cend(), [&](const LocalFolderRef& ref) {
                // Workspaces of this computer's own hosts are left out, since they are already
                // connected locally. The slash ends the host id: for host h1, "h1/w3" matches and
                // "h10/w3" does not.
                return w.key == folderKey(ref) || w.key.startsWith(ref.hostId + QLatin1Char('/'));
            });
            if (!own)
                kept.append(w);
        }
    }
    QSet<QString> wanted;
    for (const RemoteWorkspace& w : kept)
        wanted.insert(QStringLiteral("remote:") + w.key);
    // When logged out the wanted set is empty, so every remote connection is detached here.
    for (const QString& id : chats_->remoteHostIds()) {
        if (wanted.contains(id))
            continue;
        chats_->detachHost(id);
        remoteRuntimes_.remove(id);
    }
    for (const RemoteWorkspace& w : kept) {
        const QString id = QStringLiteral("remote:") + w.key;
        // An existing runtime is reused, so a repeated sync does not replace the object behind a
        // live connection.
        std::shared_ptr<RemoteWorkspaceRuntime> runtime = remoteRuntimes_.value(id);
        if (!runtime) {
            // Held weakly, so that remote runtimes do not keep the primary supervisor alive.
            runtime = std::make_shared<RemoteWorkspaceRuntime>(
                w.key, std::weak_ptr<RuntimeControlling>(supervisor_));
            remoteRuntimes_.insert(id, runtime);
        }
        // Done for known connections as well, so a changed name or readiness reaches the hub. The
        // status follows because it is set on the connection by its id.
        chats_->attachRemote(id, w.name, w.hostKind, runtime, runtimeState_.isReady());
        chats_->setRemoteStatus(id, w.status, w.error, w.failure, w.checking);
    }
}

void AppModel::removeFolderRemovedElsewhere(const QString& key, const QString& name, const QString& place) {
    std::optional<LocalFolderRef> ref;
    for (const LocalFolderRef& r : localFolderRefs()) {
        if (folderKey(r) == key) {
            ref = r;
            break;
        }
    }
    // The current folders are tried first and the remembered ones only if they have no match.
    if (!ref && knownFolders_.contains(key))
        ref = knownFolders_.value(key);
    // A remembered folder may have been removed here already. Then nothing is removed, logged or
    // announced.
    if (!ref || !isFolderConnection(ref->connectionId))
        return;
    appendLog(QStringLiteral("A phone removed the connection ") + lastComponent(ref->connectionId));
    removeFolderConnection(ref->connectionId);
    chats_->setNotice(QStringLiteral("Removed ") + name + QStringLiteral(": it was removed on ") + place +
                      QStringLiteral(". The folder stays on this computer."));
}

} // namespace tevra
