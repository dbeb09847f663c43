// The folders this computer serves, the connections the chat hub shows for them, and the
// account service's view of them.

#include "FoldersModel.h"

#include "AccountModel.h"
#include "ChatHub.h"
#include "Diagnostics.h"
#include "FolderName.h"
#include "FolderPath.h"
#include "LooseJson.h"
#include "NativeSettingsStore.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "Published.h"
#include "RemoteWorkspaceRuntime.h"

#include <QDir>
#include <QFileInfo>

namespace tevra {

namespace {

// Only a lone "~" or a leading "~/" is expanded; "~name/x" comes back as it is. mid(1) keeps the
// slash, so with the home folder "/Users/me", "~/Code" becomes "/Users/me/Code".
QString expandTilde(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

FoldersModel::FoldersModel(PrimaryHost& host, HostFleet& fleet, ChatHub& chats, AccountModel& account,
                           PhonesModel& phones, PromptsModel& prompts, Diagnostics& diagnostics,
                           QObject* parent)
    : QObject(parent), host_(host), fleet_(fleet), chats_(chats), account_(account), phones_(phones),
      prompts_(prompts), diagnostics_(diagnostics) {
    workspaceDraft_ = host_.settings().workspacePath;
    // The fleet signals on the main thread already.
    connect(&fleet_, &HostFleet::membersChanged, this, &FoldersModel::fleetChanged);
    // The chat hub's connections drive the folder sync with the account: the current list at
    // once, then every change that alters this computer's folder references.
    connect(&chats_, &ChatHub::connectionsChanged, this, &FoldersModel::connectionsPublished);
    // publishedFolderRefs_ is still absent here, so even an empty connection list counts as a
    // change and the first sync is queued.
    connectionsPublished();
}

// QObject's own destructor would cut these connections only after the members are gone; cutting
// them first keeps a late signal from reaching a half-destroyed model.
FoldersModel::~FoldersModel() {
    QObject::disconnect(&fleet_, nullptr, this, nullptr);
    QObject::disconnect(&chats_, nullptr, this, nullptr);
}

void FoldersModel::setWorkspaceDraft(const QString& text) {
    publishField(this, workspaceDraft_, text, &FoldersModel::workspaceDraftChanged);
}
void FoldersModel::setWorkspaces(const QList<WorkspaceStatus>& v) {
    publishField(this, workspaces_, v, &FoldersModel::workspacesChanged);
}
void FoldersModel::setWorkspaceError(const std::optional<QString>& v) {
    publishField(this, workspaceError_, v, &FoldersModel::workspaceErrorChanged);
}
void FoldersModel::setFolderError(const std::optional<QString>& v) {
    publishField(this, folderError_, v, &FoldersModel::folderErrorChanged);
}

// The picked folder goes through the draft, because addWorkspace takes its path from there. A
// cancelled panel leaves draft and error as they were.
void FoldersModel::chooseWorkspace() {
    if (!folderPicker_)
        return;
    const std::optional<QString> path = folderPicker_(FolderPanel{});
    if (!path)
        return;
    setWorkspaceDraft(*path);
    addWorkspace();
}

// Works in a fixed order: check the folder, save the edited copy of the settings, take the
// folder's extra host out of the fleet and the hub, then hand the settings to the primary host.
void FoldersModel::addWorkspace() {
    setWorkspaceError(std::nullopt);
    const QString path = expandTilde(workspaceDraft_).trimmed();
    if (!FolderPath::isDirectory(path)) {
        setWorkspaceError(QStringLiteral("Choose an existing folder."));
        return;
    }
    // The edits go into a copy, so the running settings stay as they are until the save has
    // succeeded.
    NativeSettings next = host_.settings();
    next.workspacePath = path;
    setWorkspaceDraft(path);
    // An extra folder chosen as the main one leaves the extra folders.
    next.extraFolders.removeIf([&](const QString& folder) { return FolderPath::same(folder, path); });
    // Saved first: a failed save leaves an extra folder where it was, host and connection
    // included, instead of taking it off the screen while it stays configured.
    if (!host_.store().save(next, false)) {
        host_.reportSaveFailure();
        return;
    }
    // The slots' own ids are collected, not `path`, since the same folder may be spelled
    // differently there. Removal waits for a second loop so that the slots are not walked while
    // the fleet drops them.
    QStringList ids;
    for (const auto& slot : fleet_.fleetSlots()) {
        if (FolderPath::same(slot->id, path))
            ids.append(slot->id);
    }
    for (const QString& id : ids) {
        fleet_.remove(id);
        chats_.detachHost(id);
    }
    // Comes last, so the folder's slot in the fleet is gone before the primary host is given the
    // same folder.
    host_.apply(next);
}

void FoldersModel::chooseNewConnection() {
    if (!folderPicker_)
        return;
    const std::optional<QString> path = folderPicker_(FolderPanel{
        QStringLiteral("Connect"), QStringLiteral("Choose a folder to work on from your phones.")});
    if (path)
        addConnection(*path);
}

// The first folder becomes the main one and later ones become extras. A folder counts once: one
// that matches the main folder or an extra is refused with a message in folderError.
bool FoldersModel::addConnection(const QString& path) {
    setFolderError(std::nullopt);
    const QString folder = FolderPath::normalize(path);
    if (!FolderPath::isDirectory(folder)) {
        setFolderError(QStringLiteral("Choose an existing folder."));
        return false;
    }
    const QString name = folderName(folder);
    // With no main folder the request turns into addWorkspace, which reads its path from the
    // draft.
    if (!host_.hasFolder()) {
        setWorkspaceDraft(folder);
        addWorkspace();
        return !workspaceError_.has_value();
    }
    if (FolderPath::same(folder, host_.settings().workspacePath)) {
        setFolderError(name + QStringLiteral(" is this computer's default folder: it is connected already."));
        return false;
    }
    for (const QString& extra : host_.settings().extraFolders) {
        if (FolderPath::same(extra, folder)) {
            setFolderError(name + QStringLiteral(" is connected already."));
            return false;
        }
    }
    NativeSettings next = host_.settings();
    next.extraFolders.append(folder);
    if (!host_.store().save(next, false)) {
        setFolderError(host_.store().lastError().value_or(
            QStringLiteral("Could not save the new connection. Try again.")));
        return false;
    }
    // The settings must be set before the sync, which is handed host_.settings(). Its flag is
    // false only while the primary host's runtime is stopped.
    host_.setSettings(next);
    fleet_.sync(host_.settings(), !host_.runtimeState().isStopped());
    diagnostics_.append(QStringLiteral("Connected ") + name);
    return true;
}

// Chooses among three routes: a "remote:" id goes to the account alone, a folder the account can
// know of is reported there before it is removed here, and another folder is removed here at once.
// Unknown ids are ignored.
void FoldersModel::removeConnection(const QString& id) {
    setFolderError(std::nullopt);
    // The prefix is 7 characters long, so "remote:h1/w2" yields the account's workspace key
    // "h1/w2".
    if (id.startsWith(QLatin1String("remote:"))) {
        removeRemote(QPointer<FoldersModel>(this), id.mid(7));
        return;
    }
    if (!isFolderConnection(id))
        return;
    // Logged out, or without a reference to name the folder by, there is nothing to tell the
    // account, and the removal stays local.
    if (account_.snapshot().status == AccountStatus::loggedIn) {
        if (const std::optional<LocalFolderRef> ref = localFolderRef(id)) {
            removeRegistered(QPointer<FoldersModel>(this), id, *ref);
            return;
        }
    }
    removeFolderConnection(id);
}

// Static, with a QPointer and a key held by value, because the coroutine can outlive both the
// model and the caller's string. `self` turns null when the model is destroyed during the wait.
QCoro::Task<> FoldersModel::removeRemote(QPointer<FoldersModel> self, QString key) {
    if (!self)
        co_return;
    auto removal = self->account_.removeWorkspace(key);
    const bool removed = co_await std::move(removal);
    if (self && !removed)
        self->setFolderError(QStringLiteral("Could not remove the connection. Try again."));
}

// The local removal waits for the account's answer but does not depend on it: a failed call is
// only logged, and the folder still goes.
QCoro::Task<> FoldersModel::removeRegistered(QPointer<FoldersModel> self, QString id, LocalFolderRef ref) {
    if (!self)
        co_return;
    auto removal = self->account_.removeLocalFolder(ref);
    const bool told = co_await std::move(removal);
    if (!self)
        co_return;
    if (!told)
        self->diagnostics_.append(QStringLiteral("The phones were not told about the removed connection"));
    // The settings may have changed during the wait; removeFolderConnection looks the id up again
    // and does nothing when the folder is no longer configured.
    self->removeFolderConnection(id);
}

// Paths are compared with FolderPath::same, not as plain text. The main path is compared only when
// there is one, so an empty setting never takes part.
bool FoldersModel::isFolderConnection(const QString& id) const {
    if (host_.hasFolder() && FolderPath::same(host_.settings().workspacePath, id))
        return true;
    return std::any_of(host_.settings().extraFolders.cbegin(), host_.settings().extraFolders.cend(),
                       [&](const QString& folder) { return FolderPath::same(folder, id); });
}

// The main folder is handed to removeDefaultFolder, since it belongs to the primary host and not
// to the fleet. For an extra folder the save comes first: if it fails, settings, approvals, fleet
// and hub all stay untouched.
void FoldersModel::removeFolderConnection(const QString& id) {
    if (host_.hasFolder() && FolderPath::same(host_.settings().workspacePath, id)) {
        removeDefaultFolder();
        return;
    }
    const bool listed =
        std::any_of(host_.settings().extraFolders.cbegin(), host_.settings().extraFolders.cend(),
                    [&](const QString& folder) { return FolderPath::same(folder, id); });
    // Without this return, an id that is not configured would still cause a save, a detach and a
    // log entry.
    if (!listed)
        return;
    NativeSettings next = host_.settings();
    next.extraFolders.removeIf([&](const QString& folder) { return FolderPath::same(folder, id); });
    if (!host_.store().save(next, false)) {
        setFolderError(host_.store().lastError().value_or(
            QStringLiteral("Could not remove the connection. Try again.")));
        return;
    }
    host_.setSettings(next);
    prompts_.removeApprovals([&](const PendingApproval& a) { return a.hostId == id; });
    fleet_.sync(host_.settings(), false);
    chats_.detachHost(id);
    chats_.forgetHost(id);
    diagnostics_.append(QStringLiteral("Removed the connection ") + folderName(id));
}

// Extra folders are not promoted. With A as main and B as extra, removing A leaves B an extra, and
// the next addConnection fills the main place.
void FoldersModel::removeDefaultFolder() {
    // Read before the restart, because the hub's entry is cleaned up under the old id once the
    // setting is already empty.
    const QString old = host_.hostId();
    NativeSettings next = host_.settings();
    next.workspacePath.clear();
    host_.saveAndRestart(next, false);
    // A folder that is still set means the change did not take effect, so approvals, connection
    // and draft are kept.
    if (host_.hasFolder())
        return;
    // The main host's approvals carry an empty hostId, unlike those of extra hosts, which carry
    // the host's id.
    prompts_.removeApprovals([](const PendingApproval& a) { return a.hostId.isEmpty(); });
    chats_.detachHost(old);
    chats_.forgetHost(old);
    setWorkspaceDraft(QString());
    diagnostics_.append(QStringLiteral("Removed the connection ") + folderName(old));
}

// Asks the live connection first, then the remembered references, so a folder can still be named
// to the account after its connection has left the hub or lost its details.
std::optional<LocalFolderRef> FoldersModel::localFolderRef(const QString& id) const {
    if (const auto connection = chats_.connection(id)) {
        if (auto ref = LocalFolderRef::fromConnection(*connection))
            return ref;
    }
    for (const LocalFolderRef& ref : knownFolders_) {
        if (FolderPath::same(ref.connectionId, id))
            return ref;
    }
    return std::nullopt;
}

// An id that is not the primary host's is passed to the fleet unchecked.
void FoldersModel::restartConnection(const QString& id) {
    if (host_.hasFolder() && host_.hostId() == id) {
        host_.restart();
        return;
    }
    fleet_.restart(id);
}

// Only remote connections have a status to ask the account for; other ids are ignored.
void FoldersModel::recheckConnection(const QString& id) {
    if (id.startsWith(QLatin1String("remote:")))
        recheckRemote(QPointer<FoldersModel>(this), id.mid(7));
}

QCoro::Task<> FoldersModel::recheckRemote(QPointer<FoldersModel> self, QString key) {
    if (!self)
        co_return;
    auto recheck = self->account_.recheck(key);
    // The result is not used, and `self` is not touched after the wait, so it needs no second
    // test.
    co_await std::move(recheck);
}

// Lists the main folder first, then the fleet's slots in their own order.
void FoldersModel::refreshWorkspaces() {
    QList<WorkspaceStatus> list;
    if (host_.hasFolder())
        list.append(WorkspaceStatus{host_.settings().workspacePath,
                                    folderName(host_.settings().workspacePath),
                                    host_.settings().workspacePath, host_.runtimeState().isReady()});
    for (const auto& slot : fleet_.fleetSlots())
        list.append(WorkspaceStatus{slot->id, folderName(slot->id), slot->id, slot->state.isReady()});
    // Only ids and readiness count: a renamed spelling alone does not redraw the page.
    bool same = list.size() == workspaces_.size();
    // Compares position by position, so a changed order counts as a change. With 2 old and 3 new
    // entries `same` starts out false and the loop never indexes past the shorter list.
    for (qsizetype i = 0; same && i < list.size(); ++i)
        same = list[i].id == workspaces_[i].id && list[i].active == workspaces_[i].active;
    if (!same)
        setWorkspaces(list);
}

// Brings the hub in line with the fleet in two passes: connections whose member is gone are
// detached, then each member that has a runtime is attached and its state passed on.
void FoldersModel::fleetChanged(const QList<HostFleet::Member>& members) {
    QStringList stale;
    for (const ChatConnection& connection : chats_.connections()) {
        // Remote and primary connections are not fleet members; without this test they would be
        // taken for stale and detached.
        if (connection.isRemote() || connection.isPrimary)
            continue;
        const bool member = std::any_of(members.cbegin(), members.cend(),
                                        [&](const HostFleet::Member& m) { return m.id == connection.id; });
        if (!member)
            stale.append(connection.id);
    }
    // Detaching waits until the walk over the hub's connections is over.
    for (const QString& id : stale)
        chats_.detachHost(id);
    for (const HostFleet::Member& member : members) {
        const auto runtime = fleet_.runtime(member.id);
        if (!runtime)
            continue;
        chats_.attachHost(member.id, member.folder, false, runtime);
        if (member.state.isReady())
            continue; // the host's own "runtime.ready" tells the hub, and loads its chats
        const auto connection = chats_.connection(member.id);
        // Set only when the hub has no such connection or shows another state, which spares it
        // repeated updates.
        if (!connection || !(connection->hostState == member.state))
            chats_.setState(member.id, member.state);
    }
    refreshWorkspaces();
}

// The hub signals for many reasons, and the syncs queued here attach and detach connections
// themselves. Comparing the references ends that circle: a signal that leaves them equal queues
// nothing.
void FoldersModel::connectionsPublished() {
    QList<LocalFolderRef> refs;
    for (const ChatConnection& connection : chats_.connections()) {
        if (auto ref = LocalFolderRef::fromConnection(connection))
            refs.append(*ref);
    }
    if (publishedFolderRefs_ && *publishedFolderRefs_ == refs)
        return;
    // Stored before the call is queued, so a second signal with the same list does not queue
    // another sync.
    publishedFolderRefs_ = refs;
    // Never inside the hub's change notification.
    QMetaObject::invokeMethod(
        this,
        [this] {
            syncLocalFolders();
            syncRemoteConnections();
        },
        Qt::QueuedConnection);
}

// Host "h1" and workspace "w2" give "h1/w2", the form the account's workspace keys are compared
// with.
QString FoldersModel::folderKey(const LocalFolderRef& ref) {
    return ref.hostId + QLatin1Char('/') + ref.workspaceId;
}

// Missing texts fall back, so a bare event reads "A connection was removed on another device."
void FoldersModel::workspaceRemoved(const QJsonObject& event) {
    const QString name =
        loose::nonEmptyText(event, QStringLiteral("name")).value_or(QStringLiteral("A connection"));
    const QString place =
        loose::nonEmptyText(event, QStringLiteral("byName")).value_or(QStringLiteral("another device"));
    const QJsonValue local = event.value(QStringLiteral("local"));
    const auto key = loose::text(event, QStringLiteral("workspaceKey"));
    // `local` must be a real boolean true and come with a key; otherwise the event only shows a
    // notice and no folder is touched.
    if (local.isBool() && local.toBool() && key) {
        removeFolderRemovedElsewhere(*key, name, place);
        return;
    }
    chats_.setNotice(name + QStringLiteral(" was removed on ") + place + QLatin1Char('.'));
}

void FoldersModel::folderInvitesNeeded(const QJsonObject& event) {
    const auto phone = loose::text(event, QStringLiteral("phoneDeviceId"));
    if (!phone)
        return;
    QSet<QString> keys;
    // A missing or non-array value gives an empty array, and the phone is then passed on with no
    // hosts.
    for (const QJsonValue& v : event.value(QStringLiteral("workspaceKeys")).toArray()) {
        if (v.isString())
            keys.insert(v.toString());
    }
    QStringList hosts;
    for (const LocalFolderRef& ref : localFolderRefs()) {
        // The event names folders by account key, while the phones model is given connection ids,
        // so the keys are translated through the current references.
        if (keys.contains(folderKey(ref)))
            hosts.append(ref.connectionId);
    }
    phones_.inviteLinkedPhone(*phone, hosts);
}

QList<LocalFolderRef> FoldersModel::localFolderRefs() const {
    QList<LocalFolderRef> refs;
    for (const ChatConnection& connection : chats_.localConnections()) {
        if (auto ref = LocalFolderRef::fromConnection(connection))
            refs.append(*ref);
    }
    return refs;
}

void FoldersModel::syncLocalFolders() {
    const QList<LocalFolderRef> refs = localFolderRefs();
    // Remembered before the login test, so that a folder seen while logged out can be found later
    // too. Entries are not taken out again.
    for (const LocalFolderRef& ref : refs)
        knownFolders_.insert(folderKey(ref), ref);
    if (account_.snapshot().status != AccountStatus::loggedIn || !host_.runtimeState().isReady()) {
        // Forgetting the sent list makes the same folders go out again after the next login or
        // once the host is ready.
        sentLocalFolders_.reset();
        return;
    }
    // An absent list differs from an empty one: after the last folder is removed, the empty list
    // is still sent once.
    if (sentLocalFolders_ && *sentLocalFolders_ == refs)
        return;
    // Noted before the reply arrives, so that another sync during the wait does not send the same
    // list twice; a failed reply clears it.
    sentLocalFolders_ = refs;
    sendLocalFolders(QPointer<FoldersModel>(this), refs);
}

QCoro::Task<> FoldersModel::sendLocalFolders(QPointer<FoldersModel> self, QList<LocalFolderRef> refs) {
    if (!self)
        co_return;
    QJsonArray wire;
    for (const LocalFolderRef& ref : refs)
        wire.append(ref.wire());
    QJsonArray args{wire};
    auto call =
        self->host_.call(QStringLiteral("tevra.desktop.account.setLocalFolders"), std::move(args), 15);
    const CallResult reply = co_await std::move(call);
    // The service may lack the list now: the next sync sends it again.
    if (self && !reply.ok())
        self->sentLocalFolders_.reset();
}

// Makes the hub's remote connections match the account's list, less this computer's own folders.
// When logged out `kept` stays empty, so all remote connections are detached.
void FoldersModel::syncRemoteConnections() {
    const QList<LocalFolderRef> local = localFolderRefs();
    QList<RemoteWorkspace> kept;
    if (account_.snapshot().status == AccountStatus::loggedIn) {
        for (const RemoteWorkspace& w : account_.workspaces()) {
            const bool own = std::any_of(local.cbegin(), local.cend(), [&](const LocalFolderRef& ref) {
                // A key under a local host's id is this computer's own even if that workspace is
                // not among the references. The slash keeps ids apart: for host "h1", "h1/w9" is
                // dropped but "h10/w1" stays.
                return w.key == folderKey(ref) || w.key.startsWith(ref.hostId + QLatin1Char('/'));
            });
            if (!own)
                kept.append(w);
        }
    }
    QSet<QString> wanted;
    for (const RemoteWorkspace& w : kept)
        wanted.insert(QStringLiteral("remote:") + w.key);
    for (const QString& id : chats_.remoteHostIds()) {
        if (wanted.contains(id))
            continue;
        chats_.detachHost(id);
        remoteRuntimes_.remove(id);
    }
    for (const RemoteWorkspace& w : kept) {
        const QString id = QStringLiteral("remote:") + w.key;
        // A runtime is kept across syncs under its id and made only when absent; it gets the
        // supervisor as a weak pointer and so does not keep it alive.
        std::shared_ptr<RemoteWorkspaceRuntime> runtime = remoteRuntimes_.value(id);
        if (!runtime) {
            runtime = std::make_shared<RemoteWorkspaceRuntime>(
                w.key, std::weak_ptr<RuntimeControlling>(host_.supervisor()));
            remoteRuntimes_.insert(id, runtime);
        }
        // Runs for known workspaces too, so a new name, readiness or status reaches the hub on
        // each sync.
        chats_.attachRemote(id, w.name, w.hostKind, runtime, host_.runtimeState().isReady());
        chats_.setRemoteStatus(id, w.status, w.error, w.failure, w.checking);
    }
}

void FoldersModel::removeFolderRemovedElsewhere(const QString& key, const QString& name,
                                                const QString& place) {
    std::optional<LocalFolderRef> ref;
    for (const LocalFolderRef& r : localFolderRefs()) {
        if (folderKey(r) == key) {
            ref = r;
            break;
        }
    }
    // The connection may have left the hub before the event came; the remembered reference still
    // tells which folder the key meant.
    if (!ref && knownFolders_.contains(key))
        ref = knownFolders_.value(key);
    // Remembered references outlive their folders, so the settings decide: a folder already
    // removed here gives neither a log entry nor a notice.
    if (!ref || !isFolderConnection(ref->connectionId))
        return;
    diagnostics_.append(QStringLiteral("A phone removed the connection ") + folderName(ref->connectionId));
    // Calls the local removal directly; removeConnection would report back to the account a
    // removal that came from there.
    removeFolderConnection(ref->connectionId);
    chats_.setNotice(QStringLiteral("Removed ") + name + QStringLiteral(": it was removed on ") + place +
                     QStringLiteral(". The folder stays on this computer."));
}

} // namespace tevra
