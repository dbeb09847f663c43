/*
 * Tracks the state of the desktop permissions, prompts for the missing ones and reduces all
 * failures to one error line. Everything goes through refresh(): concurrent callers wait on one
 * shared flight, runCheck() fills it and resumes them, and the first to resume publishes the
 * result. request() puts the prompt between two refreshes, one to see whether it is needed and one
 * to pick up its effect, and onboarding runs request() for the missing kinds in turn. The
 * controller may be destroyed while a coroutine is suspended or a slot runs, so the member
 * coroutines hold a QPointer and test it before touching members again.
 */
#include "PermissionController.h"

#include "Permissions.h"

#include <QPointer>
#include <QRegularExpression>

#include <coroutine>
#include <utility>
#include <vector>

namespace tevra {

// One check that every concurrent refresh() shares: its result once it is there, and the
// callers waiting for it, in the order they came.
struct PermissionController::CheckFlight {
    std::optional<PermissionSnapshot> value;
    std::vector<std::coroutine_handle<>> waiters;
};

// Lets a coroutine co_await a flight. It shares ownership, so the result stays readable after the
// controller has dropped its own pointer to the flight.
class PermissionController::FlightAwaiter {
public:
    explicit FlightAwaiter(std::shared_ptr<CheckFlight> flight) : m_flight(std::move(flight)) {}

    // True when the checker finished without suspending: the caller then goes straight on and is
    // never queued.
    bool await_ready() const noexcept { return m_flight->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { m_flight->waiters.push_back(waiter); }
    PermissionSnapshot await_resume() const { return *m_flight->value; }

private:
    std::shared_ptr<CheckFlight> m_flight;
};

PermissionController::PermissionController(Checker checker, Requester requester,
                                           SettingsOpener settingsOpener, QObject* parent)
    : QObject(parent), m_checker(std::move(checker)), m_requester(std::move(requester)),
      m_settingsOpener(std::move(settingsOpener)) {
    if (!m_checker)
        m_checker = [] { return Permissions::checkSnapshot(); };
    if (!m_requester)
        m_requester = [](PermissionKind kind) { return Permissions::request(kind); };
    if (!m_settingsOpener)
        m_settingsOpener = [](PermissionKind kind) { Permissions::openSettings(settingsPane(kind)); };
}

// Awaitables are named locals throughout: GCC 12 destroys some temporaries of a co_await
// expression twice.

QCoro::Task<void> PermissionController::runCheck(Checker checker, std::shared_ptr<CheckFlight> flight) {
    // Static, with both arguments taken by value into the coroutine frame, so a running check does
    // not depend on the controller staying alive.
    PermissionSnapshot result;
    try {
        QCoro::Task<PermissionSnapshot> check = checker();
        result = co_await check;
    } catch (...) {
        // A check never fails: a checker that throws counts as one without an answer.
        result = PermissionSnapshot{};
        result.errorMessage = Permissions::checkFailedMessage();
    }
    // The value must be there before anyone is resumed, because await_resume() dereferences it
    // unconditionally.
    flight->value = result;
    // The list is moved out first, so the loop walks a local vector whatever the resumed callers
    // do.
    const std::vector<std::coroutine_handle<>> waiters = std::exchange(flight->waiters, {});
    for (const std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

QCoro::Task<void> PermissionController::beginOnboarding() {
    if (m_hasStartedOnboarding)
        co_return;
    // Set before the first suspension, so a second call made during the check returns at once.
    m_hasStartedOnboarding = true;
    const QPointer<PermissionController> self(this);
    {
        QCoro::Task<PermissionSnapshot> check = refresh();
        co_await check;
    }
    for (const PermissionKind kind : allPermissionKinds()) {
        if (!self)
            co_return;
        // Judged on the snapshot as the previous kind's request left it.
        if (m_snapshot.state(kind) == PermissionGrantState::missing && !m_attemptedRequests.contains(kind)) {
            QCoro::Task<void> prompt = request(kind, PermissionRequestSource::onboarding);
            co_await prompt;
        }
    }
}

QCoro::Task<PermissionSnapshot> PermissionController::refresh() {
    const QPointer<PermissionController> self(this);
    std::shared_ptr<CheckFlight> flight = m_checkTask;
    if (!flight) {
        ++m_checkGeneration;
        flight = std::make_shared<CheckFlight>();
        // Stored before isCheckingChanged goes out, so a slot that calls refresh() joins this
        // flight and does not start a second check.
        m_checkTask = flight;
        setIsChecking(true);
        // A QCoro task starts running at the call and goes on after its handle is destroyed, so
        // the handle need not be kept; the result arrives through the flight.
        auto started = runCheck(m_checker, flight);
        Q_UNUSED(started);
    }
    const quint64 generation = m_checkGeneration;
    FlightAwaiter landed(flight);
    const PermissionSnapshot result = co_await landed;
    if (!self)
        co_return result;
    // Only the first caller to resume for the current check applies it.
    if (generation == m_checkGeneration && m_checkTask == flight) {
        // Compared before the assignment below overwrites the old snapshot; an unchanged result
        // emits no snapshotChanged.
        const bool snapshotChanges = !(m_snapshot == result);
        m_snapshot = result;
        for (const PermissionKind kind : allPermissionKinds()) {
            if (result.state(kind) == PermissionGrantState::granted)
                m_requestErrors.remove(kind);
        }
        // Cleared before the signals, so a refresh() from a slot starts a new check. It also makes
        // the other waiters of this flight skip the block: with three callers, the first publishes
        // and the other two only return the result.
        m_checkTask.reset();
        if (snapshotChanges)
            emit snapshotChanged();
        // A slot of the signal above may have deleted the controller.
        if (self)
            updateLastError();
        if (self)
            setIsChecking(false);
    }
    co_return result;
}

QCoro::Task<void> PermissionController::request(PermissionKind kind, PermissionRequestSource source) {
    if (m_requestingPermissions.contains(kind))
        co_return;
    setRequesting(kind, true);
    const QPointer<PermissionController> self(this);

    QCoro::Task<PermissionSnapshot> firstCheck = refresh();
    const PermissionSnapshot before = co_await firstCheck;
    if (!self)
        co_return;
    // Any state but missing ends here without a prompt, and the kind is not marked as attempted.
    if (before.state(kind) != PermissionGrantState::missing) {
        setRequesting(kind, false);
        co_return;
    }

    // Marked before the prompt opens, so onboarding does not ask again for a kind the user has
    // already requested.
    m_attemptedRequests.insert(kind);
    m_requestErrors.remove(kind);
    updateLastError();
    if (!self)
        co_return;

    PermissionRequestResult outcome;
    try {
        QCoro::Task<PermissionRequestResult> prompt = m_requester(kind);
        outcome = co_await prompt;
    } catch (...) {
        // A requester that throws is handled like one that reports failure, so the kind is still
        // released at the end.
        outcome = PermissionRequestResult::failed({}, 0);
    }
    if (!self)
        co_return;
    // Cancelling is no error: nothing is stored and no second check runs.
    if (outcome.kind == PermissionRequestResult::Kind::cancelled) {
        setRequesting(kind, false);
        co_return;
    }
    // Stored before the second check, since the refresh publishes it through updateLastError(), or
    // removes it if the kind turns out to be granted after all.
    if (outcome.kind == PermissionRequestResult::Kind::failed)
        m_requestErrors.insert(kind, requestFailure(kind, outcome));

    QCoro::Task<PermissionSnapshot> secondCheck = refresh();
    const PermissionSnapshot after = co_await secondCheck;
    if (!self)
        co_return;
    // Screen Recording is granted in the settings, not in a prompt: take the user there.
    if (source == PermissionRequestSource::user && kind == PermissionKind::screenRecording &&
        after.screenRecording == PermissionGrantState::missing)
        m_settingsOpener(PermissionKind::screenRecording);
    // The settings opener is supplied from outside and may have destroyed the controller.
    if (self)
        setRequesting(kind, false);
}

QString PermissionController::requestFailure(PermissionKind kind, const PermissionRequestResult& error) {
    if (!error.message.isEmpty())
        return error.message;
    static const QRegularExpression plainDomain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // Only a short, plain domain is shown. An empty one, one with a space or one of 129 characters
    // becomes "unknown", so code 7 reads "request failed (unknown, code 7)".
    const QString domain = error.domain.size() <= 128 && plainDomain.match(error.domain).hasMatch()
                               ? error.domain
                               : QStringLiteral("unknown");
    return displayName(kind) + QStringLiteral(" request failed (") + domain + QStringLiteral(", code ") +
           QString::number(error.code) +
           QStringLiteral("). Enable access in the desktop's accessibility settings, then refresh.");
}

void PermissionController::updateLastError() {
    // The check's error hides stored prompt errors. Once a check returns without one, the first
    // stored error in allPermissionKinds() order shows, whichever prompt failed first.
    std::optional<QString> next = m_snapshot.errorMessage;
    if (!next) {
        for (const PermissionKind kind : allPermissionKinds()) {
            const auto found = m_requestErrors.constFind(kind);
            if (found != m_requestErrors.constEnd()) {
                next = *found;
                break;
            }
        }
    }
    if (next == m_lastError)
        return;
    m_lastError = std::move(next);
    emit lastErrorChanged();
}

void PermissionController::setIsChecking(bool value) {
    if (m_isChecking == value)
        return;
    m_isChecking = value;
    emit isCheckingChanged();
}

void PermissionController::setRequesting(PermissionKind kind, bool requesting) {
    if (m_requestingPermissions.contains(kind) == requesting)
        return;
    if (requesting)
        m_requestingPermissions.insert(kind);
    else
        m_requestingPermissions.remove(kind);
    emit requestingPermissionsChanged();
}

} // namespace tevra
