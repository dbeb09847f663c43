#include "ChatHub.h"

#include "AgentControlsModel.h"
#include "ChatControlsStore.h"
#include "ChatHubError.h"
#include "LiveChatScheduler.h"
#include "PasteFolder.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QPointer>

namespace tevra {

ChatHub::ChatHub(std::shared_ptr<ChatScheduling> scheduler, std::optional<QString> pasteDirectory,
                 VoiceNoteStore* voiceNotes, ChatControlsStore* controls, QObject* parent)
    : QObject(parent), composer_(new ComposerModel(this)),
      scheduler_(scheduler ? std::move(scheduler) : std::make_shared<LiveChatScheduler>()),
      pasteDirectory_(pasteDirectory ? *pasteDirectory : PasteFolder::defaultPath()) {
    if (!voiceNotes) {
        ownVoiceNotes_ = VoiceNoteStore::temporary();
        voiceNotes = ownVoiceNotes_.get();
    }
    voiceNotes_ = voiceNotes;
    if (!controls) {
        ownControls_ = std::make_unique<ChatControlsStore>();
        controls = ownControls_.get();
    }
    controls_ = controls;
    setUpControls();
}

ChatHub::~ChatHub() = default;

// Published setters: each signals only a real change.

void ChatHub::setSearchText(const QString& text) {
    if (searchText_ == text)
        return;
    searchText_ = text;
    emit searchTextChanged();
}

void ChatHub::setLinkSheetRequest(const std::optional<QString>& hostId) {
    if (linkSheetRequest_ == hostId)
        return;
    linkSheetRequest_ = hostId;
    emit linkSheetRequestChanged();
}

void ChatHub::setNotice(const std::optional<QString>& notice) {
    if (notice_ == notice)
        return;
    notice_ = notice;
    emit noticeChanged();
}

void ChatHub::setSelection(const std::optional<ChatKey>& key) {
    if (selection_ == key)
        return;
    selection_ = key;
    emit selectionChanged();
}

void ChatHub::setThread(const std::optional<ChatThread>& thread) {
    if (thread_ == thread)
        return;
    thread_ = thread;
    emit threadChanged();
}

void ChatHub::setUnreadCount(const ChatKey& key, int count) {
    const auto it = unread_.constFind(key);
    const int before = it == unread_.constEnd() ? 0 : *it;
    if (before == count)
        return;
    if (count == 0)
        unread_.remove(key);
    else
        unread_.insert(key, count);
    noteUnreadDelta(key.hostId, count - before);
    emit marksChanged(key);
    emit unreadChanged();
}

void ChatHub::noteUnreadDelta(const QString& hostId, int delta) {
    unreadTotal_ += delta;
    int& host = unreadByHost_[hostId];
    host += delta;
    if (host == 0)
        unreadByHost_.remove(hostId);
}

void ChatHub::setDraftText(const ChatKey& key, const QString& text) {
    const auto it = draftTexts_.find(key);
    if (it != draftTexts_.end()) {
        if (*it == text)
            return;
        *it = text;
    } else {
        draftTexts_.insert(key, text);
    }
    emit marksChanged(key);
    emit draftTextsChanged();
}

void ChatHub::dropUnread(const ChatKey& key) {
    setUnreadCount(key, 0);
}

void ChatHub::dropDraftText(const ChatKey& key) {
    if (!draftTexts_.remove(key))
        return;
    emit marksChanged(key);
    emit draftTextsChanged();
}

void ChatHub::dropMarks(const std::optional<QString>& hostId) {
    const auto ours = [&hostId](const ChatKey& key) { return !hostId || key.hostId == *hostId; };
    QList<ChatKey> unread;
    for (auto it = unread_.cbegin(); it != unread_.cend(); ++it) {
        if (ours(it.key()))
            unread.append(it.key());
    }
    QList<ChatKey> drafts;
    for (auto it = draftTexts_.cbegin(); it != draftTexts_.cend(); ++it) {
        if (ours(it.key()))
            drafts.append(it.key());
    }
    for (const ChatKey& key : std::as_const(unread)) {
        noteUnreadDelta(key.hostId, -unread_.take(key));
        emit marksChanged(key);
    }
    if (!unread.isEmpty())
        emit unreadChanged();
    for (const ChatKey& key : std::as_const(drafts)) {
        draftTexts_.remove(key);
        emit marksChanged(key);
    }
    if (!drafts.isEmpty())
        emit draftTextsChanged();
}

void ChatHub::log(const QString& line) {
    emit logLine(line);
}

QString ChatHub::describe(const AppError& error) {
    return describeError(error);
}

// Hosts.

std::shared_ptr<ChatHub::HostEntry> ChatHub::entry(const QString& hostId) const {
    return hosts_.value(hostId);
}

QString ChatHub::lastPathComponent(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

bool ChatHub::isSpaceOrTab(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

void ChatHub::attachHost(const QString& id, const QString& path, bool isPrimary,
                         std::shared_ptr<RuntimeControlling> runtime) {
    if (id.isEmpty())
        return;
    if (auto e = entry(id)) {
        e->runtime = std::move(runtime);
        if (e->isPrimary != isPrimary) {
            // One primary at a time: an attached folder made primary replaces the old one,
            // as a newly attached primary does.
            if (isPrimary)
                detachPrimariesExcept(id);
            e->isPrimary = isPrimary;
            updateConnection(id, [&](ChatConnection& c) { c.isPrimary = isPrimary; });
            QList<ChatConnection> ordered;
            for (const ChatConnection& c : std::as_const(connections_)) {
                if (c.isPrimary)
                    ordered.append(c);
            }
            for (const ChatConnection& c : std::as_const(connections_)) {
                if (!c.isPrimary)
                    ordered.append(c);
            }
            if (ordered != connections_) {
                connections_ = ordered;
                emit connectionsChanged();
            }
        }
        return;
    }
    if (isPrimary)
        detachPrimariesExcept(id);
    auto e = std::make_shared<HostEntry>();
    e->runtime = std::move(runtime);
    e->path = path;
    e->isPrimary = isPrimary;
    hosts_.insert(id, e);

    ChatConnection c;
    c.id = id;
    c.path = path;
    c.name = lastPathComponent(path);
    c.isPrimary = isPrimary;
    if (isPrimary)
        connections_.prepend(c);
    else
        connections_.append(c);
    emit connectionsChanged();
}

void ChatHub::detachPrimariesExcept(const QString& id) {
    QStringList primaries;
    for (const ChatConnection& c : std::as_const(connections_)) {
        if (c.isPrimary && c.id != id)
            primaries.append(c.id);
    }
    for (const QString& old : primaries)
        detachHost(old);
}

void ChatHub::attachRemote(const QString& id, const QString& name, const std::optional<QString>& hostKind,
                           std::shared_ptr<RuntimeControlling> runtime, bool ready) {
    if (id.isEmpty())
        return;
    if (auto e = entry(id)) {
        e->runtime = std::move(runtime);
        updateConnection(id, [&](ChatConnection& c) {
            if (!name.isEmpty())
                c.name = name;
            if (c.remote)
                c.remote->hostKind = hostKind;
        });
        return;
    }
    auto e = std::make_shared<HostEntry>();
    e->runtime = std::move(runtime);
    e->isRemote = true;
    hosts_.insert(id, e);

    ChatConnection c;
    c.id = id;
    c.name = name;
    c.remote = RemoteInfo{hostKind, QStringLiteral("connecting"), std::nullopt, std::nullopt, false};
    connections_.append(c);
    emit connectionsChanged();
    if (ready)
        consume(id, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
}

void ChatHub::detachHost(const QString& id) {
    auto e = entry(id);
    if (!e)
        return;
    hosts_.remove(id);
    if (e->chatsRefresh)
        e->chatsRefresh->cancel();
    if (selection_ && selection_->hostId == id)
        select(std::nullopt);
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (connections_[i].id == id) {
            connections_.removeAt(i);
            emit connectionsChanged();
            break;
        }
    }
    for (auto it = drafts_.begin(); it != drafts_.end();) {
        if (it.key().hostId == id) {
            if (it->timer)
                it->timer->cancel();
            it = drafts_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = threadReloads_.begin(); it != threadReloads_.end();) {
        if (it.key().hostId == id) {
            it.value()->cancel();
            it = threadReloads_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = threadCache_.begin(); it != threadCache_.end();) {
        it = it.key().hostId == id ? threadCache_.erase(it) : std::next(it);
    }
    threadCacheOrder_.removeIf([&](const ChatKey& k) { return k.hostId == id; });
    dropMarks(id);
    counted_.removeIf([&](const auto& it) { return it.key().hostId == id; });
    if (agentControls_)
        agentControls_->forgetLists(id);
    if (invitationWork_)
        invitationWork_->hostDetached(id);
    scheduleReconcile(1.5);
}

void ChatHub::forgetHost(const QString& id) {
    if (invitationWork_)
        invitationWork_->forgetHost(id);
    if (agentControls_)
        agentControls_->removeHost(id);
    controls_->removeHost(id);
    dropInvitationFailures(id);
    scheduleReconcile(1.5);
}

void ChatHub::call(const QString& hostId, const QString& command, const QJsonArray& args,
                   double timeoutSeconds, std::function<void(CallResult)> done) {
    call(hostId, command, args, timeoutSeconds, nullptr, std::move(done));
}

void ChatHub::call(const QString& hostId, const QString& command, const QJsonArray& args,
                   double timeoutSeconds, std::function<void(CallResult&)> arrived,
                   std::function<void(CallResult)> done) {
    QPointer<ChatHub> guard(this);
    auto deliver = [guard, arrived = std::move(arrived), done = std::move(done)](CallResult result) {
        if (arrived)
            arrived(result);
        // The completion may run on the host link's queue: hop to the main thread, and drop
        // the outcome when the hub has gone meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    };
    auto e = entry(hostId);
    if (!e || !e->runtime) {
        deliver(CallResult::failure(ChatHubError::hostGone().toAppError()));
        return;
    }
    e->runtime->call(command, args, timeoutSeconds, std::move(deliver));
}

std::optional<ChatConnection> ChatHub::connection(const QString& hostId) const {
    for (const ChatConnection& c : connections_) {
        if (c.id == hostId)
            return c;
    }
    return std::nullopt;
}

QList<ChatConnection> ChatHub::localConnections() const {
    QList<ChatConnection> out;
    for (const ChatConnection& c : connections_) {
        if (!c.isRemote())
            out.append(c);
    }
    return out;
}

QStringList ChatHub::remoteHostIds() const {
    QStringList out;
    for (const ChatConnection& c : connections_) {
        if (c.isRemote())
            out.append(c.id);
    }
    return out;
}

std::optional<QString> ChatHub::primaryHostId() const {
    for (const ChatConnection& c : connections_) {
        if (c.isPrimary)
            return c.id;
    }
    return std::nullopt;
}

void ChatHub::updateConnection(const QString& hostId, const std::function<void(ChatConnection&)>& mutate) {
    for (qsizetype i = 0; i < connections_.size(); ++i) {
        if (connections_[i].id != hostId)
            continue;
        ChatConnection copy = connections_[i];
        mutate(copy);
        if (copy == connections_[i])
            return;
        connections_[i] = std::move(copy);
        emit connectionsChanged();
        return;
    }
}

void ChatHub::fetchAgentCatalog(const QString& hostId, ChatAgentKind agent, const QString& sessionId,
                                bool flag, std::function<void(CallResult)> done) {
    call(hostId, QStringLiteral("tevra.desktop.agentCatalog"),
         QJsonArray{chatAgentRawValue(agent), sessionId, flag}, 80, std::move(done));
}

// Invitations.

void ChatHub::scheduleReconcile(double seconds) {
    if (reconcileWork_)
        reconcileWork_->cancel();
    QPointer<ChatHub> guard(this);
    reconcileWork_ = scheduler_->schedule(seconds, [guard] {
        if (!guard)
            return;
        guard->reconcileWork_.reset();
        if (guard->invitationWork_)
            guard->invitationWork_->reconcile();
    });
}

void ChatHub::setInvitationFailure(const QString& hostId, const QString& deviceId, double notBefore) {
    invitationFailures_.insert({hostId, deviceId}, notBefore);
}

void ChatHub::dropInvitationFailures(const QString& hostId) {
    invitationFailures_.removeIf([&](const auto& it) { return it.key().first == hostId; });
}

void ChatHub::dropInvitationFailures(
    const std::function<bool(const QPair<QString, QString>& pair, double notBefore)>& which) {
    invitationFailures_.removeIf([&](const auto& it) { return which(it.key(), it.value()); });
}

// The hosts as the phones see them.

PhoneHost ChatHub::phoneHostOf(const QString& id, const HostEntry& e) {
    return PhoneHost{id, e.isRemote, e.state.isReady(), e.relayUp, e.stateKnown, e.paired, e.online};
}

QList<PhoneHost> ChatHub::localPhoneHosts() const {
    QList<PhoneHost> out;
    for (const ChatConnection& c : connections_) {
        if (c.isRemote())
            continue;
        if (const auto e = entry(c.id))
            out.append(phoneHostOf(c.id, *e));
    }
    return out;
}

QList<PhoneHost> ChatHub::allPhoneHosts() const {
    QList<PhoneHost> out;
    for (auto it = hosts_.cbegin(); it != hosts_.cend(); ++it)
        out.append(phoneHostOf(it.key(), **it));
    return out;
}

std::optional<PhoneHost> ChatHub::phoneHost(const QString& hostId) const {
    if (const auto e = entry(hostId))
        return phoneHostOf(hostId, *e);
    return std::nullopt;
}

QString ChatHub::phoneHostName(const QString& hostId) const {
    if (const auto c = connection(hostId))
        return c->name;
    return lastPathComponent(hostId);
}

void ChatHub::requestState(const QString& hostId) {
    if (const auto e = entry(hostId); e && e->runtime)
        e->runtime->sendRequest(QStringLiteral("state"), {});
}

void ChatHub::setPairing(const QString& hostId, const PairingPresentation& pairing) {
    updateConnection(hostId, [&](ChatConnection& c) { c.pairing = pairing; });
}

} // namespace tevra
