// The controller's states and transitions, driven by checks and prompts that answer when the
// test says so.
#include "PermissionController.h"
#include "Permissions.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace tevra;

namespace {

using G = PermissionGrantState;

// Drives PermissionController through three injected functions: one checks the permissions, one
// prompts for them and one opens the settings. FakeSystem provides these and records each call,
// answering at once or through a Later that the test resolves by hand. The into() helpers start a
// controller task and store its outcome, so a test can look at the controller while the task is
// still suspended. No event loop is needed for this: resolve() resumes the waiting coroutines
// directly, and their effects can be checked as soon as it returns. Only the last test runs a real
// check and waits for it with QCoro::waitFor.
PermissionSnapshot snap(G accessibility, G screenRecording, std::optional<QString> error = std::nullopt) {
    return PermissionSnapshot{accessibility, screenRecording, false, std::move(error)};
}

// A value handed out later, when the test resolves it.
template <typename T> class Later {
public:
    // Held through a shared_ptr, so the copy queued in FakeSystem and the copy inside a waiting
    // coroutine see the same value and the same waiters.
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        // A reference of its own keeps the state alive while a coroutine is suspended on it, even
        // if the Later it came from is gone.
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        // Copies instead of moving, because several coroutines may await the same state.
        T await_resume() { return *state->value; }
    };

    Awaiter operator co_await() const { return Awaiter{m_state}; }
    void resolve(T value) {
        // The value has to be in place before anyone is resumed, since await_resume() dereferences
        // it without a check.
        m_state->value = std::move(value);
        // Taking the list out first means no handle is resumed twice, and code running inside
        // resume() cannot change the vector being walked.
        for (const auto h : std::exchange(m_state->waiters, {}))
            h.resume();
    }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The Later is taken by value so that the coroutine frame owns its copy for as long as it waits.
template <typename T> QCoro::Task<T> awaitLater(Later<T> later) {
    co_return co_await later;
}
// QCoro tasks start running when called, so this one is already finished when it is returned and
// awaiting it does not suspend.
template <typename T> QCoro::Task<T> now(T value) {
    co_return value;
}
QCoro::Task<PermissionSnapshot> throwing() {
    throw std::runtime_error("no check");
    // Never reached, but a co_return makes this function a coroutine. The exception is then kept
    // in the task and thrown at the co_await; without it, the call itself would throw.
    co_return PermissionSnapshot{};
}
QCoro::Task<PermissionRequestResult> throwingPrompt() {
    throw std::runtime_error("no prompt");
    co_return PermissionRequestResult{};
}

// Callers drop the returned task. The coroutine still runs on to its end, so `out` must stay valid
// until then. It remains empty while the task is suspended, which is how tests see that a call has
// not finished.
template <typename T> QCoro::Task<void> into(QCoro::Task<T> task, std::optional<T>* out) {
    *out = co_await task;
}
QCoro::Task<void> into(QCoro::Task<void> task, bool* done) {
    co_await task;
    *done = true;
}

// The system side: checks answer with `answer` at once, or wait when it is empty; prompts
// answer with `requestResult` at once, or wait when it is empty.
struct FakeSystem {
    std::optional<PermissionSnapshot> answer;
    // Counts checks as they start, so waiting and throwing ones are included.
    int checks = 0;
    // A deque keeps references to its elements valid when one is added at the end. That matters
    // when resolve() on the front element resumes a coroutine that starts another check, which is
    // queued here before resolve() has returned.
    std::deque<Later<PermissionSnapshot>> waitingChecks;
    // Takes precedence over `answer`.
    bool checkThrows = false;

    std::optional<PermissionRequestResult> requestResult = PermissionRequestResult::done();
    bool requestThrows = false;
    std::vector<PermissionKind> requests;
    std::deque<Later<PermissionRequestResult>> waitingRequests;
    // What a prompt changes for the following checks.
    std::function<void(PermissionKind)> onRequest;

    std::vector<PermissionKind> opened;

    // The functions capture this, so the FakeSystem must not move and must outlive the
    // controller's calls. Tests declare it before the controller, which makes it the last of the
    // two to be destroyed.
    std::unique_ptr<PermissionController> controller() {
        return std::make_unique<PermissionController>(
            [this]() -> QCoro::Task<PermissionSnapshot> {
                ++checks;
                if (checkThrows)
                    return throwing();
                // The answer is copied when the check starts, so changing it later affects only
                // later checks.
                if (answer)
                    return now(*answer);
                waitingChecks.emplace_back();
                return awaitLater(waitingChecks.back());
            },
            [this](PermissionKind kind) -> QCoro::Task<PermissionRequestResult> {
                requests.push_back(kind);
                // Runs before the prompt's result is handed over, so a check made after the prompt
                // sees the change even when the prompt finishes at once.
                if (onRequest)
                    onRequest(kind);
                if (requestThrows)
                    return throwingPrompt();
                if (requestResult)
                    return now(*requestResult);
                waitingRequests.emplace_back();
                return awaitLater(waitingRequests.back());
            },
            [this](PermissionKind kind) { opened.push_back(kind); });
    }
};

struct Signals {
    int snapshot = 0;
    int checking = 0;
    int error = 0;
    int requesting = 0;
    // Connects after the controller has been built, so only later changes are counted. The lambdas
    // hold this, so a copy of the object would not go on counting.
    explicit Signals(PermissionController& c) {
        QObject::connect(&c, &PermissionController::snapshotChanged, [this] { ++snapshot; });
        QObject::connect(&c, &PermissionController::isCheckingChanged, [this] { ++checking; });
        QObject::connect(&c, &PermissionController::lastErrorChanged, [this] { ++error; });
        QObject::connect(&c, &PermissionController::requestingPermissionsChanged, [this] { ++requesting; });
    }
};

TEST(PermissionController, StartsUnknownAndIdle) {
    FakeSystem system;
    const auto c = system.controller();
    EXPECT_EQ(c->snapshot(), PermissionSnapshot{});
    EXPECT_FALSE(c->snapshot().hasMissing());
    EXPECT_FALSE(c->isChecking());
    EXPECT_FALSE(c->lastError().has_value());
    EXPECT_TRUE(c->requestingPermissions().isEmpty());
    // Building a controller checks nothing; the first check waits for a call.
    EXPECT_EQ(system.checks, 0);
}

TEST(PermissionController, ConcurrentRefreshesShareOneCheck) {
    FakeSystem system;
    const auto c = system.controller();
    Signals seen(*c);
    std::optional<PermissionSnapshot> first, second;
    into(c->refresh(), &first);
    into(c->refresh(), &second);
    // `answer` is empty, so the first check is still waiting when the second call arrives and
    // joins it.
    EXPECT_EQ(system.checks, 1);
    EXPECT_TRUE(c->isChecking());
    EXPECT_FALSE(first.has_value());

    const PermissionSnapshot result = snap(G::granted, G::missing);
    system.waitingChecks.front().resolve(result);
    EXPECT_EQ(first, result);
    EXPECT_EQ(second, result);
    EXPECT_EQ(c->snapshot(), result);
    EXPECT_FALSE(c->isChecking());
    EXPECT_EQ(seen.snapshot, 1);
    // One signal when the check starts and one when it lands, however many callers were waiting.
    EXPECT_EQ(seen.checking, 2);

    // Once it has landed, the next refresh is a new check.
    std::optional<PermissionSnapshot> third;
    into(c->refresh(), &third);
    EXPECT_EQ(system.checks, 2);
    system.waitingChecks.back().resolve(result);
    EXPECT_EQ(third, result);
    EXPECT_EQ(seen.snapshot, 1); // the same snapshot again publishes nothing
}

QCoro::Task<void> refreshThenRefreshAgain(PermissionController* c, std::optional<PermissionSnapshot>* again) {
    // The call alone starts the check; awaiting it on the next line puts this caller ahead of any
    // that join later.
    QCoro::Task<PermissionSnapshot> first = c->refresh();
    co_await first;
    into(c->refresh(), again);
}

TEST(PermissionController, ALateCallerOfAnOlderCheckAppliesNothing) {
    FakeSystem system;
    const auto c = system.controller();
    std::optional<PermissionSnapshot> again, joined;
    // The first caller starts a new check as soon as the first one lands, before the
    // caller that joined the first check resumes.
    refreshThenRefreshAgain(c.get(), &again);
    // Joins the check that refreshThenRefreshAgain() has started, so it is second in line.
    into(c->refresh(), &joined);
    ASSERT_EQ(system.checks, 1);

    const PermissionSnapshot older = snap(G::missing, G::missing);
    // Within this one call the first caller resumes and starts check 2, and then the joined caller
    // resumes with the result of check 1. By then a newer check is running, so the joined caller
    // may neither store its result nor mark checking as over.
    system.waitingChecks.front().resolve(older);
    EXPECT_EQ(joined, older);
    EXPECT_EQ(system.checks, 2);
    EXPECT_TRUE(c->isChecking()) << "the joined caller ended the newer check";
    EXPECT_EQ(c->snapshot(), older);

    const PermissionSnapshot newer = snap(G::granted, G::granted);
    system.waitingChecks.back().resolve(newer);
    EXPECT_EQ(again, newer);
    EXPECT_EQ(c->snapshot(), newer);
    EXPECT_FALSE(c->isChecking());
}

TEST(PermissionController, OnboardingPromptsOnlyMissingKindsAndRunsOnce) {
    FakeSystem system;
    system.answer = snap(G::missing, G::granted);
    const auto c = system.controller();
    bool done = false;
    into(c->beginOnboarding(), &done);
    EXPECT_TRUE(done);
    // Screen recording is already granted, so one prompt is left.
    EXPECT_EQ(system.requests, std::vector<PermissionKind>{PermissionKind::accessibility});
    EXPECT_TRUE(system.opened.empty());
    const int checks = system.checks;

    bool again = false;
    into(c->beginOnboarding(), &again);
    EXPECT_TRUE(again);
    // A repeated onboarding returns before it even checks.
    EXPECT_EQ(system.checks, checks);
    EXPECT_EQ(system.requests.size(), 1u);
}

TEST(PermissionController, SecondOnboardingWhileTheFirstRunsReturnsAtOnce) {
    FakeSystem system;
    const auto c = system.controller();
    bool first = false, second = false;
    into(c->beginOnboarding(), &first);
    into(c->beginOnboarding(), &second);
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(system.checks, 1);
    // Set before the waiting check is resolved: should the resumed onboarding check again, it gets
    // an answer at once instead of being left suspended.
    system.answer = snap(G::granted, G::granted);
    system.waitingChecks.front().resolve(snap(G::granted, G::granted));
    EXPECT_TRUE(first);
    EXPECT_TRUE(system.requests.empty());
}

TEST(PermissionController, OnboardingSkipsAKindTheUserAskedFor) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    const auto c = system.controller();
    // The task can be dropped because the check and the prompt both answer at once, so the request
    // is over when the call returns.
    c->request(PermissionKind::accessibility, PermissionRequestSource::user);
    bool done = false;
    into(c->beginOnboarding(), &done);
    EXPECT_TRUE(done);
    // Accessibility is still missing after the user's request, yet it appears only once:
    // onboarding passes over a kind that has been asked for and prompts just the other.
    EXPECT_EQ(system.requests,
              (std::vector<PermissionKind>{PermissionKind::accessibility, PermissionKind::screenRecording}));
    EXPECT_TRUE(system.opened.empty()) << "onboarding never opens the settings";
}

TEST(PermissionController, OnboardingJudgesEachKindOnTheLatestSnapshot) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    // Granting Accessibility turned out to grant both.
    system.onRequest = [&](PermissionKind) { system.answer = snap(G::granted, G::granted); };
    const auto c = system.controller();
    bool done = false;
    into(c->beginOnboarding(), &done);
    EXPECT_TRUE(done);
    // Judged on the snapshot onboarding started with, screen recording would still be missing and
    // would be in this list too.
    EXPECT_EQ(system.requests, std::vector<PermissionKind>{PermissionKind::accessibility});
}

TEST(PermissionController, OnlyAMissingKindIsPrompted) {
    // Unknown is treated like granted here: without a check that says missing, there is no prompt.
    for (const G state : {G::granted, G::unknown}) {
        FakeSystem system;
        system.answer = snap(state, state);
        const auto c = system.controller();
        Signals seen(*c);
        bool done = false;
        into(c->request(PermissionKind::screenRecording, PermissionRequestSource::user), &done);
        EXPECT_TRUE(done);
        EXPECT_TRUE(system.requests.empty()) << rawValue(state).toStdString();
        EXPECT_TRUE(system.opened.empty());
        EXPECT_TRUE(c->requestingPermissions().isEmpty());
        // The kind is added while the request checks and removed at its end, even though no prompt
        // is shown.
        EXPECT_EQ(seen.requesting, 2);
        // The second check belongs to a prompt, so a request that shows none makes one check.
        EXPECT_EQ(system.checks, 1);
    }
}

TEST(PermissionController, ARequestAlreadyRunningIsNotRepeated) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    // With no result set, prompts wait in waitingRequests until the test resolves them.
    system.requestResult.reset();
    const auto c = system.controller();
    bool first = false, repeat = false, other = false;
    into(c->request(PermissionKind::screenRecording, PermissionRequestSource::user), &first);
    ASSERT_EQ(system.requests.size(), 1u);
    EXPECT_TRUE(c->requestingPermissions().contains(PermissionKind::screenRecording));
    const int checks = system.checks;

    into(c->request(PermissionKind::screenRecording, PermissionRequestSource::user), &repeat);
    EXPECT_TRUE(repeat);
    // The repeat ends before its check, not just before its prompt.
    EXPECT_EQ(system.checks, checks);
    EXPECT_EQ(system.requests.size(), 1u);

    // Another kind may be asked for meanwhile.
    into(c->request(PermissionKind::accessibility, PermissionRequestSource::user), &other);
    EXPECT_EQ(system.requests.size(), 2u);
    EXPECT_EQ(c->requestingPermissions().size(), 2);

    // The front entry is screen recording, which was asked for first; accessibility is at the
    // back. Ending one must leave the other running.
    system.waitingRequests.front().resolve(PermissionRequestResult::done());
    EXPECT_TRUE(first);
    EXPECT_FALSE(c->requestingPermissions().contains(PermissionKind::screenRecording));
    system.waitingRequests.back().resolve(PermissionRequestResult::done());
    EXPECT_TRUE(other);
    EXPECT_TRUE(c->requestingPermissions().isEmpty());
}

TEST(PermissionController, SettingsOpenOnlyAfterAUserScreenRecordingRequestLeftMissing) {
    struct Row {
        PermissionKind kind;
        PermissionRequestSource source;
        bool grantedByPrompt;
        bool opens;
    };
    // The first row meets all the conditions for opening the settings. Each of the others changes
    // one of them: the source, the kind, or whether the prompt led to a grant.
    const Row rows[] = {
        {PermissionKind::screenRecording, PermissionRequestSource::user, false, true},
        {PermissionKind::screenRecording, PermissionRequestSource::onboarding, false, false},
        {PermissionKind::accessibility, PermissionRequestSource::user, false, false},
        {PermissionKind::screenRecording, PermissionRequestSource::user, true, false},
    };
    for (const Row& row : rows) {
        FakeSystem system;
        system.answer = snap(G::missing, G::missing);
        // The first check still says missing and only the one after the prompt says granted, so
        // the decision to open must rest on the second.
        if (row.grantedByPrompt)
            system.onRequest = [&](PermissionKind) { system.answer = snap(G::missing, G::granted); };
        const auto c = system.controller();
        bool done = false;
        into(c->request(row.kind, row.source), &done);
        EXPECT_TRUE(done);
        EXPECT_EQ(system.checks, 2) << "one check before the prompt, one after";
        // Comparing the whole list also shows that the settings open once, not repeatedly. A
        // failure prints the index of its row.
        EXPECT_EQ(system.opened, row.opens ? std::vector<PermissionKind>{PermissionKind::screenRecording}
                                           : std::vector<PermissionKind>{})
            << &row - rows;
    }
}

TEST(PermissionController, FailureTexts) {
    const QString tail =
        QStringLiteral("). Enable access in the desktop's accessibility settings, then refresh.");
    // Letters, digits, dots, hyphens and underscores in the domain are kept as they are.
    EXPECT_EQ(PermissionController::requestFailure(
                  PermissionKind::screenRecording,
                  PermissionRequestResult::failed("com.example.Capture-1_x", -3801)),
              "Screen Recording request failed (com.example.Capture-1_x, code -3801" + tail);
    // 128 characters is the longest domain shown.
    EXPECT_EQ(PermissionController::requestFailure(PermissionKind::accessibility,
                                                   PermissionRequestResult::failed(QString(128, 'a'), 7)),
              "Accessibility request failed (" + QString(128, 'a') + ", code 7" + tail);
    // Each of these is replaced by "unknown": two that are too long (129 is the first such
    // length), and others with a space, a line break or a letter outside ASCII, or with nothing in
    // them. The code is still shown.
    for (const QString& odd : {QString(200, 'a'), QString(129, 'a'), QStringLiteral("a b"), QString(),
                               QStringLiteral("dom\nain"), QString::fromUtf8("d\u00f6main")}) {
        EXPECT_EQ(PermissionController::requestFailure(PermissionKind::accessibility,
                                                       PermissionRequestResult::failed(odd, 1)),
                  "Accessibility request failed (unknown, code 1" + tail)
            << odd.toStdString();
    }
    // A failure with its own sentence shows that sentence.
    const QString plain = Permissions::nothingToGrantMessage(PermissionKind::screenRecording);
    EXPECT_EQ(
        PermissionController::requestFailure(PermissionKind::screenRecording,
                                             PermissionRequestResult::failed("DesktopAccess", 1, plain)),
        plain);
}

TEST(PermissionController, AFailedPromptShowsUntilTheKindIsGrantedOrAskedAgain) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    system.requestResult = PermissionRequestResult::failed("com.example", 2);
    const auto c = system.controller();
    c->request(PermissionKind::screenRecording, PermissionRequestSource::onboarding);
    const QString text =
        PermissionController::requestFailure(PermissionKind::screenRecording, *system.requestResult);
    EXPECT_EQ(c->lastError(), text);

    // Asked again: the old text goes while the new prompt runs.
    system.requestResult.reset();
    c->request(PermissionKind::screenRecording, PermissionRequestSource::onboarding);
    // The text is cleared when the new attempt begins, not when it ends.
    EXPECT_FALSE(c->lastError().has_value());
    system.waitingRequests.front().resolve(PermissionRequestResult::failed("com.example", 2));
    EXPECT_EQ(c->lastError(), text);

    // A check error is shown first; the prompt's text comes back after it.
    system.answer = snap(G::unknown, G::unknown, Permissions::checkFailedMessage());
    std::optional<PermissionSnapshot> r;
    into(c->refresh(), &r);
    // The check error covers the prompt's failure without replacing it, so the controller has to
    // keep the two apart.
    EXPECT_EQ(c->lastError(), Permissions::checkFailedMessage());
    system.answer = snap(G::missing, G::missing);
    into(c->refresh(), &r);
    // No new prompt has run, so this is the stored failure showing again. A check that still says
    // missing does not clear it.
    EXPECT_EQ(c->lastError(), text);

    // A check that finds it granted clears it.
    system.answer = snap(G::missing, G::granted);
    into(c->refresh(), &r);
    EXPECT_FALSE(c->lastError().has_value());
}

TEST(PermissionController, TheFirstFailedKindWins) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    // The domains name the expected rank, not the order in time: screen recording fails earlier,
    // but accessibility's text is the one shown.
    system.requestResult = PermissionRequestResult::failed("second", 2);
    const auto c = system.controller();
    c->request(PermissionKind::screenRecording, PermissionRequestSource::onboarding);
    system.requestResult = PermissionRequestResult::failed("first", 1);
    c->request(PermissionKind::accessibility, PermissionRequestSource::onboarding);
    EXPECT_EQ(c->lastError(),
              PermissionController::requestFailure(PermissionKind::accessibility,
                                                   PermissionRequestResult::failed("first", 1)));
}

TEST(PermissionController, ACancelledPromptStoresNothingAndChecksNoMore) {
    FakeSystem system;
    system.answer = snap(G::missing, G::missing);
    system.requestResult = PermissionRequestResult::cancelled();
    const auto c = system.controller();
    bool done = false;
    // A user's request for screen recording that stays missing would normally open the settings;
    // the cancellation is what prevents it here.
    into(c->request(PermissionKind::screenRecording, PermissionRequestSource::user), &done);
    EXPECT_TRUE(done);
    // This is the check before the prompt. After a cancellation there is no second one.
    EXPECT_EQ(system.checks, 1);
    EXPECT_FALSE(c->lastError().has_value());
    EXPECT_TRUE(system.opened.empty());
    EXPECT_TRUE(c->requestingPermissions().isEmpty());
    // It counts as asked: onboarding does not prompt it again.
    into(c->beginOnboarding(), &done);
    // Screen recording comes from the user's request and accessibility from onboarding.
    EXPECT_EQ(system.requests,
              (std::vector<PermissionKind>{PermissionKind::screenRecording, PermissionKind::accessibility}));
}

TEST(PermissionController, ThrowingChecksAndPromptsAreFailures) {
    FakeSystem system;
    system.checkThrows = true;
    const auto c = system.controller();
    std::optional<PermissionSnapshot> r;
    into(c->refresh(), &r);
    ASSERT_TRUE(r.has_value());
    // The exception does not reach the caller of refresh(). It becomes a snapshot with both kinds
    // unknown and the check's error text.
    EXPECT_EQ(*r, snap(G::unknown, G::unknown, Permissions::checkFailedMessage()));
    EXPECT_FALSE(c->isChecking());
    EXPECT_EQ(c->lastError(), Permissions::checkFailedMessage());

    system.checkThrows = false;
    system.answer = snap(G::missing, G::missing);
    system.requestThrows = true;
    bool done = false;
    into(c->request(PermissionKind::accessibility, PermissionRequestSource::user), &done);
    EXPECT_TRUE(done);
    // A prompt that throws carries no domain or code, so the text falls back to "unknown" and 0.
    // The error of the earlier failed check is gone because a later check succeeded.
    EXPECT_EQ(c->lastError(), "Accessibility request failed (unknown, code 0). Enable access in the "
                              "desktop's accessibility settings, then refresh.");
    EXPECT_TRUE(c->requestingPermissions().isEmpty());
}

TEST(PermissionController, AControllerGoneMidCheckIsLeftAlone) {
    FakeSystem system;
    auto c = system.controller();
    std::optional<PermissionSnapshot> r;
    bool requestDone = false;
    into(c->refresh(), &r);
    // Waits on the check that refresh() has already started, so two coroutines of the controller
    // are now suspended on one Later.
    into(c->request(PermissionKind::accessibility, PermissionRequestSource::user), &requestDone);
    // Destroys the controller under both of them. From here on, neither may touch its members when
    // it resumes.
    c.reset();
    // refresh() still hands its caller the result. The request ends without prompting, although
    // accessibility is reported missing.
    system.waitingChecks.front().resolve(snap(G::missing, G::missing));
    EXPECT_EQ(r, snap(G::missing, G::missing));
    EXPECT_TRUE(requestDone);
    EXPECT_TRUE(system.requests.empty());
}

TEST(PermissionController, RealCheckOfAFreshProcess) {
    FakeSystem system;
    // QStringLiteral needs TEVRA_PROBE_FIXTURE to expand to a string literal. This controller is
    // given no function for opening the settings.
    PermissionController c([] { return Permissions::checkSnapshot(QStringLiteral(TEVRA_PROBE_FIXTURE)); },
                           [&](PermissionKind kind) -> QCoro::Task<PermissionRequestResult> {
                               system.requests.push_back(kind);
                               return now(PermissionRequestResult::done());
                           });
    // Nothing resolves this check by hand, so waitFor() runs an event loop until it has finished.
    const PermissionSnapshot result = QCoro::waitFor(c.refresh());
    EXPECT_EQ(c.snapshot(), result);
    EXPECT_FALSE(result.errorMessage.has_value());
    // The expected values are read in this process instead of being fixed, so the test holds with
    // or without a display.
    const PermissionProbe seen = Permissions::currentValues();
    EXPECT_EQ(result.accessibility, seen.accessibility ? G::granted : G::missing);
    EXPECT_EQ(result.screenRecording, seen.screenRecording ? G::granted : G::missing);
}

} // namespace
