// Logging this computer out: the account, every folder's phones, the chats it keeps, and
// the hosts afresh.

#include "LogoutFlow.h"

#include "AccountModel.h"
#include "ChatStoreKeyProvider.h"
#include "Diagnostics.h"
#include "FolderName.h"
#include "FolderPath.h"
#include "HostFleet.h"
#include "LocalChatData.h"
#include "LooseJson.h"
#include "PrimaryHost.h"
#include "RuntimeCall.h"

#include <QFileInfo>

namespace tevra {

namespace {

// The same-folder test, where a path that normalises to nothing matches nothing.
bool sameFolder(const QString& a, const QString& b) {
    return !FolderPath::normalize(a).isEmpty() && !FolderPath::normalize(b).isEmpty() &&
           FolderPath::same(a, b);
}

// Why a revocation reply says the host revoked nothing; absent when it did.
std::optional<QString> refusal(const CallResult& reply) {
    if (!reply.ok())
        return reply.error->description;
    // Only an explicit error or a false "ok" is a refusal. A successful reply with no object in it
    // counts as done, so the folder does not stay pending.
    if (!reply.value || !reply.value->isObject())
        return std::nullopt;
    const QJsonObject object = reply.value->toObject();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // An empty error text does not decide anything: {"error": "", "ok": false} is still refused by
    // the "ok" test below, while {"error": "", "ok": true} passes.
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    // An error object is a refusal even when it carries no message; the general text then stands
    // in.
    if (error.isObject())
        return loose::nonEmptyText(error.toObject(), QStringLiteral("message"))
            .value_or(QStringLiteral("The host did not disconnect them."));
    const QJsonValue ok = object.value(QStringLiteral("ok"));
    if (ok.isBool() && !ok.toBool())
        return QStringLiteral("The host did not disconnect them.");
    return std::nullopt;
}

} // namespace

LogoutFlow::LogoutFlow(PrimaryHost& host, HostFleet& fleet, AccountModel& account, Diagnostics& diagnostics,
                       QSettings* defaults, std::shared_ptr<ChatStoreKeyProvider> storeKey,
                       AppProfile profile, BlockingWork blockingWork, QObject* parent)
    : QObject(parent), host_(host), fleet_(fleet), account_(account), diagnostics_(diagnostics),
      defaults_(defaults), storeKey_(std::move(storeKey)), profile_(std::move(profile)),
      blockingWork_(std::move(blockingWork)) {}

// --- Pending revocations -----------------------------------------------------------------------

QStringList LogoutFlow::pendingFolderRevokes() const {
    // Two stored shapes are read: a list of strings, and a list of values as
    // setPendingFolderRevokes writes it. Anything else, a missing key included, means that no
    // folder is pending.
    const QVariant stored = defaults_->value(pendingFolderRevokesKey());
    QStringList folders;
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    if (stored.typeId() != QMetaType::QVariantList)
        return folders;
    for (const QVariant& v : stored.toList()) {
        // One entry that is not a string discards the whole list, not just that entry.
        if (v.typeId() != QMetaType::QString)
            return {};
        folders.append(v.toString());
    }
    return folders;
}

void LogoutFlow::setPendingFolderRevokes(const QStringList& folders) {
    if (folders.isEmpty())
        defaults_->remove(pendingFolderRevokesKey());
    else
        // Stored as a list of values, so a list of one reads back as a list.
        defaults_->setValue(pendingFolderRevokesKey(), QVariantList(folders.cbegin(), folders.cend()));
    // Written out at once, so that the pending folders are still known if the application ends
    // soon after the logout.
    defaults_->sync();
}

// --- Starting a logout -----------------------------------------------------------------------

void LogoutFlow::logOut() {
    const AccountStatus status = account_.snapshot().status;
    if (account_.loggingOut() || (status != AccountStatus::loggedIn && status != AccountStatus::linking))
        return;
    account_.beginLogout();
    // The task is not awaited. A QCoro task starts running at once and goes on after its handle is
    // dropped, so this call returns at the first real wait.
    runLogoutTask(QPointer<LogoutFlow>(this), true);
}

// Unlike logOut, this does not look at the account status, and it passes false so that the run
// skips the account's logout call.
void LogoutFlow::accountEndedElsewhere() {
    if (account_.loggingOut())
        return;
    account_.beginLogout();
    runLogoutTask(QPointer<LogoutFlow>(this), false);
}

QCoro::Task<> LogoutFlow::performLogout(bool requested) {
    // When a logout already runs, this ends at once; it does not wait for the other one to finish.
    if (account_.loggingOut())
        co_return;
    account_.beginLogout();
    auto run = runLogoutTask(QPointer<LogoutFlow>(this), requested);
    co_await std::move(run);
}

// Static, with the flow held through a guarded pointer in the coroutine's own frame, so nothing
// here touches the flow after the wait.
QCoro::Task<> LogoutFlow::runLogoutTask(QPointer<LogoutFlow> self, bool requested) {
    if (!self)
        co_return;
    auto run = self->runLogout(requested);
    co_await std::move(run);
}

// The order matters: the phones are revoked through running hosts, so that must come before
// resetHosts stops them, and endLogout comes last so that the logout lasts until the new start was
// requested. The flow can be destroyed during any wait, so the guarded pointer is tested after
// each one before a member is used.
QCoro::Task<> LogoutFlow::runLogout(bool requested) {
    QPointer<LogoutFlow> self(this);
    diagnostics_.append(requested
                            ? QStringLiteral("Logging out of Tevra on this computer")
                            : QStringLiteral("This computer was logged out elsewhere: removing its chats"));
    // A session ended elsewhere needs no logout call. When the call is made, its result is not
    // looked at: the local steps follow whatever the answer was.
    if (requested) {
        QPointer<AccountModel> account(&account_);
        auto call = account->logoutCall();
        co_await std::move(call);
        if (!self)
            co_return;
    }
    auto revoke = revokeAllFolderDevices();
    co_await std::move(revoke);
    if (!self)
        co_return;
    auto reset = resetHosts();
    co_await std::move(reset);
    if (!self)
        co_return;
    account_.endLogout();
    diagnostics_.append(QStringLiteral("Logged out: this computer's chats were removed"));
}

// --- Revoking the phones of every folder -------------------------------------------------------

QCoro::Task<> LogoutFlow::revokeAllFolderDevices() {
    QPointer<LogoutFlow> self(this);
    struct Target {
        QString folder;
        std::shared_ptr<RuntimeControlling> runtime;
    };
    // The targets are gathered before the first wait, so a fleet that changes meanwhile does not
    // disturb the loop, and the shared pointers keep the runtimes alive. A null runtime marks a
    // host that is not ready; its folder goes straight to the pending list without a request.
    QList<Target> targets;
    if (host_.hasFolder())
        targets.append(Target{host_.settings().workspacePath,
                              host_.runtimeState().isReady() ? host_.supervisor() : nullptr});
    for (const auto& slot : fleet_.fleetSlots())
        targets.append(Target{slot->id, slot->state.isReady() ? fleet_.runtime(slot->id) : nullptr});

    QStringList pending;
    for (const Target& target : targets) {
        if (!target.runtime) {
            pending.append(target.folder);
            continue;
        }
        auto revoke = revokeAllDevices(target.runtime);
        const bool revoked = co_await std::move(revoke);
        if (!self)
            co_return;
        if (!revoked)
            pending.append(target.folder);
    }

    QStringList kept;
    // Read only now, after the waits, so an entry that finishPendingRevoke cleared in the meantime
    // is not written back. Stored folders that were targets are dropped because this run has just
    // settled them: they are either revoked or in `pending` again. With A and B stored, B revoked
    // now and C not ready, the new list is A, C.
    for (const QString& stored : pendingFolderRevokes()) {
        const bool targeted = std::any_of(targets.cbegin(), targets.cend(),
                                          [&](const Target& t) { return sameFolder(stored, t.folder); });
        if (!targeted)
            kept.append(stored);
    }
    setPendingFolderRevokes(kept + pending);
    if (!pending.isEmpty())
        diagnostics_.append(
            QString::number(pending.size()) +
            QStringLiteral(" folder(s) will disconnect their phones when their host is back"));
}

// The result does not depend on the flow still existing; only the log line does. That is why the
// guard sits on the log line and there is no early return after the wait.
QCoro::Task<bool> LogoutFlow::revokeAllDevices(std::shared_ptr<RuntimeControlling> runtime) {
    QPointer<LogoutFlow> self(this);
    auto call =
        runtimeCall(std::move(runtime), QStringLiteral("tevra.desktop.revokeAllDevices"), QJsonArray(), 30);
    const CallResult reply = co_await call;
    // A reply that says it revoked nothing keeps the folder pending, as a failure does.
    const std::optional<QString> why = refusal(reply);
    if (why && self)
        self->diagnostics_.append(QStringLiteral("Could not disconnect the phones from a folder: ") + *why);
    co_return !why.has_value();
}

// Asks the host only if its folder is on the stored list, so it can be called for a folder that
// has nothing pending. The entry stays stored until the host has confirmed, which leaves a failed
// attempt to be tried again by a later call.
void LogoutFlow::finishPendingRevoke(const QString& folder, std::shared_ptr<RuntimeControlling> runtime) {
    const QStringList stored = pendingFolderRevokes();
    const bool pending = std::any_of(stored.cbegin(), stored.cend(),
                                     [&](const QString& entry) { return sameFolder(entry, folder); });
    if (!pending)
        return;
    finishPendingRevokeTask(QPointer<LogoutFlow>(this), folder, std::move(runtime));
}

QCoro::Task<> LogoutFlow::finishPendingRevokeTask(QPointer<LogoutFlow> self, QString folder,
                                                  std::shared_ptr<RuntimeControlling> runtime) {
    if (!self)
        co_return;
    auto revoke = self->revokeAllDevices(std::move(runtime));
    const bool revoked = co_await std::move(revoke);
    if (!self || !revoked)
        co_return;
    // The list is read again because a logout may have rewritten it during the wait; saving the
    // earlier copy would undo that. Every entry that names the same folder goes, however its path
    // is spelled.
    QStringList rest = self->pendingFolderRevokes();
    rest.removeIf([&](const QString& entry) { return sameFolder(entry, folder); });
    self->setPendingFolderRevokes(rest);
    self->diagnostics_.append(QStringLiteral("Disconnected the phones a logout left on ") +
                              folderName(folder));
}

// --- Resetting the hosts -----------------------------------------------------------------------

QCoro::Task<> LogoutFlow::resetHosts() {
    QPointer<LogoutFlow> self(this);
    emit resetRequested();
    // The runtimes are collected here on the main thread, the primary host's first, then those the
    // fleet hands over as it marks its hosts stopped.
    QList<std::shared_ptr<RuntimeControlling>> runtimes{host_.supervisor()};
    runtimes.append(fleet_.markAllStopped());

    // Off the main thread, as one unit: every host down first, then the key and the chats.
    struct Outcome {
        bool keyRemoved = true;
        QStringList removed;
    };
    // The worker fills this in and the main thread reads it after the wait. Shared ownership keeps
    // it valid for the worker even if the flow goes away first.
    auto outcome = std::make_shared<Outcome>();
    const auto key = storeKey_;
    const QString hostData = profile_.hostDataURL;
    // The closure captures copies and never `this`, so the work needs neither the flow nor the
    // main thread's objects and runs to its end without them.
    auto work = blockingWork_([runtimes, key, hostData, outcome] {
        // Returns only when every host has stopped; a host still running could write chats again
        // after the wipe.
        stopConcurrently(runtimes);
        // Without a key provider there is nothing to remove, which counts as removed and logs no
        // failure.
        outcome->keyRemoved = key ? key->reset() : true;
        outcome->removed = LocalChatData::wipe(hostData);
    });
    co_await std::move(work);
    if (!self)
        co_return;
    if (!outcome->keyRemoved)
        diagnostics_.append(QStringLiteral("The chat store key could not be removed from the keyring"));
    if (!outcome->removed.isEmpty())
        diagnostics_.append(QStringLiteral("Removed ") + outcome->removed.join(QStringLiteral(", ")));
    // Emitted whatever the outcome: a key or a folder that could not be removed does not keep the
    // hosts from starting.
    emit startRequested();
}

} // namespace tevra
