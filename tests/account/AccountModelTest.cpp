/*
 * Drives the account model one step at a time with a scheduler moved by hand and a host whose
 * replies the test supplies, so that requests, timers and announcements can be counted exactly.
 * hostReady() gives the model a caller and sets off a state request, which stays open until the
 * test answers it; drain() between a step and its checks lets the resulting work run. Snapshots
 * reach the model through such replies, through apply() or through event(), and have to lead to
 * the same rules for logins, logouts and workspaces. The preferences outlast a model, which is how
 * an interrupted logout is recognised.
 */
#include "AccountModel.h"
#include "AccountTestSupport.h"
#include "HostLinkError.h"
#include "LogRedactor.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

const QString kState = QStringLiteral("tevra.desktop.account.state");
const QString kWorkspaces = QStringLiteral("tevra.desktop.account.workspaces");
const QString kRefreshQr = QStringLiteral("tevra.desktop.account.refreshQr");
const QString kJoin = QStringLiteral("tevra.desktop.account.joinWithPayload");
const QString kLogout = QStringLiteral("tevra.desktop.account.logout");

// The usual logged-in reply. Its one phone, p1, matters where a later snapshot with p2 has to
// count as a change.
const char* kLoggedIn =
    R"({"status": "logged_in", "account": {"name": "Sea Otter"}, "phones": [{"id": "p1"}]})";

// The failure used wherever a request has to fail; kTimeoutText is the text the model shows or
// logs for it, often after a prefix.
CallResult timeout() {
    return CallResult::failure(HostLinkError::timeout().toAppError());
}
const QString kTimeoutText = QStringLiteral("The request timed out. Check the connection and try again.");

// Stores the result when the task ends, so an empty optional means that it is still waiting. QCoro
// tasks start at once and run on when their handle is dropped, which lets tests ignore the
// returned task. The variable behind `out` must live until the task has ended.
template <typename T> QCoro::Task<> keep(QCoro::Task<T> task, std::optional<T>& out) {
    out = co_await task;
}
// The same for tasks without a result: `done` stays false while the task waits, and must outlive
// it too.
QCoro::Task<> keepDone(QCoro::Task<> task, bool& done) {
    co_await task;
    done = true;
}

// One model with its own preferences, clock, scheduler and host.
struct Rig {
    // The order of these members matters. The folder exists before the settings file in it and is
    // removed after the settings are closed, and the model is destroyed before the scheduler, host
    // and settings it works with.
    QTemporaryDir dir;
    QSettings defaults{dir.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat};
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    ScriptedHost host;
    AccountModel model{scheduler, &defaults};
    QStringList logs;
    // Counts announcements, not differences, so an announcement without a real change shows up as
    // a number too high.
    int changes = 0;
    int endedElsewhere = 0;

    Rig() {
        QObject::connect(&model, &AccountModel::logLine, [this](const QString& line) { logs.append(line); });
        QObject::connect(&model, &AccountModel::accountChanged, [this] { ++changes; });
        QObject::connect(&model, &AccountModel::endedElsewhere, [this] { ++endedElsewhere; });
    }

    // The host becomes ready and answers the first state request.
    void ready(const char* stateReply) {
        // hostReady() sends the state request by itself; the drain lets it get out, and the EXPECT
        // on answer() fails if none is open. After a logged-in reply a workspaces request follows,
        // which stays open unless the test gave the host a standing answer.
        model.hostReady(host.caller());
        drain();
        EXPECT_TRUE(host.answer(kState, stateReply));
        drain();
    }
    // Keeps a missing key apart from a stored false. A finished logout removes one key and sets
    // the other to false, and toBool() alone would show no difference.
    std::optional<bool> pref(const QString& key) const {
        if (!defaults.contains(key))
            return std::nullopt;
        return defaults.value(key).toBool();
    }
    // Passes the present status along, because a reply without a known status word leaves the
    // status as it was.
    AccountSnapshot parsed(const char* reply) const {
        return AccountSnapshot::fromReply(ScriptedHost::parse(reply), model.snapshot().status);
    }
};

} // namespace

// Without a caller nothing may be queued for later: no request goes out, no timer is set, and a
// removal ends with false instead of waiting for a host.
TEST(AccountModelTest, StartsEmptyAndSendsNothingWithoutAHost) {
    Rig rig;
    EXPECT_EQ(rig.model.snapshot(), AccountSnapshot());
    EXPECT_TRUE(rig.model.workspaces().isEmpty());
    EXPECT_FALSE(rig.model.refreshingQr() || rig.model.loggingOut() || rig.model.joining());
    bool done = false;
    keepDone(rig.model.refresh(), done);
    keepDone(rig.model.refreshQr(), done);
    keepDone(rig.model.logoutCall(), done);
    std::optional<bool> removed;
    keep(rig.model.removeWorkspace(QStringLiteral("k")), removed);
    drain();
    EXPECT_EQ(removed, false);
    EXPECT_TRUE(rig.host.calls().isEmpty());
    EXPECT_TRUE(rig.scheduler->pending().isEmpty());
}

TEST(AccountModelTest, PollsAtTheRateOfTheStatus) {
    // Three kinds of reply without a status word are told apart here. An empty object is still an
    // answer and is polled on, while null or an array means that there is no account service,
    // which ends the polling. The word may stand under "state" as well as "status".
    const struct {
        const char* reply;
        AccountStatus status;
        std::optional<double> delay;
    } cases[] = {
        {R"({"status": "logged_in"})", AccountStatus::loggedIn, 15},
        {R"({"status": "logged_out"})", AccountStatus::loggedOut, 5},
        {R"({"state": "linking"})", AccountStatus::linking, 5},
        {"{}", AccountStatus::unknown, 5},
        {"null", AccountStatus::unsupported, std::nullopt},
        {"[1]", AccountStatus::unsupported, std::nullopt},
        {R"({"status": "logging_out"})", AccountStatus::loggingOut, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Rig rig;
        // A standing answer, so that the workspaces request after each logged-in state does not
        // stay open and hold up the run.
        rig.host.always(kWorkspaces, R"({"workspaces": []})");
        rig.ready(c.reply);
        EXPECT_EQ(rig.model.snapshot().status, c.status);
        const int workspacesAtLogin = rig.host.count(kWorkspaces);
        EXPECT_EQ(workspacesAtLogin, c.status == AccountStatus::loggedIn ? 1 : 0);
        // For these statuses no timer is set at all; two minutes later the first state request is
        // still the only one.
        if (!c.delay) {
            EXPECT_TRUE(rig.scheduler->pending().isEmpty());
            rig.scheduler->advance(120);
            drain();
            EXPECT_EQ(rig.host.count(kState), 1);
            continue;
        }
        EXPECT_EQ(rig.scheduler->pending(), QList<double>{*c.delay});
        // Checks the delay from both sides. For 15 seconds, 14.9 bring no second request and the
        // last 0.1 brings it.
        rig.scheduler->advance(*c.delay - 0.1);
        drain();
        EXPECT_EQ(rig.host.count(kState), 1);
        rig.scheduler->advance(0.1);
        drain();
        ASSERT_EQ(rig.host.count(kState), 2);
        EXPECT_EQ(rig.host.calls(kState)[1].timeout, 15);
        EXPECT_TRUE(rig.host.calls(kState)[1].args.isEmpty());
        rig.host.answer(kState, c.reply);
        drain();
        // Logged in, every poll is followed by a look at the workspaces.
        EXPECT_EQ(rig.host.count(kWorkspaces),
                  workspacesAtLogin + (c.status == AccountStatus::loggedIn ? 1 : 0));
        // The next poll is set again after the reply. A single entry also shows that no older
        // timer was left running beside it.
        EXPECT_EQ(rig.scheduler->pending(), QList<double>{*c.delay});
    }
}

// A failed request says nothing about the account, so a timeout must neither log the computer out
// nor stop the polling.
TEST(AccountModelTest, AFailedStateRequestKeepsTheStatusAndItsRate) {
    Rig rig;
    rig.host.always(kWorkspaces, R"({"workspaces": []})");
    rig.ready(kLoggedIn);
    rig.scheduler->advance(15);
    drain();
    rig.host.answer(kState, timeout());
    drain();
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedIn);
    EXPECT_TRUE(rig.logs.contains(QStringLiteral("Account state unavailable: ") + kTimeoutText));
    // The timer is set after a failure too; without that, one timeout would end the polling.
    EXPECT_EQ(rig.scheduler->pending(), QList<double>{15});
}

// Calls made while a request is out are merged. Three extra refreshes lead to one more request,
// sent after the first reply, so the last state read is newer than the last call.
TEST(AccountModelTest, OverlappingRefreshesMakeOneMoreRequest) {
    Rig rig;
    rig.model.hostReady(rig.host.caller());
    drain();
    ASSERT_EQ(rig.host.open(kState), 1);
    for (int i = 0; i < 3; ++i)
        rig.model.refresh();
    drain();
    EXPECT_EQ(rig.host.count(kState), 1);
    rig.host.answer(kState, R"({"status": "logged_out"})");
    drain();
    EXPECT_EQ(rig.host.count(kState), 2);
    EXPECT_TRUE(rig.scheduler->pending().isEmpty()) << "only the last run schedules the poll";
    rig.host.answer(kState, R"({"status": "logged_out"})");
    drain();
    // The second reply leads to no third request: the mark left by the three calls was used up by
    // the one rerun.
    EXPECT_EQ(rig.host.count(kState), 2);
    EXPECT_EQ(rig.scheduler->pending(), QList<double>{5});
}

// A host that becomes ready again does not cause a second request beside the open one. The open
// one finishes with its old caller, and the rerun has to use the new one.
TEST(AccountModelTest, ANewCallerWhileARequestIsOutServesTheNextRequest) {
    Rig rig;
    rig.model.hostReady(rig.host.caller());
    drain();
    rig.model.hostReady(rig.host.caller());
    drain();
    ASSERT_EQ(rig.host.count(kState), 1);
    rig.host.answer(kState, "{}");
    drain();
    ASSERT_EQ(rig.host.count(kState), 2);
    // The numbers count the callers handed out by the scripted host, so 1 is from the first
    // hostReady() and 2 from the second.
    EXPECT_EQ(rig.host.calls(kState)[0].caller, 1);
    EXPECT_EQ(rig.host.calls(kState)[1].caller, 2);
}

TEST(AccountModelTest, ALoginCodeIsASecretOfTheLogWhileItIsShown) {
    std::optional<bool> joined; // outlives the rig, which ends the join it still waits for
    Rig rig;
    rig.ready(R"({"status": "logged_out", "qr": "tevra://login/OLD-CODE-123"})");
    // The redactor is called without an object and is not part of the rig: the model has to add
    // the code when it appears and take it out when it goes.
    EXPECT_EQ(LogRedactor::redact("host: shown tevra://login/OLD-CODE-123"), "host: shown [REDACTED]");
    // A new code replaces the old one as the secret. The old text becomes readable again, so codes
    // do not pile up in the redactor.
    rig.model.apply(rig.parsed(R"({"status": "logged_out", "qr": "tevra://login/NEW-CODE-456"})"));
    EXPECT_EQ(LogRedactor::redact("tevra://login/NEW-CODE-456 replaces tevra://login/OLD-CODE-123"),
              "[REDACTED] replaces tevra://login/OLD-CODE-123");
    // With the host down the code is no longer shown, so its text is no longer hidden either.
    rig.model.hostDown();
    EXPECT_EQ(LogRedactor::redact("tevra://login/NEW-CODE-456"), "tevra://login/NEW-CODE-456");

    // A pasted pairing code stays a secret of the log once it was given.
    keep(rig.model.join(QStringLiteral(" PAIR-CODE-789\n")), joined);
    // The code is hidden in its trimmed form. Kept with the blank and line break it was pasted
    // with, it would not match inside this sentence.
    EXPECT_EQ(LogRedactor::redact("the host said PAIR-CODE-789 expired"), "the host said [REDACTED] expired");
}

// The login code goes because the host that issued it is gone, while the status and device name
// stay for the time until the host returns.
TEST(AccountModelTest, HostDownStopsThePollAndDropsOnlyTheQrCode) {
    Rig rig;
    rig.ready(R"({"status": "logged_out", "qr": "CODE", "deviceName": "Mac"})");
    ASSERT_TRUE(rig.model.snapshot().qr);
    ASSERT_EQ(rig.scheduler->pending(), QList<double>{5});
    const int changes = rig.changes;
    rig.model.hostDown();
    EXPECT_FALSE(rig.model.snapshot().qr);
    EXPECT_EQ(rig.model.snapshot().deviceName, QStringLiteral("Mac"));
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedOut);
    // Dropping the code is not announced, so whoever shows it cannot rely on accountChanged for
    // this step.
    EXPECT_EQ(rig.changes, changes);
    EXPECT_TRUE(rig.scheduler->pending().isEmpty());
    rig.scheduler->advance(30);
    drain();
    EXPECT_EQ(rig.host.count(kState), 1);

    // A request still out when the host goes down schedules nothing when it returns.
    rig.model.hostReady(rig.host.caller());
    drain();
    rig.model.hostDown();
    // The reply arrives after hostDown(). Setting the next poll here would leave a timer running
    // without a host.
    rig.host.answer(kState, R"({"status": "logged_out"})");
    drain();
    EXPECT_TRUE(rig.scheduler->pending().isEmpty());
}

// A reply that names no status this app knows must not log this computer out: that would wipe
// its chats, its chat-store key and every phone's pairing.
TEST(AccountModelTest, MissingOrUnknownStatusWordsKeepTheStatusAndAreLogged) {
    Rig rig;
    // The list has one entry so that the loop can also show that unclear replies do not empty it.
    rig.host.always(kWorkspaces, R"({"workspaces": [{"key": "h/w", "name": "App"}]})");
    rig.ready(kLoggedIn);
    ASSERT_EQ(rig.model.workspaces().size(), 1);

    // Each spell of unclear replies is logged once, not at every poll.
    const struct {
        const char* reply;
        const char* log;
    } cases[] = {
        {"{}", "Account state without a known status (none): keeping loggedIn"},
        {R"({"status": 7})", nullptr},
        {R"({"status": "paused"})", "Account state without a known status (\"paused\"): keeping loggedIn"},
        {R"({"status": "paused"})", nullptr},
        {R"({"state": "Signed Out"})",
         "Account state without a known status (\"unknown\"): keeping loggedIn"},
        {kLoggedIn, nullptr},
        {"{}", "Account state without a known status (none): keeping loggedIn"},
    };
    // The cases share one rig and depend on their order. A line is logged when the unclear word
    // differs from the one before: {} logs "none", the number 7 counts as none and stays quiet,
    // "paused" logs once. The text "Signed Out" is logged as "unknown". The clear reply ends the
    // spell, so the last {} is logged again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        rig.logs.clear();
        // Fifteen seconds is the logged-in rate, so each round also shows that the unclear reply
        // before it left the polling as it was.
        rig.scheduler->advance(15);
        drain();
        ASSERT_TRUE(rig.host.answer(kState, c.reply));
        drain();
        EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedIn);
        EXPECT_EQ(rig.model.workspaces().size(), 1);
        EXPECT_EQ(rig.pref(AccountModel::lastLoggedInKey()), true);
        EXPECT_EQ(rig.endedElsewhere, 0);
        if (c.log)
            EXPECT_EQ(rig.logs, QStringList{QString::fromUtf8(c.log)});
        else
            EXPECT_TRUE(rig.logs.isEmpty()) << rig.logs.join('\n').toStdString();
    }

    // A pushed state has to follow the same rule as a reply: a word the app does not know changes
    // nothing.
    rig.model.event(QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "gone?"}}}});
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedIn);
    EXPECT_EQ(rig.endedElsewhere, 0);

    // Only the explicit word ends the session from elsewhere.
    rig.model.event(QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "logged_out"}}}});
    // Checked without a drain, so the event takes effect before event() returns. The same step
    // empties the workspaces and stores that this computer is no longer logged in.
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedOut);
    EXPECT_EQ(rig.endedElsewhere, 1);
    EXPECT_TRUE(
        rig.logs.contains(QStringLiteral("This computer was logged out of the account from elsewhere")));
    EXPECT_TRUE(rig.model.workspaces().isEmpty());
    EXPECT_EQ(rig.pref(AccountModel::lastLoggedInKey()), false);
}

TEST(AccountModelTest, EndedElsewhereNeedsALoginSeenSinceTheHostWasReadyAndNoLogout) {
    {
        Rig rig;
        rig.host.always(kWorkspaces, R"({"workspaces": []})");
        rig.ready(kLoggedIn);
        // From here on a logged-out state is the expected result of the user's own logout, so it
        // is not reported.
        rig.model.beginLogout();
        rig.model.apply(rig.parsed(R"({"status": "logged_out"})"));
        EXPECT_EQ(rig.endedElsewhere, 0);
        EXPECT_FALSE(
            rig.logs.contains(QStringLiteral("This computer was logged out of the account from elsewhere")));
    }
    {
        Rig rig;
        rig.host.always(kWorkspaces, R"({"workspaces": []})");
        rig.ready(kLoggedIn);
        // The snapshot still says logged in, but becoming ready again forgets that a login was
        // seen. A change from logged in to logged out is therefore not enough by itself for a
        // report.
        rig.model.hostReady(rig.host.caller());
        rig.model.apply(rig.parsed(R"({"status": "logged_out"})"));
        EXPECT_EQ(rig.endedElsewhere, 0) << "the login was seen before the host last became ready";
    }
    {
        Rig rig;
        rig.host.always(kWorkspaces, R"({"workspaces": []})");
        rig.ready(kLoggedIn);
        // Case and the hyphen do not matter: "LOGGED-OUT" is read as logged_out. The next
        // logged-out snapshot must not report the same end again.
        rig.model.apply(rig.parsed(R"({"status": "LOGGED-OUT"})"));
        EXPECT_EQ(rig.endedElsewhere, 1);
        rig.model.apply(rig.parsed(R"({"status": "logged_out", "qr": "x"})"));
        EXPECT_EQ(rig.endedElsewhere, 1);
    }
}

// A code is renewed when its expiry is reached, provided that no renewal was asked for within the
// last ten seconds. Both limits are inclusive: expiring this very moment counts as expired, and a
// request exactly 10.0 seconds old no longer holds the next one back.
TEST(AccountModelTest, ExpiredLoginCodesAreRenewedAtMostEveryTenSeconds) {
    const struct {
        const char* name;
        const char* status;
        std::optional<int> expiresInMs;
        std::optional<double> lastRequestAgo;
        bool renews;
    } cases[] = {
        {"expires now", "logged_out", 0, std::nullopt, true},
        {"expired, asked 10 s ago", "logged_out", -1000, 10.0, true},
        {"expired, asked 9.9 s ago", "logged_out", -1000, 9.9, false},
        {"not yet expired", "logged_out", 1000, std::nullopt, false},
        {"no expiry", "logged_out", std::nullopt, std::nullopt, false},
        {"linking", "linking", -1000, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.ready(R"({"status": "logged_out"})");
        // Makes a first renewal and then moves the clock, so that the model remembers a request of
        // the wanted age.
        if (c.lastRequestAgo) {
            rig.model.refreshQr();
            drain();
            rig.host.answer(kRefreshQr, R"({"qr": "ignored"})");
            drain();
            rig.scheduler->advance(*c.lastRequestAgo);
        }
        // Taken after the setup, so that the first renewal is not counted as the result of the
        // case.
        const int before = rig.host.count(kRefreshQr);
        // The expiry is worked out from the scheduler's clock, which is the time the model goes
        // by: -1000 means expired one second ago, however long the test itself takes.
        QJsonObject reply{{"status", c.status}, {"qr", "CODE"}};
        if (c.expiresInMs)
            reply.insert("expiresAt", double(rig.scheduler->now().toMSecsSinceEpoch() + *c.expiresInMs));
        rig.model.apply(AccountSnapshot::fromReply(QJsonValue(reply), AccountStatus::loggedOut));
        drain();
        EXPECT_EQ(rig.host.count(kRefreshQr) - before, c.renews ? 1 : 0);
    }
}

// Storing the login, announcing a change and fetching the workspaces follow different rules. The
// first happens with every logged-in snapshot, the second when something differs, the third when
// the status becomes logged in.
TEST(AccountModelTest, OnlyRealChangesAreAnnouncedAndALoginFetchesTheWorkspacesOnce) {
    Rig rig;
    rig.host.always(kWorkspaces, R"({"workspaces": [{"key": "a"}]})");
    rig.ready(kLoggedIn);
    EXPECT_EQ(rig.host.count(kWorkspaces), 1);
    EXPECT_EQ(rig.changes, 2) << "the snapshot, then the workspace list";

    // The key is removed so that writing it again can be seen; the snapshot applied next is equal
    // to the present one.
    rig.defaults.remove(AccountModel::lastLoggedInKey());
    rig.model.apply(rig.parsed(kLoggedIn));
    drain();
    EXPECT_EQ(rig.changes, 2);
    EXPECT_EQ(rig.pref(AccountModel::lastLoggedInKey()), true) << "written on every logged-in snapshot";
    EXPECT_EQ(rig.host.count(kWorkspaces), 1);

    // The phone differs, so the snapshot is announced, but the status was logged in before and the
    // workspaces are not fetched again.
    rig.model.apply(rig.parsed(R"({"status": "logged_in", "phones": [{"id": "p2"}]})"));
    drain();
    EXPECT_EQ(rig.changes, 3);
    EXPECT_EQ(rig.host.count(kWorkspaces), 1);

    // The same list again changes nothing.
    bool listed = false;
    // Asked for explicitly, the list is requested even though nothing changed. An equal list is
    // then not announced.
    keepDone(rig.model.refreshWorkspaces(), listed);
    drain();
    EXPECT_EQ(rig.host.count(kWorkspaces), 2);
    EXPECT_EQ(rig.changes, 3);
}

TEST(AccountModelTest, PushedEventsApplyOrRefresh) {
    Rig rig;
    rig.ready(R"({"status": "linking"})");
    rig.model.event(QJsonObject{{"type", "account_state"}});
    drain();
    EXPECT_EQ(rig.host.count(kState), 2) << "no state object: ask for it";
    rig.host.answer(kState, R"({"status": "linking"})");
    drain();

    // A pushed list is not taken over while the computer is still linking, and no request for one
    // is sent either.
    rig.model.event(QJsonObject{{"type", "remote_workspaces_changed"},
                                {"workspaces", QJsonArray{QJsonObject{{"key", "a"}}}}});
    drain();
    EXPECT_TRUE(rig.model.workspaces().isEmpty()) << "not logged in: the refresh keeps the list empty";
    EXPECT_EQ(rig.host.count(kWorkspaces), 0);

    // Events without a type, with a type that is no text or with a type the model does not handle
    // are dropped. The last one carries a logged-in state, which must not log in without its type.
    for (const QJsonObject& ignored :
         {QJsonObject{}, QJsonObject{{"type", 5}}, QJsonObject{{"type", "chats_changed"}},
          QJsonObject{{"state", QJsonObject{{"status", "logged_in"}}}}})
        rig.model.event(ignored);
    drain();
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::linking);

    // A login that arrives as an event sets off the workspaces request just as a reply does. There
    // is no standing answer here, so the test answers it by hand.
    rig.model.event(QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "logged_in"}}}});
    drain();
    ASSERT_EQ(rig.host.open(kWorkspaces), 1);
    rig.host.answer(kWorkspaces, R"({"workspaces": []})");
    drain();
    const int changes = rig.changes;
    const QJsonObject pushed{{"type", "remote_workspaces_changed"},
                             {"workspaces", QJsonArray{QJsonObject{{"key", "a"}}}}};
    // The list is applied inside event(), before any drain. Pushing the same list again must not
    // be announced.
    rig.model.event(pushed);
    ASSERT_EQ(rig.model.workspaces().size(), 1);
    EXPECT_EQ(rig.model.workspaces()[0].key, QStringLiteral("a"));
    EXPECT_EQ(rig.changes, changes + 1);
    rig.model.event(pushed);
    EXPECT_EQ(rig.changes, changes + 1);
    drain();
    EXPECT_EQ(rig.host.count(kWorkspaces), 1) << "a pushed list needs no request";

    // "workspaces" is text instead of an array, so it is not taken as an empty list: the model
    // keeps what it has and asks the host.
    rig.model.event(QJsonObject{{"type", "remote_workspaces_changed"}, {"workspaces", "a"}});
    drain();
    EXPECT_EQ(rig.host.count(kWorkspaces), 2);
}

TEST(AccountModelTest, JoinOutcomes) {
    // An "ok" of true or 1 is a success even beside an error. Without "ok", a reply is a success
    // if it has no "error", even when it is only a word. The error text may be a string, shown
    // with its blanks, or the message of an object; if neither is there, a general sentence is
    // used. A null reply means that the host cannot join.
    const struct {
        const char* name;
        std::optional<CallResult> error;
        const char* reply;
        bool joined;
        std::optional<QString> actionError;
    } cases[] = {
        {"host error", timeout(), nullptr, false, kTimeoutText},
        {"no result", std::nullopt, "null", false,
         "This version of Tevra cannot join a computer from this one yet."},
        {"refused", std::nullopt, R"({"ok": false})", false, "That pairing code was not accepted."},
        {"refused with reason", std::nullopt, R"({"ok": false, "error": "Nope "})", false, "Nope "},
        {"refused with an error object", std::nullopt, R"({"ok": 0, "error": {"message": "Expired"}})", false,
         "Expired"},
        // An "ok" that is not true, or an error without "ok", is no success.
        {"ok is not a Boolean", std::nullopt, R"({"ok": "yes"})", false,
         "That pairing code was not accepted."},
        {"only an error", std::nullopt, R"({"error": "The code has expired."})", false,
         "The code has expired."},
        {"only an empty error object", std::nullopt, R"({"error": {}})", false,
         "That pairing code was not accepted."},
        {"accepted", std::nullopt, R"({"ok": true})", true, std::nullopt},
        {"accepted as 1", std::nullopt, R"({"ok": 1})", true, std::nullopt},
        {"accepted with a stray error", std::nullopt, R"({"ok": true, "error": "x"})", true, std::nullopt},
        {"acknowledged", std::nullopt, "{}", true, std::nullopt},
        {"acknowledged with a word", std::nullopt, R"("done")", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.host.always(kWorkspaces, R"({"workspaces": []})");
        rig.ready(kLoggedIn);
        drain();
        // The baseline after the login, so that the difference at the end shows only what the join
        // itself caused.
        const int workspaces = rig.host.count(kWorkspaces);
        std::optional<bool> joined;
        // The task runs up to its request at once, so joining() and the request can be checked
        // before any drain. The code goes out trimmed, as "CODE-1".
        keep(rig.model.join(QStringLiteral(" \tCODE-1\n")), joined);
        EXPECT_TRUE(rig.model.joining());
        ASSERT_EQ(rig.host.count(kJoin), 1);
        EXPECT_EQ(rig.host.calls(kJoin)[0].args, QJsonArray{QStringLiteral("CODE-1")});
        EXPECT_EQ(rig.host.calls(kJoin)[0].timeout, 60);
        rig.host.answer(kJoin, c.error ? *c.error : CallResult::success(ScriptedHost::parse(c.reply)));
        drain();
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(rig.model.actionError(), c.actionError);
        EXPECT_FALSE(rig.model.joining());
        // Only an accepted join can have changed the list, so a refused one reads nothing.
        EXPECT_EQ(rig.host.count(kWorkspaces) - workspaces, c.joined ? 1 : 0);
    }
}

TEST(AccountModelTest, AJoinStaysBusyUntilTheWorkspacesAreBackAndKeepsTheOldErrorMeanwhile) {
    Rig rig;
    std::optional<bool> joined;
    // The ideographic space is trimmed like the others, which leaves an empty code. That is
    // checked before the host is, as there is no host yet and the message still asks for the code.
    keep(rig.model.join(QStringLiteral(" \n\u3000")), joined);
    EXPECT_EQ(joined, false);
    EXPECT_EQ(rig.model.actionError(), QStringLiteral("Paste the pairing code your computer shows."));
    joined.reset();
    // With a code given, the missing host is the next reason to refuse. The error set here is the
    // old one that the later join has to keep for a while.
    keep(rig.model.join(QStringLiteral("code")), joined);
    EXPECT_EQ(joined, false);
    EXPECT_EQ(rig.model.actionError(), QStringLiteral("Tevra is not running yet. Try again in a moment."));
    EXPECT_FALSE(rig.model.joining());

    rig.ready(kLoggedIn);
    // Answers the request that followed the login. Left open, it would mix with the one the join
    // sends.
    rig.host.answer(kWorkspaces, R"({"workspaces": []})");
    drain();
    joined.reset();
    keep(rig.model.join(QStringLiteral("code")), joined);
    // The old error stays while the new join is out; it is replaced or cleared when the host has
    // answered.
    EXPECT_EQ(rig.model.actionError(), QStringLiteral("Tevra is not running yet. Try again in a moment."));
    rig.host.answer(kJoin, R"({"ok": true})");
    drain();
    // The host has accepted, so the error is gone, but the join is not over: it ends when the new
    // list is in. Whoever sees it finish can then find the new workspace in the list.
    EXPECT_EQ(rig.model.actionError(), std::nullopt);
    EXPECT_TRUE(rig.model.joining());
    // Tests that the optional is still empty, meaning that the task has not ended, not that it
    // ended with false.
    EXPECT_FALSE(joined);
    rig.host.answer(kWorkspaces, R"({"workspaces": [{"key": "new"}]})");
    drain();
    EXPECT_EQ(joined, true);
    EXPECT_FALSE(rig.model.joining());
    ASSERT_EQ(rig.model.workspaces().size(), 1);
}

TEST(AccountModelTest, RemovalsAndChecks) {
    Rig rig;
    std::optional<bool> result;
    keep(rig.model.removeWorkspace(QStringLiteral("a")), result);
    EXPECT_EQ(result, false);
    rig.ready(R"({"status": "logged_out"})");
    result.reset();
    keep(rig.model.removeWorkspace(QStringLiteral("a")), result);
    EXPECT_EQ(result, false) << "not logged in";

    // A second rig for a logged-in model, since the first one shows the refusals without a host
    // and without a login.
    Rig in;
    in.host.always(kWorkspaces, R"({"workspaces": []})");
    in.ready(kLoggedIn);
    const QString remove = QStringLiteral("tevra.desktop.account.removeWorkspace");
    result.reset();
    // An empty key is refused before anything is sent.
    keep(in.model.removeWorkspace(QString()), result);
    EXPECT_EQ(result, false);
    EXPECT_EQ(in.host.count(remove), 0);

    const struct {
        std::optional<CallResult> error;
        const char* reply;
        bool ok;
    } removals[] = {{std::nullopt, R"({"ok": true})", true},
                    {std::nullopt, R"({"ok": "true"})", false},
                    {std::nullopt, "null", false},
                    {timeout(), nullptr, false}};
    // Removing is stricter than joining: null and the text "true" are failures. The list is read
    // again even then, because after a timeout, for one, the host may still have done the removal.
    for (const auto& c : removals) {
        SCOPED_TRACE(c.reply ? c.reply : "error");
        const int workspaces = in.host.count(kWorkspaces);
        result.reset();
        keep(in.model.removeWorkspace(QStringLiteral("h/w")), result);
        in.host.answer(remove, c.error ? *c.error : CallResult::success(ScriptedHost::parse(c.reply)));
        drain();
        EXPECT_EQ(result, c.ok);
        EXPECT_EQ(in.host.calls(remove).last().args, QJsonArray{QStringLiteral("h/w")});
        EXPECT_EQ(in.host.calls(remove).last().timeout, 15);
        EXPECT_EQ(in.host.count(kWorkspaces), workspaces + 1) << "the list is read again in every case";
    }
    EXPECT_TRUE(in.logs.contains(QStringLiteral("Remove connection: ") + kTimeoutText));

    const QString removeLocal = QStringLiteral("tevra.desktop.account.removeLocalFolder");
    const LocalFolderRef folder{"/w/App", "h", "w", "s", std::nullopt, "App"};
    const int workspaces = in.host.count(kWorkspaces);
    result.reset();
    keep(in.model.removeLocalFolder(folder), result);
    in.host.answer(removeLocal, R"({"ok": true})");
    drain();
    EXPECT_EQ(result, true);
    // The folder travels in its wire() form as the single argument, and the request has a shorter
    // limit than the removal of a workspace.
    EXPECT_EQ(in.host.calls(removeLocal)[0].args, QJsonArray{folder.wire()});
    EXPECT_EQ(in.host.calls(removeLocal)[0].timeout, 10);
    result.reset();
    keep(in.model.removeLocalFolder(folder), result);
    in.host.answer(removeLocal, timeout());
    drain();
    EXPECT_EQ(result, false);
    // Holds for the success and for the timeout, as both ran since the count was taken.
    EXPECT_EQ(in.host.count(kWorkspaces), workspaces) << "removing a local folder reads no list";

    const QString recheck = QStringLiteral("tevra.desktop.account.recheckWorkspace");
    // Cleared so that the line looked for below can only come from the recheck.
    in.logs.clear();
    bool done = false;
    keepDone(in.model.recheck(QStringLiteral("h/w")), done);
    in.host.answer(recheck, timeout());
    drain();
    EXPECT_TRUE(done);
    EXPECT_EQ(in.host.calls(recheck)[0].args, QJsonArray{QStringLiteral("h/w")});
    EXPECT_TRUE(in.logs.contains(QStringLiteral("Check again: ") + kTimeoutText));
    // The recheck reports no result, and even after a timeout it reads the list again, where the
    // outcome would show.
    EXPECT_EQ(in.host.count(kWorkspaces), workspaces + 1);
}

// Asking for a new code always ends with a state request, whether the renewal worked or not, and
// the task is done when that one is answered.
TEST(AccountModelTest, NewLoginCodes) {
    Rig rig;
    rig.ready(R"({"status": "logged_out", "qr": "OLD"})");
    bool done = false;
    keepDone(rig.model.refreshQr(), done);
    EXPECT_TRUE(rig.model.refreshingQr());
    // Dropped, not queued: the count stays at one even though the first renewal is still out.
    rig.model.refreshQr();
    drain();
    EXPECT_EQ(rig.host.count(kRefreshQr), 1) << "one renewal at a time";
    EXPECT_EQ(rig.host.calls(kRefreshQr)[0].timeout, 20);
    rig.host.answer(kRefreshQr, timeout());
    drain();
    EXPECT_EQ(rig.model.actionError(), QStringLiteral("Could not get a new QR code: ") + kTimeoutText);
    // The busy flag ends with the renewal itself, so a new attempt is possible while the state
    // request is still open.
    EXPECT_FALSE(rig.model.refreshingQr());
    EXPECT_FALSE(done) << "a state refresh follows";
    rig.host.answer(kState, R"({"status": "logged_out", "qr": "OLD"})");
    drain();
    EXPECT_TRUE(done);

    done = false;
    keepDone(rig.model.refreshQr(), done);
    // A code without a status word is not applied. The code shown stays "OLD" until a full state
    // arrives, while the error of the failed attempt is cleared.
    rig.host.answer(kRefreshQr, R"({"qr": "IGNORED"})");
    drain();
    EXPECT_EQ(rig.model.snapshot().qr->payload, QStringLiteral("OLD")) << "no status key: not a snapshot";
    EXPECT_EQ(rig.model.actionError(), std::nullopt);
    rig.host.answer(kState, R"({"status": "logged_out", "qr": "OLD"})");
    drain();

    done = false;
    keepDone(rig.model.refreshQr(), done);
    // "state" counts as the status word, so this reply is a full snapshot. Its code is shown at
    // once, before the state request that follows is answered.
    rig.host.answer(kRefreshQr, R"({"state": "logged_out", "qr": "NEW"})");
    drain();
    EXPECT_EQ(rig.model.snapshot().qr->payload, QStringLiteral("NEW"));
}

// The steps run in a fixed order: beginLogout() marks the logout and stops the polling,
// logoutCall() tells the host, hostDown() takes the caller away, and endLogout() clears the
// account.
TEST(AccountModelTest, LogoutSteps) {
    Rig rig;
    rig.host.always(kWorkspaces, R"({"workspaces": [{"key": "a"}]})");
    rig.ready(kLoggedIn);
    ASSERT_EQ(rig.model.workspaces().size(), 1);

    rig.model.beginLogout();
    EXPECT_TRUE(rig.model.loggingOut());
    // Stored before the host is told, so that a crash at any later step leaves a trace for the
    // next start.
    EXPECT_EQ(rig.pref(AccountModel::logoutPendingKey()), true);
    EXPECT_FALSE(rig.model.logoutInterrupted()) << "the key is set, but this logout is still running";
    EXPECT_TRUE(rig.scheduler->pending().isEmpty());

    // A refresh while logging out still applies the state but polls no more.
    rig.model.refresh();
    // The reply still says logged in. If it set the poll again, the timer would run through the
    // rest of the logout.
    rig.host.answer(kState, kLoggedIn);
    drain();
    EXPECT_TRUE(rig.scheduler->pending().isEmpty());

    bool called = false;
    keepDone(rig.model.logoutCall(), called);
    ASSERT_EQ(rig.host.count(kLogout), 1);
    EXPECT_TRUE(rig.host.calls(kLogout)[0].args.isEmpty());
    EXPECT_EQ(rig.host.calls(kLogout)[0].timeout, 45);
    // A host that does not answer must not block the logout: the failure is logged, and the task
    // ends as it would after a success.
    rig.host.answer(kLogout, timeout());
    drain();
    EXPECT_TRUE(called);
    EXPECT_TRUE(rig.logs.contains(QStringLiteral("Account logout: ") + kTimeoutText));

    rig.model.hostDown();
    const int changes = rig.changes;
    rig.model.endLogout();
    drain();
    EXPECT_FALSE(rig.model.loggingOut());
    EXPECT_EQ(rig.model.snapshot(), AccountSnapshot());
    EXPECT_TRUE(rig.model.workspaces().isEmpty());
    // Clearing the snapshot and the workspaces is announced once, not once for each.
    EXPECT_EQ(rig.changes, changes + 1);
    EXPECT_EQ(rig.pref(AccountModel::lastLoggedInKey()), false);
    // The key is removed, not set to false.
    EXPECT_EQ(rig.pref(AccountModel::logoutPendingKey()), std::nullopt);
    EXPECT_EQ(rig.host.count(kState), 2) << "no host, no refresh";

    // With a host already back, the end of a logout asks for the state.
    rig.model.hostReady(rig.host.caller());
    drain();
    rig.host.answer(kState, R"({"status": "logged_out"})");
    drain();
    rig.model.beginLogout();
    rig.model.endLogout();
    drain();
    // Four requests in all: the first login, the refresh during the logout, the return of the
    // host, and the one sent by this endLogout().
    EXPECT_EQ(rig.host.count(kState), 4);
}

TEST(AccountModelTest, ALogoutLeftUnfinishedIsSeenAtTheNextStart) {
    Rig rig;
    // Stands for an earlier run that ended in the middle of a logout. The second model is built on
    // the same preferences after the key is set, as at a new start of the app.
    rig.defaults.setValue(AccountModel::logoutPendingKey(), true);
    AccountModel next(rig.scheduler, &rig.defaults);
    EXPECT_TRUE(next.logoutInterrupted());
    next.beginLogout();
    // The key is still set, but it now belongs to a logout of this run, which does not count as
    // interrupted. endLogout() then removes it.
    EXPECT_FALSE(next.logoutInterrupted());
    next.endLogout();
    EXPECT_FALSE(next.logoutInterrupted());
}

TEST(AccountModelTest, AModelGoneWhileACallIsOutIsLeftAlone) {
    // Built by hand and not as a Rig, because the model has to go while the scheduler, the
    // preferences and the host stay.
    auto scheduler = std::make_shared<ManualScheduler>();
    QTemporaryDir dir;
    QSettings defaults(dir.path() + QStringLiteral("/p.ini"), QSettings::IniFormat);
    ScriptedHost host;
    auto model = std::make_unique<AccountModel>(scheduler, &defaults);
    model->hostReady(host.caller());
    drain();
    std::optional<bool> joined;
    keep(model->join(QStringLiteral("code")), joined);
    // Two requests are out at this point, one for the state and one for the join. Their replies
    // come back to coroutines whose model no longer exists, so these must check that before they
    // touch it.
    model.reset();
    host.answer(kState, kLoggedIn);
    host.answer(kJoin, R"({"ok": true})");
    drain();
    // The host accepted the code, but without a model nothing was taken over, so the join ends
    // with false. The late state reply sets no poll either.
    EXPECT_EQ(joined, false);
    EXPECT_TRUE(scheduler->pending().isEmpty());
}

// Cancelling a login by code sends the host's logout only while a login is under way: never
// for a computer that is logged in (that would end its account without the logout's
// cleanup) or logged out; and a second press while one runs sends nothing more.
TEST(AccountModelTest, CancellingALoginByCodeOnlyWhileOneIsUnderWay) {
    // For both states the task ends by itself without a request, so a caller waiting for it is not
    // held up.
    for (const char* state : {kLoggedIn, R"({"status": "logged_out"})"}) {
        Rig rig;
        rig.ready(state);
        bool done = false;
        keepDone(rig.model.cancelLinking(), done);
        drain();
        EXPECT_TRUE(done);
        EXPECT_EQ(rig.host.count(kLogout), 0) << state;
        EXPECT_FALSE(rig.model.cancellingLink());
    }

    Rig rig;
    rig.ready(R"({"status": "linking", "linking": {"phoneName": "Pixel"}})");
    bool done = false;
    keepDone(rig.model.cancelLinking(), done);
    EXPECT_TRUE(rig.model.cancellingLink());
    bool second = false;
    // The second call ends at once, while the first one is still waiting for the host.
    keepDone(rig.model.cancelLinking(), second);
    drain();
    EXPECT_TRUE(second);
    EXPECT_EQ(rig.host.count(kLogout), 1);
    ASSERT_TRUE(rig.host.answer(kLogout, R"({"ok": true})"));
    drain();
    // The flag ends with the reply to the logout. The task runs on through the state, a new code
    // and one more state, and `done` is checked after the last of them.
    EXPECT_FALSE(rig.model.cancellingLink());
    ASSERT_TRUE(rig.host.answer(kState, R"({"status": "logged_out"})"));
    drain();
    EXPECT_EQ(rig.model.snapshot().status, AccountStatus::loggedOut);
    EXPECT_EQ(rig.host.count(kRefreshQr), 1) << "a state without a code asks for one";
    ASSERT_TRUE(
        rig.host.answer(kRefreshQr, R"({"status": "logged_out", "qr": {"payload": "tevra-login:2"}})"));
    drain();
    // The renewal ends with a fresh state of its own.
    ASSERT_TRUE(rig.host.answer(kState, R"({"status": "logged_out", "qr": {"payload": "tevra-login:2"}})"));
    drain();
    EXPECT_TRUE(done);
    ASSERT_TRUE(rig.model.snapshot().qr);
    EXPECT_EQ(rig.model.snapshot().qr->payload, QStringLiteral("tevra-login:2"));
    EXPECT_FALSE(rig.model.actionError());
    // No login was seen, so going from linking to logged out is not reported as an end from
    // elsewhere.
    EXPECT_EQ(rig.endedElsewhere, 0);
}
