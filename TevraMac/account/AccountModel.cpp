/*
 * Keeps a local copy of the account state the host reports and sends account commands through the
 * caller given to hostReady. Replies and pushed events pass through applyReply into apply, which
 * compares old and new state, starts follow-up work and emits the signals; a refresh that has
 * finished then schedules the next poll. The operations are coroutines that merge or refuse
 * overlapping calls by flags. The model can be destroyed while a call runs, so each checks a
 * QPointer before it touches members again. A logout needs beginLogout, logoutCall and endLogout
 * in that order, and no poll is scheduled in between.
 */
#include "AccountModel.h"

#include "AccountText.h"
#include "ChatHub.h"
#include "LiveChatScheduler.h"
#include "LogRedactor.h"
#include "LooseJson.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <coroutine>

namespace tevra {

// Every co_await here takes a named object, never a temporary: GCC 12 destroys some
// temporaries of a co_await expression twice.

namespace {

// Moves the awaiting coroutine onto the main thread when a caller finished elsewhere.
struct MainThreadHop {
    bool await_ready() const noexcept {
        // Without an application object there is no event loop to post to, so the coroutine simply
        // goes on where it is.
        const QCoreApplication* app = QCoreApplication::instance();
        return !app || QThread::currentThread() == app->thread();
    }
    void await_suspend(std::coroutine_handle<> handle) const {
        // The resume is posted to the application object, so the rest of the coroutine runs from
        // the main event loop and not inside the code that finished the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// Empty for a successful result, so callers test ok() first and append this only to a failure
// message.
QString errorText(const CallResult& result) {
    return result.error ? ChatHub::describe(*result.error) : QString();
}

} // namespace

AccountModel::AccountModel(std::shared_ptr<ChatScheduling> scheduler, QSettings* defaults, QObject* parent)
    : QObject(parent), scheduler_(scheduler ? std::move(scheduler) : std::make_shared<LiveChatScheduler>()),
      defaults_(defaults) {
    // The pointer is used without further checks from here on, so it must not be null.
    Q_ASSERT(defaults_);
}

AccountModel::~AccountModel() {
    // The scheduler is shared and may outlive the model, so the pending poll is withdrawn here.
    cancelPoll();
}

bool AccountModel::logoutInterrupted() const {
    // The stored flag is also set while a logout is running; loggingOut_ tells that case from a
    // flag left by an earlier run.
    return !loggingOut_ && defaults_->value(logoutPendingKey(), false).toBool();
}

// Host link.

void AccountModel::hostReady(Caller caller) {
    caller_ = std::move(caller);
    // The new host must report loggedIn itself before a loggedOut counts as ended elsewhere. If
    // the old snapshot still says loggedIn and the first reply says loggedOut, endedElsewhere is
    // not emitted.
    loggedInThisRun_ = false;
    startTask(&AccountModel::refresh);
}

void AccountModel::hostDown() {
    // Calls already running hold their own copy of the caller and still finish; new operations
    // stop at their caller_ check.
    caller_ = nullptr;
    cancelPoll();
    loggedInThisRun_ = false;
    if (snapshot_.qr) {
        // The change is made on a copy because setSnapshot compares with snapshot_. Resetting the
        // code in place would skip both the forgetting of the secret and the signal.
        AccountSnapshot s = snapshot_;
        s.qr.reset();
        setSnapshot(s);
    }
}

// Static on purpose: the frame holds no pointer to the model, so a call can finish after the model
// is gone and leave the check to whoever awaits it.
QCoro::Task<CallResult> AccountModel::send(Caller caller, QString command, QJsonArray args,
                                           double timeoutSeconds) {
    // `caller` lives in this frame until the call is over, whatever the model does meanwhile.
    auto pending = caller(std::move(command), std::move(args), timeoutSeconds);
    CallResult result = co_await pending;
    // The caller's task may finish on another thread. Hopping here, once for all commands, lets
    // the awaiting methods use members and emit signals without locks.
    MainThreadHop hop;
    co_await hop;
    co_return result;
}

// State.

QCoro::Task<> AccountModel::refresh() {
    if (!caller_)
        co_return;
    // The running request may have been answered before the change that prompted this call, so one
    // more is noted. Three calls during one request still lead to a single repeat, which uses the
    // caller_ of that moment.
    if (stateInFlight_) {
        stateAgain_ = true;
        co_return;
    }
    stateInFlight_ = true;
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.state"), {}, 15);
    const CallResult r = co_await call;
    if (!self)
        co_return;
    if (r.ok())
        applyReply(r.value);
    else
        log(QStringLiteral("Account state unavailable: ") + errorText(r));
    // Cleared before the repeat below, which would otherwise see a request in flight and only set
    // stateAgain_ again.
    stateInFlight_ = false;
    if (stateAgain_) {
        stateAgain_ = false;
        auto next = refresh();
        co_await next;
        co_return;
    }
    // Reached after failures too, so one failed request does not end the polling. When a repeat
    // ran, that inner refresh has done the scheduling.
    schedulePoll();
}

void AccountModel::applyReply(const std::optional<QJsonValue>& reply) {
    // The current status goes in as the fallback, so a reply with an unclear status word cannot by
    // itself look like a login or a logout.
    const AccountSnapshot::Reading reading = AccountSnapshot::read(reply, snapshot_.status);
    if (reading.statusKept) {
        const QString word =
            reading.unknownWord
                ? QStringLiteral("\"") + AccountText::loggable(*reading.unknownWord) + QStringLiteral("\"")
                : QStringLiteral("none");
        // The text holds both the word and the kept status, so a different word or a changed
        // status is logged anew, while the same pair repeated by polls is not.
        const QString line = QStringLiteral("Account state without a known status (") + word +
                             QStringLiteral("): keeping ") + accountStatusName(snapshot_.status);
        // Once per spell, not once per poll: the log keeps only its last lines.
        if (line != unclearStatusLogged_) {
            unclearStatusLogged_ = line;
            log(line);
        }
    } else {
        // A known status ends the spell; the same unclear word later is logged again.
        unclearStatusLogged_.reset();
    }
    apply(reading.snapshot);
}

void AccountModel::apply(const AccountSnapshot& next) {
    // Copied before setSnapshot overwrites it, since the transitions below are judged by the old
    // status. They run even when nothing differs, because an unchanged QR code can expire between
    // two polls.
    const AccountSnapshot old = snapshot_;
    const bool differs = next != old;
    if (differs)
        setSnapshot(next);

    if (next.status == AccountStatus::loggedIn) {
        loggedInThisRun_ = true;
        defaults_->setValue(lastLoggedInKey(), true);
        // Only the step into loggedIn fetches the list here; while the status stays loggedIn,
        // pollOnce keeps it current.
        if (old.status != AccountStatus::loggedIn)
            startTask(&AccountModel::refreshWorkspaces);
    } else {
        // The states unknown, linking and loggingOut settle nothing, so the stored flag keeps its
        // last value during them.
        if (next.status == AccountStatus::unsupported || next.status == AccountStatus::loggedOut)
            defaults_->setValue(lastLoggedInKey(), false);
        // setWorkspaces and not applyWorkspaces, so that accountChanged comes from the end of this
        // method, after snapshot and list agree.
        if (!workspaces_.isEmpty())
            setWorkspaces({});
        if (next.status == AccountStatus::loggedOut) {
            // A logout started here sets loggingOut_, and a fresh host link clears
            // loggedInThisRun_; neither is reported as coming from elsewhere.
            if (old.status == AccountStatus::loggedIn && !loggingOut_ && loggedInThisRun_) {
                log(QStringLiteral("This computer was logged out of the account from elsewhere"));
                emit endedElsewhere();
            }
            // An expired code is renewed at most once in 10000 ms, counted from the start of the
            // last request. After a request at 12:00:00, a poll at 12:00:05 that still shows the
            // expired code asks for nothing; one at 12:00:10 does. A code without an expiry is
            // never renewed here.
            const QDateTime now = scheduler_->now();
            if (next.qr && next.qr->expiresAt && *next.qr->expiresAt <= now && !refreshingQr_ &&
                (!lastQrRequest_ || lastQrRequest_->msecsTo(now) >= 10000))
                startTask(&AccountModel::refreshQr);
        }
    }
    if (differs)
        changed();
}

// Polling.

void AccountModel::cancelPoll() {
    // The handle leaves poll_ before the cancel, so a second call finds nothing to do.
    if (auto work = std::exchange(poll_, nullptr))
        work->cancel();
}

// Replaces any waiting poll, so at most one is pending. The delay follows the status at this
// moment: 5 seconds while a login may be near, 15 once logged in.
void AccountModel::schedulePoll() {
    cancelPoll();
    if (!caller_ || loggingOut_)
        return;
    double delay = 0;
    switch (snapshot_.status) {
    case AccountStatus::unknown:
    case AccountStatus::loggedOut:
    case AccountStatus::linking:
        delay = 5;
        break;
    case AccountStatus::loggedIn:
        delay = 15;
        break;
    case AccountStatus::unsupported:
    case AccountStatus::loggingOut:
        // No timer for these two: polling resumes when a later refresh, for instance from
        // hostReady, ends with another status.
        return;
    }
    QPointer<AccountModel> self(this);
    poll_ = scheduler_->schedule(delay, [self] {
        if (!self)
            return;
        // This work has already fired, so its handle is dropped before the refresh, whose
        // schedulePoll would otherwise cancel it.
        self->poll_.reset();
        self->startTask(&AccountModel::pollOnce);
    });
}

// The next poll is scheduled inside refresh, so this method sets no timer. The workspaces are
// asked for second because the state reply decides whether there is a login to list them for.
QCoro::Task<> AccountModel::pollOnce() {
    QPointer<AccountModel> self(this);
    auto state = refresh();
    co_await state;
    if (self && snapshot_.status == AccountStatus::loggedIn) {
        auto workspaces = refreshWorkspaces();
        co_await workspaces;
    }
}

// Events.

void AccountModel::event(const QJsonObject& event) {
    const auto type = loose::text(event, QStringLiteral("type"));
    if (event.isEmpty() || !type)
        return;
    // A state carried by the event is applied without a request and leaves the poll timer alone;
    // an event without one only serves as a hint to ask.
    if (*type == QLatin1String("account_state")) {
        if (const auto state = loose::object(event, QStringLiteral("state")))
            applyReply(QJsonValue(*state));
        else
            startTask(&AccountModel::refresh);
    } else if (*type == QLatin1String("remote_workspaces_changed")) {
        // The whole event is handed to the list reader, as a command reply would be. When logged
        // out, the else branch leads to refreshWorkspaces, which empties the list.
        if (snapshot_.status == AccountStatus::loggedIn &&
            event.value(QStringLiteral("workspaces")).isArray())
            applyWorkspaces(RemoteWorkspace::list(QJsonValue(event)));
        else
            startTask(&AccountModel::refreshWorkspaces);
    }
}

// Workspaces.

QCoro::Task<> AccountModel::refreshWorkspaces() {
    if (!caller_ || snapshot_.status != AccountStatus::loggedIn) {
        if (!workspaces_.isEmpty())
            applyWorkspaces({});
        co_return;
    }
    // Same merging as in refresh: calls made during a request add up to one repeat.
    if (workspacesInFlight_) {
        workspacesAgain_ = true;
        co_return;
    }
    workspacesInFlight_ = true;
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.workspaces"), {}, 15);
    const CallResult r = co_await call;
    if (!self)
        co_return;
    // A failure keeps the old list. The status is tested again because it can change during the
    // call, and a late reply must not refill a list that apply has emptied.
    if (!r.ok())
        log(QStringLiteral("Remote workspaces unavailable: ") + errorText(r));
    else if (snapshot_.status == AccountStatus::loggedIn)
        applyWorkspaces(RemoteWorkspace::list(r.value));
    workspacesInFlight_ = false;
    if (workspacesAgain_) {
        workspacesAgain_ = false;
        auto next = refreshWorkspaces();
        co_await next;
    }
}

// Adds accountChanged to what setWorkspaces emits, for changes that come from the list alone.
void AccountModel::applyWorkspaces(const QList<RemoteWorkspace>& list) {
    if (list == workspaces_)
        return;
    setWorkspaces(list);
    changed();
}

// Account actions.

QCoro::Task<> AccountModel::refreshQr() {
    if (!caller_ || refreshingQr_)
        co_return;
    setRefreshingQr(true);
    // Noted before the call, so a failed attempt also counts towards the ten-second gap in apply.
    lastQrRequest_ = scheduler_->now();
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.refreshQr"), {}, 20);
    const CallResult r = co_await call;
    if (!self)
        co_return;
    if (r.ok()) {
        // A reply that carries a state is applied at once; refreshingQr_ is still true here, which
        // keeps apply from starting another renewal. A bare acknowledgement would read as an
        // unclear status, so it is left to the refresh below.
        if (r.value && r.value->isObject()) {
            const QJsonObject o = r.value->toObject();
            if (o.contains(QStringLiteral("status")) || o.contains(QStringLiteral("state")))
                applyReply(r.value);
        }
        setActionError(std::nullopt);
    } else {
        setActionError(QStringLiteral("Could not get a new QR code: ") + errorText(r));
    }
    setRefreshingQr(false);
    auto next = refresh();
    co_await next;
}

QCoro::Task<> AccountModel::cancelLinking() {
    // The command sent is the host's full logout, so the status check matters: in loggedIn it
    // would end the real session.
    if (!caller_ || cancellingLink_ || loggingOut_ || snapshot_.status != AccountStatus::linking)
        co_return;
    setCancellingLink(true);
    setActionError(std::nullopt);
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.logout"), {}, 20);
    const CallResult r = co_await call;
    if (!self)
        co_return;
    if (r.ok()) {
        log(QStringLiteral("Login by QR code cancelled"));
        // The fresh code is asked for at once, not at the next renewal's pace.
        lastQrRequest_.reset();
    } else {
        setActionError(QStringLiteral("Could not cancel the login: ") + errorText(r));
    }
    setCancellingLink(false);
    auto next = refresh();
    co_await next;
    // Back at the login screen, which needs a code to show.
    if (self && r.ok() && snapshot_.status == AccountStatus::loggedOut && !snapshot_.qr) {
        auto code = refreshQr();
        co_await code;
    }
}

// Returns the text to show, or nothing when the code was accepted. {} accepts, {"ok":false} gives
// the general sentence below, and {"error":{"message":"Expired"}} gives "Expired".
std::optional<QString> AccountModel::joinRefusal(const QJsonValue& reply) {
    if (!reply.isObject())
        return std::nullopt;
    const QJsonObject o = reply.toObject();
    if (loose::optionalBoolean(o, QStringLiteral("ok")) == true)
        return std::nullopt;
    const auto present = [&](const QString& key) {
        const auto it = o.constFind(key);
        // A key holding JSON null counts as absent, so {"error":null} is still an acknowledgement.
        return it != o.constEnd() && !it->isNull() && !it->isUndefined();
    };
    // A reply that says neither "ok" nor "error" is a host that only acknowledges; any other
    // "ok" than true, or an "error" without one, is a refusal.
    if (!present(QStringLiteral("ok")) && !present(QStringLiteral("error")))
        return std::nullopt;
    const QJsonValue error = o.value(QStringLiteral("error"));
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    if (error.isObject()) {
        if (const auto message = loose::nonEmptyText(error.toObject(), QStringLiteral("message")))
            return message;
    }
    return QStringLiteral("That pairing code was not accepted.");
}

QCoro::Task<bool> AccountModel::join(QString pairingCode) {
    const QString code = AccountText::trimmedSpacesAndLineBreaks(pairingCode);
    if (code.isEmpty()) {
        setActionError(QStringLiteral("Paste the pairing code your computer shows."));
        co_return false;
    }
    // Registered before the code goes anywhere, even if the host turns out to be missing.
    LogRedactor::rememberSecret(code); // a pasted code, as an agent's sign-in code
    if (!caller_) {
        setActionError(QStringLiteral("Tevra is not running yet. Try again in a moment."));
        co_return false;
    }
    setJoining(true);
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.joinWithPayload"), QJsonArray{code}, 60);
    const CallResult r = co_await call;
    if (!self)
        co_return false;
    // Checked in this order: a failed call, a reply without a value, then a refusal inside the
    // value. joinRefusal needs the value, so it comes last.
    std::optional<QString> failure;
    if (!r.ok())
        failure = errorText(r);
    else if (!r.value)
        failure = QStringLiteral("This version of Tevra cannot join a computer from this one yet.");
    else
        failure = joinRefusal(*r.value);
    if (failure) {
        setActionError(failure);
        setJoining(false);
        co_return false;
    }
    // joining_ stays on through the workspace refresh. The result is true even if the model is
    // gone by then, because the host has already accepted.
    setActionError(std::nullopt);
    auto next = refreshWorkspaces();
    co_await next;
    if (self)
        setJoining(false);
    co_return true;
}

// Stricter than joinRefusal: an empty object counts as accepted there but as unconfirmed here.
bool AccountModel::confirmed(const std::optional<QJsonValue>& reply) {
    if (!reply || !reply->isObject())
        return false;
    return loose::optionalBoolean(reply->toObject(), QStringLiteral("ok")).value_or(false);
}

QCoro::Task<> AccountModel::recheck(QString workspaceKey) {
    if (!caller_ || snapshot_.status != AccountStatus::loggedIn || workspaceKey.isEmpty())
        co_return;
    QPointer<AccountModel> self(this);
    auto call =
        send(caller_, QStringLiteral("tevra.desktop.account.recheckWorkspace"), QJsonArray{workspaceKey}, 15);
    const CallResult r = co_await call;
    if (!self)
        co_return;
    if (!r.ok())
        log(QStringLiteral("Check again: ") + errorText(r));
    // Runs after a failed check as well; the call's own reply value is not read, so the news comes
    // from this list.
    auto next = refreshWorkspaces();
    co_await next;
}

QCoro::Task<bool> AccountModel::removeWorkspace(QString workspaceKey) {
    if (!caller_ || snapshot_.status != AccountStatus::loggedIn || workspaceKey.isEmpty())
        co_return false;
    QPointer<AccountModel> self(this);
    auto call =
        send(caller_, QStringLiteral("tevra.desktop.account.removeWorkspace"), QJsonArray{workspaceKey}, 15);
    const CallResult r = co_await call;
    if (!self)
        co_return false;
    // Taken from the host's answer before the list is refreshed; a failing refresh does not change
    // the result.
    bool ok = false;
    if (r.ok())
        ok = confirmed(r.value);
    else
        log(QStringLiteral("Remove connection: ") + errorText(r));
    auto next = refreshWorkspaces();
    co_await next;
    co_return ok;
}

// Unlike removeWorkspace, this does not refresh the remote list afterwards.
QCoro::Task<bool> AccountModel::removeLocalFolder(LocalFolderRef folder) {
    if (!caller_ || snapshot_.status != AccountStatus::loggedIn)
        co_return false;
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.removeLocalFolder"),
                     QJsonArray{folder.wire()}, 10);
    const CallResult r = co_await call;
    if (!self)
        co_return false;
    if (!r.ok()) {
        log(QStringLiteral("Remove connection: ") + errorText(r));
        co_return false;
    }
    co_return confirmed(r.value);
}

// Logout.

void AccountModel::beginLogout() {
    // Set before cancelPoll, so a refresh still in flight cannot schedule a new poll when it ends.
    setLoggingOut(true);
    defaults_->setValue(logoutPendingKey(), true);
    // Written out before the host is asked, so that if the application stops midway,
    // logoutInterrupted reports it in the next run.
    defaults_->sync();
    cancelPoll();
}

// A failure is logged and not passed on, and a missing caller returns at once, so the owner's
// remaining steps follow either way.
QCoro::Task<> AccountModel::logoutCall() {
    if (!caller_)
        co_return;
    QPointer<AccountModel> self(this);
    auto call = send(caller_, QStringLiteral("tevra.desktop.account.logout"), {}, 45);
    const CallResult r = co_await call;
    if (self && !r.ok())
        log(QStringLiteral("Account logout: ") + errorText(r));
}

void AccountModel::endLogout() {
    // Cleared first, since the refresh started at the end could not schedule a poll while it is
    // on.
    setLoggingOut(false);
    loggedInThisRun_ = false;
    lastQrRequest_.reset();
    defaults_->setValue(lastLoggedInKey(), false);
    // The pending mark goes only in this last step; until then an interrupted logout stays
    // visible.
    defaults_->remove(logoutPendingKey());
    defaults_->sync();
    if (!workspaces_.isEmpty())
        setWorkspaces({});
    // Set directly and not through apply, which would act on the status change. The empty snapshot
    // has status unknown, so the following loggedOut reply is no step down from loggedIn.
    if (snapshot_ != AccountSnapshot())
        setSnapshot(AccountSnapshot());
    changed();
    if (caller_)
        startTask(&AccountModel::refresh);
}

// Plumbing.

void AccountModel::startTask(QCoro::Task<> (AccountModel::*operation)()) {
    // Queued even on the main thread, so the operation starts after the current method has
    // finished its updates. The returned task is dropped; a QCoro task starts at once and runs on
    // without its handle.
    QMetaObject::invokeMethod(
        this, [this, operation] { (this->*operation)(); }, Qt::QueuedConnection);
}

void AccountModel::setSnapshot(const AccountSnapshot& snapshot) {
    if (snapshot == snapshot_)
        return;
    // A login code is a secret while it is shown: no log or export may carry it.
    if (snapshot_.qr && (!snapshot.qr || snapshot.qr->payload != snapshot_.qr->payload))
        LogRedactor::forgetSecret(snapshot_.qr->payload);
    if (snapshot.qr)
        LogRedactor::rememberSecret(snapshot.qr->payload);
    // Stored after the redactor knows the new code, so a listener that logs during the signal is
    // already covered.
    snapshot_ = snapshot;
    emit snapshotChanged();
}

void AccountModel::setWorkspaces(const QList<RemoteWorkspace>& list) {
    if (list == workspaces_)
        return;
    workspaces_ = list;
    emit workspacesChanged();
}

void AccountModel::setRefreshingQr(bool on) {
    if (on == refreshingQr_)
        return;
    refreshingQr_ = on;
    emit refreshingQrChanged();
}

void AccountModel::setLoggingOut(bool on) {
    if (on == loggingOut_)
        return;
    loggingOut_ = on;
    emit loggingOutChanged();
}

void AccountModel::setJoining(bool on) {
    if (on == joining_)
        return;
    joining_ = on;
    emit joiningChanged();
}

void AccountModel::setCancellingLink(bool on) {
    if (on == cancellingLink_)
        return;
    cancellingLink_ = on;
    emit cancellingLinkChanged();
}

// Repeating the same text emits nothing: a second QR renewal that fails with the same message
// leaves the shown error as it is.
void AccountModel::setActionError(const std::optional<QString>& text) {
    if (text == actionError_)
        return;
    actionError_ = text;
    emit actionErrorChanged();
}

void AccountModel::changed() {
    emit accountChanged();
}

void AccountModel::log(const QString& line) {
    emit logLine(line);
}

} // namespace tevra
