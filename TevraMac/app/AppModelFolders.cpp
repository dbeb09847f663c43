// The folders this computer serves, and the connections the chat hub shows for them.

#include "AccountModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "FolderPath.h"
#include "NativeSettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace tevra {

namespace {

// Trailing slashes are removed first, because QFileInfo::fileName is empty for a path that ends in
// one: "/work/site/" gives "site". The loop stops at one character, so "/" stays and is returned
// as its own name.
QString lastComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const QString name = QFileInfo(p).fileName();
    return name.isEmpty() ? p : name;
}

// Qt does not expand a tilde in paths. For "~/work", mid(1) keeps the slash, so the result is the
// home folder followed by "/work". A form such as "~name" is returned unchanged.
QString expandTilde(const QString& path) {
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace

void AppModel::chooseWorkspace() {
    if (!folderPicker_)
        return;
    const std::optional<QString> path = folderPicker_(FolderPanel{});
    if (!path)
        return;
    // The picked folder goes through the draft, so it takes the same checks and the same save as a
    // typed one. Without a picker, or after a cancel, nothing changes.
    setWorkspaceDraft(*path);
    addWorkspace();
}

void AppModel::addWorkspace() {
    setWorkspaceError(std::nullopt);
    const QString path = expandTilde(workspaceDraft_).trimmed();
    if (!FolderPath::isDirectory(path)) {
        setWorkspaceError(QStringLiteral("Choose an existing folder."));
        return;
    }
    // The change is made on a copy. settings_ takes it over in restartWith, after the save has
    // succeeded.
    NativeSettings next = settings_;
    next.workspacePath = path;
    setWorkspaceDraft(path);
    // An extra folder chosen as the main one leaves the extra folders.
    next.extraFolders.removeIf([&](const QString& folder) { return FolderPath::same(folder, path); });
    // Saved first: a failed save leaves an extra folder where it was, host and connection
    // included, instead of taking it off the screen while it stays configured.
    if (!settingsStore_->save(next, false)) {
        saveFailed();
        return;
    }
    // The ids are collected before anything is removed, so the loop does not walk the slots while
    // they change.
    QStringList ids;
    for (const auto& slot : fleet_->fleetSlots()) {
        if (FolderPath::same(slot->id, path))
            ids.append(slot->id);
    }
    for (const QString& id : ids) {
        // The folder's extra host has to go before the restart below, or the same folder would be
        // served by two hosts at once.
        fleet_->remove(id);
        chats_->detachHost(id);
    }
    restartWith(next);
}

// The new settings reach settings_ and the hosts only after they are saved. On failure the old
// ones stay in force, and removeDefaultFolder relies on that to see whether the save worked.
void AppModel::persistAndRestart(const NativeSettings& next, bool updateRelayToken) {
    if (!settingsStore_->save(next, updateRelayToken)) {
        saveFailed();
        return;
    }
    restartWith(next);
}

void AppModel::saveFailed() {
    const QString message =
        settingsStore_->lastError().value_or(QStringLiteral("Could not save settings. Try again."));
    setConnectionError(message);
    // The page is opened as well, because the save may have been started from somewhere that does
    // not show this error.
    openSettings(NavigationPage::connections);
    appendLog(message);
}

// Expects settings that are already saved. settings_ is replaced first since the steps after it
// read it, and the supervisor, chats and fleet take over the new values before the primary host is
// stopped and started again.
void AppModel::restartWith(const NativeSettings& next) {
    settings_ = next;
    supervisor_->apply(settings_);
    attachPrimaryToChats();
    fleet_->sync(settings_, false);
    stop();
    start();
}

void AppModel::chooseNewConnection() {
    if (!folderPicker_)
        return;
    const std::optional<QString> path = folderPicker_(FolderPanel{
        QStringLiteral("Connect"), QStringLiteral("Choose a folder to work on from your phones.")});
    if (path)
        addConnection(*path);
}

// Returns false with a folder error set when the folder does not exist, is connected already or
// cannot be saved.
bool AppModel::addConnection(const QString& path) {
    setFolderError(std::nullopt);
    const QString folder = FolderPath::normalize(path);
    if (!FolderPath::isDirectory(folder)) {
        setFolderError(QStringLiteral("Choose an existing folder."));
        return false;
    }
    const QString name = lastComponent(folder);
    // With no main folder yet, the first one connected becomes the main folder and not an extra
    // one, so it goes through addWorkspace.
    if (settings_.workspacePath.isEmpty()) {
        setWorkspaceDraft(folder);
        addWorkspace();
        return !workspaceError_.has_value();
    }
    if (FolderPath::same(folder, settings_.workspacePath)) {
        setFolderError(name + QStringLiteral(" is this computer's default folder: it is connected already."));
        return false;
    }
    for (const QString& extra : settings_.extraFolders) {
        if (FolderPath::same(extra, folder)) {
            setFolderError(name + QStringLiteral(" is connected already."));
            return false;
        }
    }
    NativeSettings next = settings_;
    next.extraFolders.append(folder);
    // The save comes before settings_ and the fleet change, so a failure leaves the running hosts
    // as they were.
    if (!settingsStore_->save(next, false)) {
        setFolderError(settingsStore_->lastError().value_or(
            QStringLiteral("Could not save the new connection. Try again.")));
        return false;
    }
    settings_ = next;
    fleet_->sync(settings_, !runtimeState_.isStopped());
    appendLog(QStringLiteral("Connected ") + name);
    return true;
}

void AppModel::removeConnection(const QString& id) {
    setFolderError(std::nullopt);
    if (id.startsWith(QLatin1String("remote:"))) {
        // mid(7) drops the prefix "remote:", which is seven characters long: "remote:abc" gives
        // the key "abc".
        removeRemote(QPointer<AppModel>(this), id.mid(7));
        return;
    }
    if (!isFolderConnection(id))
        return;
    // When logged in, a folder with a known reference is first taken off the account, and the
    // local removal follows in removeRegistered. In the other cases it is removed locally straight
    // away.
    if (account_->snapshot().status == AccountStatus::loggedIn) {
        if (const std::optional<LocalFolderRef> ref = localFolderRef(id)) {
            removeRegistered(QPointer<AppModel>(this), id, *ref);
            return;
        }
    }
    removeFolderConnection(id);
}

QCoro::Task<> AppModel::removeRemote(QPointer<AppModel> self, QString key) {
    if (!self)
        co_return;
    auto removal = self->account_->removeWorkspace(key);
    const bool removed = co_await std::move(removal);
    // The model may be gone after the wait, so it is checked again before use. Only a failure is
    // reported from here.
    if (self && !removed)
        self->setFolderError(QStringLiteral("Could not remove the connection. Try again."));
}

QCoro::Task<> AppModel::removeRegistered(QPointer<AppModel> self, QString id, LocalFolderRef ref) {
    if (!self)
        co_return;
    auto removal = self->account_->removeLocalFolder(ref);
    const bool told = co_await std::move(removal);
    if (!self)
        co_return;
    // Failing to tell the phones is logged but does not stop the removal, so a folder can be
    // disconnected even when the account cannot be reached.
    if (!told)
        self->appendLog(QStringLiteral("The phones were not told about the removed connection"));
    self->removeFolderConnection(id);
}

bool AppModel::isFolderConnection(const QString& id) const {
    if (!settings_.workspacePath.isEmpty() && FolderPath::same(settings_.workspacePath, id))
        return true;
    return std::any_of(settings_.extraFolders.cbegin(), settings_.extraFolders.cend(),
                       [&](const QString& folder) { return FolderPath::same(folder, id); });
}

void AppModel::removeFolderConnection(const QString& id) {
    if (!settings_.workspacePath.isEmpty() && FolderPath::same(settings_.workspacePath, id)) {
        removeDefaultFolder();
        return;
    }
    // The list is checked again although removeConnection did so already: when the call comes
    // through removeRegistered, the settings may have changed during the wait.
    const bool listed = std::any_of(settings_.extraFolders.cbegin(), settings_.extraFolders.cend(),
                                    [&](const QString& folder) { return FolderPath::same(folder, id); });
    if (!listed)
        return;
    NativeSettings next = settings_;
    next.extraFolders.removeIf([&](const QString& folder) { return FolderPath::same(folder, id); });
    if (!settingsStore_->save(next, false)) {
        setFolderError(settingsStore_->lastError().value_or(
            QStringLiteral("Could not remove the connection. Try again.")));
        return;
    }
    settings_ = next;
    // These steps come after the save, so a failed one leaves the approvals, the host and its
    // chats alone.
    removeApprovals([&](const PendingApproval& a) { return a.hostId == id; });
    fleet_->sync(settings_, false);
    chats_->detachHost(id);
    chats_->forgetHost(id);
    appendLog(QStringLiteral("Removed the connection ") + lastComponent(id));
}

void AppModel::removeDefaultFolder() {
    // Read before the path is cleared, because the old id is still needed afterwards to detach the
    // chats and to name the folder in the log.
    const QString old = primaryHostId();
    NativeSettings next = settings_;
    next.workspacePath.clear();
    persistAndRestart(next, false);
    // persistAndRestart returns nothing, so success is read from settings_: a path that is still
    // set means the save failed, and the chats and draft must stay.
    if (!settings_.workspacePath.isEmpty())
        return;
    // Approvals of the primary host carry an empty host id, while those of extra folders carry
    // their folder.
    removeApprovals([](const PendingApproval& a) { return a.hostId.isEmpty(); });
    chats_->detachHost(old);
    chats_->forgetHost(old);
    setWorkspaceDraft(QString());
    appendLog(QStringLiteral("Removed the connection ") + lastComponent(old));
}

// The chat hub's connection is asked first, and knownFolders_ helps when the hub has none or it
// yields no reference. With nullopt, removeConnection skips the account and removes the folder
// locally.
std::optional<LocalFolderRef> AppModel::localFolderRef(const QString& id) const {
    if (const auto connection = chats_->connection(id)) {
        if (auto ref = LocalFolderRef::fromConnection(*connection))
            return ref;
    }
    for (const LocalFolderRef& ref : knownFolders_) {
        if (FolderPath::same(ref.connectionId, id))
            return ref;
    }
    return std::nullopt;
}

void AppModel::restartConnection(const QString& id) {
    // The primary host is run by this model's own stop and start, so it is handled here; any other
    // id is left to the fleet.
    if (!settings_.workspacePath.isEmpty() && primaryHostId() == id) {
        stop();
        start();
        return;
    }
    fleet_->restart(id);
}

void AppModel::recheckConnection(const QString& id) {
    // An id without the "remote:" prefix is ignored, so a folder on this computer is not rechecked
    // here.
    if (id.startsWith(QLatin1String("remote:")))
        recheckRemote(QPointer<AppModel>(this), id.mid(7));
}

QCoro::Task<> AppModel::recheckRemote(QPointer<AppModel> self, QString key) {
    if (!self)
        co_return;
    auto recheck = self->account_->recheck(key);
    co_await std::move(recheck);
}

void AppModel::refreshWorkspaces() {
    QList<WorkspaceStatus> list;
    // The main folder, when set, comes first and the fleet's folders follow in slot order.
    if (!settings_.workspacePath.isEmpty())
        list.append(WorkspaceStatus{settings_.workspacePath, lastComponent(settings_.workspacePath),
                                    settings_.workspacePath, runtimeState_.isReady()});
    for (const auto& slot : fleet_->fleetSlots())
        list.append(WorkspaceStatus{slot->id, lastComponent(slot->id), slot->id, slot->state.isReady()});
    // Only ids and readiness count: a renamed spelling alone does not redraw the page.
    bool same = list.size() == workspaces_.size();
    // The sizes are compared first, which keeps the index valid in both lists. Rows are compared
    // by position, so two folders that swap places count as a change.
    for (qsizetype i = 0; same && i < list.size(); ++i)
        same = list[i].id == workspaces_[i].id && list[i].active == workspaces_[i].active;
    if (!same)
        setWorkspaces(list);
}

void AppModel::fleetChanged(const QList<HostFleet::Member>& members) {
    // Stale ids are collected first and detached afterwards, since detaching changes the
    // connections being walked. Remote connections and the primary one are passed over because
    // they are not fleet members.
    QStringList stale;
    for (const ChatConnection& connection : chats_->connections()) {
        if (connection.isRemote() || connection.isPrimary)
            continue;
        const bool member = std::any_of(members.cbegin(), members.cend(),
                                        [&](const HostFleet::Member& m) { return m.id == connection.id; });
        if (!member)
            stale.append(connection.id);
    }
    for (const QString& id : stale)
        chats_->detachHost(id);
    for (const HostFleet::Member& member : members) {
        const auto runtime = fleet_->runtime(member.id);
        // A member without a runtime has nothing to attach yet and is skipped until a later
        // change.
        if (!runtime)
            continue;
        chats_->attachHost(member.id, member.folder, false, runtime);
        if (member.state.isReady())
            continue; // the host's own "runtime.ready" tells the hub, and loads its chats
        const auto connection = chats_->connection(member.id);
        // The state is passed on only when the hub has no such connection or holds a different
        // state, so an unrelated fleet change does not repeat it.
        if (!connection || !(connection->hostState == member.state))
            chats_->setState(member.id, member.state);
    }
    // Runs last and whether or not a connection changed, because the rows also show which hosts
    // are ready.
    refreshWorkspaces();
}

} // namespace tevra
