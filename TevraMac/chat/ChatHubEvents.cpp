// Host events and host state of ChatHub.
#include "ChatHub.h"

#include "ChatControlsStore.h"
#include "ChatDraft.h"
#include "LooseJson.h"

#include <cmath>

namespace tevra {

void ChatHub::consume(const QString& hostId, const HostEvent& event) {
    if (const auto* runtime = std::get_if<RuntimeEvent>(&event))
        consumeRuntime(hostId, *runtime);
    else
        consumeDesktop(hostId, std::get<DesktopEvent>(event));
}

void ChatHub::hostEvent(const QString& hostId, const RuntimeEvent& event) {
    consume(hostId, event);
}

void ChatHub::desktopEvent(const QString& hostId, const QJsonObject& event) {
    if (const auto read = DesktopEvent::read(event))
        consume(hostId, *read);
}

void ChatHub::consumeRuntime(const QString& hostId, const RuntimeEvent& event) {
    auto e = entry(hostId);
    if (!e)
        return;
    const QString& m = event.method;
    if (m == QStringLiteral("runtime.starting")) {
        setState(hostId, RuntimeState::starting());
    } else if (m == QStringLiteral("runtime.ready")) {
        setState(hostId, RuntimeState::ready());
        if (!event.params.isEmpty())
            applyHostState(hostId, event.params);
        refreshChats(hostId);
        loadSelectedAfterReady(hostId);
        syncUnsyncedDrafts(hostId);
        dropInvitationFailures(hostId);
        if (invitationWork_)
            invitationWork_->revokePending(hostId);
        scheduleReconcile(1.5);
    } else if (m == QStringLiteral("host.state")) {
        applyHostState(hostId, event.params);
    } else if (m == QStringLiteral("runtime.error")) {
        setState(hostId,
                 RuntimeState::failed(
                     event.string(QStringLiteral("message")).value_or(QStringLiteral("The host stopped."))));
    } else if (m == QStringLiteral("runtime.stopped")) {
        setState(hostId, RuntimeState::stopped());
    } else if (m == QStringLiteral("runtime.sleeping")) {
        setState(hostId, RuntimeState::sleeping());
    }
}

void ChatHub::loadSelectedAfterReady(const QString& hostId) {
    if (!selection_ || selection_->hostId != hostId)
        return;
    const ChatKey key = *selection_;
    loadThread(key);
    if (isReady(hostId) && agentControls_)
        agentControls_->load(hostId, agent(key), key.sessionId);
}

void ChatHub::syncUnsyncedDrafts(const QString& hostId) {
    QList<ChatKey> due;
    for (auto it = drafts_.cbegin(); it != drafts_.cend(); ++it) {
        if (it.key().hostId == hostId && !it->timer && it->text != it->synced)
            due.append(it.key());
    }
    for (const ChatKey& key : due)
        syncDraft(key);
}

void ChatHub::setState(const QString& hostId, const RuntimeState& state) {
    auto e = entry(hostId);
    if (!e)
        return;
    e->state = state;
    const bool ready = state.isReady();
    if (!ready) {
        e->online.clear();
        e->relayUp = false;
    }
    updateConnection(hostId, [&](ChatConnection& c) {
        c.hostState = state;
        if (!ready) {
            for (ConnectionStatus& d : c.devices)
                d.status = QStringLiteral("offline");
            c.relayConnected = false;
        }
    });
}

void ChatHub::applyHostState(const QString& hostId, const QJsonObject& state) {
    auto e = entry(hostId);
    if (!e)
        return;
    const QJsonObject relay = loose::object(state, QStringLiteral("relay")).value_or(QJsonObject());
    const bool active = loose::boolean(relay, QStringLiteral("active"));
    const bool connected = loose::boolean(relay, QStringLiteral("connected"));
    const std::optional<QString> url = loose::text(relay, QStringLiteral("url"));
    const QList<ConnectionStatus> devices =
        ConnectionStatus::list(loose::objects(state, QStringLiteral("devices")));
    const auto pairingObject = loose::object(state, QStringLiteral("pairing"));
    const std::optional<PairingPresentation> pairing =
        pairingObject ? PairingPresentation::fromPairing(*pairingObject) : std::nullopt;
    const std::optional<QString> workspaceName = loose::nestedName(state, QStringLiteral("workspace"));

    updateConnection(hostId, [&](ChatConnection& c) {
        c.relayActive = active;
        c.relayConnected = connected;
        c.relayURL = url;
        c.pairing = pairing;
        c.devices = devices;
        if (workspaceName)
            c.name = *workspaceName;
    });

    QSet<QString> paired;
    QSet<QString> online;
    for (const ConnectionStatus& d : devices) {
        paired.insert(d.id);
        if (d.status == QStringLiteral("connected"))
            online.insert(d.id);
    }
    const bool justConnected = connected && !e->relayUp;
    e->stateKnown = true;
    e->online = online;
    e->relayUp = connected;
    if (justConnected)
        dropInvitationFailures(hostId);
    if (connected && e->state.isReady() && invitationWork_)
        invitationWork_->flushLinkedInvites(hostId);
    if (paired != e->paired || justConnected) {
        e->paired = paired;
        scheduleReconcile(1.5);
    }
    if (invitationWork_)
        invitationWork_->settleRevocations();
}

void ChatHub::setRemoteStatus(const QString& hostId, const QString& status,
                              const std::optional<QString>& error, const std::optional<QString>& failure,
                              bool checking) {
    auto e = entry(hostId);
    if (!e || !e->isRemote)
        return;
    const bool online = status == QStringLiteral("online");
    const bool cameOnline = online && !e->remoteOnline;
    e->remoteOnline = online;
    updateConnection(hostId, [&](ChatConnection& c) {
        if (!c.remote)
            return;
        c.remote->status = status;
        c.remote->error = error;
        c.remote->failure = failure;
        c.remote->checking = checking;
    });
    if (cameOnline && e->state.isReady()) {
        refreshChats(hostId);
        loadSelectedAfterReady(hostId);
        syncUnsyncedDrafts(hostId);
    }
}

void ChatHub::consumeDesktop(const QString& hostId, const DesktopEvent& desktop) {
    if (!entry(hostId))
        return;
    const QJsonObject& event = desktop.body;
    switch (desktop.kind) {
    case DesktopEvent::Kind::chatsChanged: {
        scheduleChatsRefresh(hostId);
        const QJsonValue history = event.value(QStringLiteral("history"));
        const auto sessionId = loose::text(event, QStringLiteral("sessionId"));
        if (history.isBool() && history.toBool() && sessionId)
            reloadThreadSoon(ChatKey{hostId, *sessionId});
        return;
    }
    case DesktopEvent::Kind::chatMessage:
        receiveMessage(hostId, event);
        return;
    case DesktopEvent::Kind::chatWorking:
        receiveWorking(hostId, event);
        return;
    case DesktopEvent::Kind::chatDraft: {
        const auto sessionId = loose::text(event, QStringLiteral("sessionId"));
        if (!sessionId)
            return;
        // Same keys as a listed chat's draft; only a missing time means "written now".
        const ChatDraft draft = *ChatDraft::fromJson(event);
        const auto given = loose::number(event, QStringLiteral("updatedAt"));
        const double at = given && std::isfinite(*given) ? *given : scheduler_->nowMs();
        applyRemoteDraft(ChatKey{hostId, *sessionId}, draft.text, at, draft.origin, false);
        return;
    }
    default:
        // Account events are the application's, not a chat's.
        return;
    }
}

void ChatHub::refreshAll() {
    const QStringList ids = hosts_.keys();
    for (const QString& id : ids) {
        auto e = entry(id);
        if (e && e->state.isReady())
            refreshChats(id);
    }
}

void ChatHub::resetForLogout() {
    for (DraftState& d : drafts_) {
        if (d.timer)
            d.timer->cancel();
    }
    drafts_.clear();
    for (auto& work : threadReloads_)
        work->cancel();
    threadReloads_.clear();
    waitingVoiceNotes_.clear();
    for (const auto& files : std::as_const(waitingFiles_))
        removePasted(files);
    waitingFiles_.clear();
    removePasted(composer_->attachments());
    if (agentControls_)
        agentControls_->reset();
    controls_->wipe();
    setSelection(std::nullopt);
    emit selected(std::nullopt);
    setThread(std::nullopt);
    composer_->setText(QString());
    composer_->setAttachments({});
    composer_->setAttachmentError(std::nullopt);
    composer_->setVoiceNote(std::nullopt);
    threadCache_.clear();
    threadCacheOrder_.clear();
    dropMarks(std::nullopt);
    counted_.clear();
    recentlyCreated_.clear();
    for (const QString& id : remoteHostIds())
        detachHost(id);
    for (const ChatConnection& c : QList<ChatConnection>(connections_)) {
        updateConnection(c.id, [](ChatConnection& x) {
            x.chats.clear();
            x.chatsLoaded = false;
            x.storeId.reset();
            x.devices.clear();
            x.pairing.reset();
        });
    }
    for (auto& e : hosts_) {
        e->paired.clear();
        e->online.clear();
        e->stateKnown = false;
        e->listIndex.clear();
        e->lastReply.clear();
        e->touched.clear();
    }
    if (invitationWork_)
        invitationWork_->reset();
    invitationFailures_.clear();
    setNotice(std::nullopt);
    setSearchText(QString());
}

bool ChatHub::isReady(const QString& hostId) const {
    auto e = entry(hostId);
    return e && e->state.isReady() && (!e->isRemote || e->remoteOnline);
}

bool ChatHub::anyPhonePaired() const {
    for (const ChatConnection& c : connections_) {
        if (!c.devices.isEmpty())
            return true;
    }
    return false;
}

std::optional<QString> ChatHub::defaultLinkHost() const {
    if (auto primary = primaryHostId())
        return primary;
    if (!connections_.isEmpty())
        return connections_.first().id;
    return std::nullopt;
}

QString ChatHub::notReadyHint(const QString& hostId) const {
    const auto c = connection(hostId);
    const QString name = c ? c->name : QStringLiteral("This folder");
    const auto e = entry(hostId);
    if (!e)
        return name + QStringLiteral(" is stopped. Start Tevra to send.");
    if (e->isRemote) {
        if (!e->state.isReady())
            return QStringLiteral("Tevra is starting\u2026 you can type, and send once ") + name +
                   QStringLiteral(" is online.");
        const std::optional<RemoteInfo> remote = c ? c->remote : std::nullopt;
        const QString status = remote ? remote->status : QStringLiteral("offline");
        if (status == QStringLiteral("online"))
            return QString();
        if (status == QStringLiteral("connecting") || status == QStringLiteral("pairing"))
            return QStringLiteral("Connecting to ") + name +
                   QStringLiteral("\u2026 you can type, and send once it is online.");
        if (status == QStringLiteral("waiting"))
            return remote->error.value_or(QStringLiteral("Waiting for your phone to add ") + name +
                                          QStringLiteral(" to this computer."));
        if (status == QStringLiteral("error"))
            return name + QStringLiteral(": ") + remote->error.value_or(QStringLiteral("could not connect."));
        return name + QStringLiteral(" is offline. Messages can be sent when its computer is back online.");
    }
    switch (e->state.kind) {
    case RuntimeState::Kind::ready:
        return QString();
    case RuntimeState::Kind::starting:
        return QStringLiteral("Starting ") + name +
               QStringLiteral("\u2026 you can type, and send once it is ready.");
    case RuntimeState::Kind::sleeping:
        return QStringLiteral("Paused while the computer sleeps.");
    case RuntimeState::Kind::failed:
        return name + QStringLiteral(" stopped: ") + e->state.message;
    case RuntimeState::Kind::stopped:
        break;
    }
    return name + QStringLiteral(" is stopped. Start Tevra to send.");
}

QString ChatHub::notReadyNotice(const QString& hostId) const {
    const auto e = entry(hostId);
    if (e && e->isRemote)
        return notReadyHint(hostId);
    const auto c = connection(hostId);
    const QString name = c ? c->name : lastPathComponent(hostId);
    return name + QStringLiteral(" is not running yet. Try again in a moment.");
}

} // namespace tevra
