#include "AccountModel.h"
#include "RemoteWorkspaceError.h"
#include "RemoteWorkspaceRuntime.h"
#include "StandInAccount.h"

#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// The real supervisor running the stand-in host, with a chat hub and the account model
// wired to it the way the application model does.
class AccountEndToEndTest : public ::testing::Test {
protected:
    // Must run before anything else in a test, because the raw pointers below are null until then.
    // The ASSERT inside it ends this helper, not the test that called it.
    void start(const QJsonObject& controls) {
        primary = &stand.attachAccount(controls);
        supervisor = primary->supervisor;
        hub = stand.hub.get();
        account = stand.account.get();
        defaults = stand.defaults.get();
        // Both signals are connected before the supervisor starts, so that nothing the model
        // reports during the start is missing from logs or from the count.
        QObject::connect(account, &AccountModel::logLine, [this](const QString& line) { logs.append(line); });
        QObject::connect(account, &AccountModel::endedElsewhere, [this] { ++endedElsewhere; });
        ASSERT_FALSE(supervisor->start());
    }

    CallResult standin(const QString& name, const QJsonArray& args = {}) {
        return stand.command(*primary, name, args);
    }

    // Names of the commands the host reports having received. A failed call or a reply that is no
    // array gives an empty list, because a null QJsonValue turns into an empty array, so a check
    // with contains() then fails in the ordinary way.
    QStringList received() {
        QStringList out;
        const CallResult r = standin(QStringLiteral("standin.account.received"));
        for (const QJsonValue& v : r.value.value_or(QJsonValue()).toArray())
            out.append(v.toObject().value(QStringLiteral("command")).toString());
        return out;
    }

    // Waits for the snapshot to show the status and returns false when the time runs out. Callers
    // put it in an ASSERT, since the checks after it read parts of the snapshot that belong to
    // that status.
    bool waitStatus(AccountStatus status, int timeoutMs = 15000) {
        return waitUntil([&] { return account->snapshot().status == status; }, timeoutMs);
    }

    // Owns the hub, the model and the preferences; the raw pointers below only borrow them, so
    // they are valid no longer than this member.
    StandInAccountHub stand;
    StandInFolder* primary = nullptr;
    std::shared_ptr<RuntimeSupervisor> supervisor;
    ChatHub* hub = nullptr;
    QSettings* defaults = nullptr;
    AccountModel* account = nullptr;
    QStringList logs;
    int endedElsewhere = 0;
};

// The host starts logged out, with one workspace that shows up after a login and one pairing code
// it accepts. Joining with JOIN-42 adds desk/api as the second workspace.
const QJsonObject kAccount{
    {"status", "logged_out"},
    {"workspaces",
     QJsonArray{QJsonObject{{"key", "laptop/app"}, {"name", "App on laptop"}, {"hostKind", "vscode"}}}},
    {"joinCodes",
     QJsonObject{{"JOIN-42", QJsonObject{{"key", "desk/api"}, {"name", "API"}, {"hostKind", "jetbrains"}}}}},
};

} // namespace

// With empty controls the host offers no account, and the model has to settle on unsupported
// instead of waiting for a login.
TEST_F(AccountEndToEndTest, AHostWithoutAnAccountServiceIsUnsupported) {
    start(QJsonObject{});
    ASSERT_TRUE(waitStatus(AccountStatus::unsupported)) << logs.join('\n').toStdString();
    // toBool() is false for a missing key as well, so this holds whether the model wrote false or
    // wrote nothing.
    EXPECT_EQ(defaults->value(AccountModel::lastLoggedInKey()).toBool(), false);
    // waitFor() runs an event loop until the coroutine ends, so replies from the host are still
    // delivered while the test stands here.
    std::optional<bool> joined = QCoro::waitFor(account->join(QStringLiteral("JOIN-42")));
    EXPECT_EQ(joined, false);
    EXPECT_EQ(account->actionError(),
              QStringLiteral("This version of Tevra cannot join a computer from this one yet."));
}

TEST_F(AccountEndToEndTest, LoginRemoteChatsJoinAndLogout) {
    start(QJsonObject{{"account", kAccount}});
    ASSERT_TRUE(waitStatus(AccountStatus::loggedOut)) << logs.join('\n').toStdString();
    ASSERT_TRUE(account->snapshot().qr);
    EXPECT_TRUE(account->snapshot().qr->payload.startsWith(QStringLiteral("tevra-login:")));
    EXPECT_TRUE(account->snapshot().qr->expiresAt);

    // A phone scans the code, then the login completes; both arrive as pushed events.
    ASSERT_TRUE(standin(QStringLiteral("standin.account.linking"), {QStringLiteral("Pixel 8")}).ok());
    ASSERT_TRUE(waitStatus(AccountStatus::linking));
    EXPECT_EQ(account->snapshot().linkingWith, QStringLiteral("Pixel 8"));
    // The initials checked below come from this name: "Sea Otter" gives "SO".
    const QJsonObject profile{{"accountId", "acct-7"}, {"name", "Sea Otter"}, {"email", "otter@example.org"}};
    // The phones state their presence in two forms, a Boolean for the first and a status word for
    // the second. Both forms have to end up in the online flag.
    const QJsonArray phones{
        QJsonObject{{"deviceId", "p1"}, {"name", "Pixel 8"}, {"model", "Pixel 8"}, {"online", true}},
        QJsonObject{{"deviceId", "p2"},
                    {"name", "Old phone"},
                    {"model", "iPhone"},
                    {"status", "offline"},
                    {"lastSeenAt", 1700000000000.0}}};
    ASSERT_TRUE(standin(QStringLiteral("standin.account.login"), {profile, phones}).ok());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));
    ASSERT_TRUE(account->snapshot().profile);
    EXPECT_EQ(account->snapshot().profile->initials(), QStringLiteral("SO"));
    ASSERT_EQ(account->snapshot().phones.size(), 2);
    EXPECT_TRUE(account->snapshot().phones[0].online);
    EXPECT_FALSE(account->snapshot().phones[1].online);
    EXPECT_EQ(account->snapshot().phones[1].subtitle(), QStringLiteral("iPhone"));
    EXPECT_EQ(defaults->value(AccountModel::lastLoggedInKey()).toBool(), true);
    // The workspaces come with a request of their own that follows the login, so being logged in
    // does not yet mean that the list is there.
    ASSERT_TRUE(waitUntil([&] { return account->workspaces().size() == 1; }, 10000));
    // A copy, because the model's list is read again later in the test while this entry is still
    // in use.
    const RemoteWorkspace workspace = account->workspaces()[0];
    EXPECT_EQ(workspace.key, QStringLiteral("laptop/app"));
    EXPECT_EQ(workspace.status, QStringLiteral("online"));

    // The remote workspace as a connection of the hub, its chats fetched through the primary host.
    ASSERT_TRUE(standin(QStringLiteral("standin.account.remoteSeed"),
                        {workspace.key, QStringLiteral("r1"), 3, QStringLiteral("Remote chat")})
                    .ok());
    // The chat was seeded before the connection is made, so the first fetch of the list can
    // already find it.
    auto remote = std::make_shared<RemoteWorkspaceRuntime>(workspace.key, supervisor);
    // For this workspace the id is "remote:laptop/app". The hub tells chats apart by connection id
    // and chat id together, so the key below needs both.
    const QString remoteId = QStringLiteral("remote:") + workspace.key;
    hub->attachRemote(remoteId, workspace.name, workspace.hostKind, remote, true);
    hub->setRemoteStatus(remoteId, workspace.status, workspace.error, workspace.failure, workspace.checking);
    const ChatKey key{remoteId, QStringLiteral("r1")};
    // There is no summary until the list has been fetched, and the lines below dereference it.
    ASSERT_TRUE(waitUntil([&] { return hub->summary(key).has_value(); }, 10000));
    EXPECT_EQ(hub->summary(key)->displayTitle(), QStringLiteral("Remote chat"));
    EXPECT_EQ(hub->connection(remoteId)->name, QStringLiteral("App on laptop"));
    // The primary host lists the command among those it received, which shows that the remote
    // connection has no channel of its own and goes through that host.
    EXPECT_TRUE(received().contains(QStringLiteral("tevra.desktop.remote.chats")));

    // A message arriving on the other computer comes back as a routed remote chat event.
    hub->select(key);
    // The thread can be missing at first and then still be loading; its messages count only after
    // both have passed. The three expected below match the 3 given to remoteSeed.
    ASSERT_TRUE(waitUntil([&] { return hub->thread() && !hub->thread()->loading; }, 10000));
    EXPECT_EQ(hub->thread()->messages().size(), 3);
    ASSERT_TRUE(standin(QStringLiteral("standin.account.remoteSay"),
                        {workspace.key, QStringLiteral("r1"), QStringLiteral("Hello from the laptop")})
                    .ok());
    ASSERT_TRUE(waitUntil(
        [&] { return hub->thread()->messages().last().text == QStringLiteral("Hello from the laptop"); },
        10000));
    // The preview in the chat list is waited for separately, since the thread showing the message
    // does not prove that the summary has followed.
    EXPECT_TRUE(
        waitUntil([&] { return hub->summary(key)->preview == QStringLiteral("Hello from the laptop"); }));

    // Everything but the chat commands stays on the computer that runs the project.
    std::optional<CallResult> refused;
    // The refusal has to arrive before call() returns, as the check below does not wait. The error
    // names the command without its "tevra.desktop." prefix.
    remote->call(QStringLiteral("tevra.desktop.revokeAllDevices"), {}, 30,
                 [&](CallResult r) { refused = r; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error,
              RemoteWorkspaceError::unsupported(QStringLiteral("revokeAllDevices")).toAppError());

    // Joining another computer: a code the host does not know, then one it does.
    EXPECT_FALSE(QCoro::waitFor(account->join(QStringLiteral("nope"))));
    EXPECT_EQ(account->actionError(), QStringLiteral("The stand-in host does not know that pairing code."));
    // The blanks and the line break around the code are trimmed. A successful join clears the
    // error of the failed one and ends after the workspaces were read again, so the list can be
    // checked without waiting.
    EXPECT_TRUE(QCoro::waitFor(account->join(QStringLiteral("  JOIN-42\n"))));
    EXPECT_EQ(account->actionError(), std::nullopt);
    ASSERT_EQ(account->workspaces().size(), 2);
    EXPECT_EQ(account->workspaces()[1].key, QStringLiteral("desk/api"));
    EXPECT_EQ(account->workspaces()[1].hostKind, QStringLiteral("jetbrains"));

    // The account's share of a logout, then the host restarted as the reset does.
    account->beginLogout();
    // The logout needs the host, so it is sent, and its arrival checked, before the supervisor
    // stops.
    QCoro::waitFor(account->logoutCall());
    EXPECT_TRUE(received().contains(QStringLiteral("tevra.desktop.account.logout")));
    hub->detachHost(remoteId);
    supervisor->stop();
    // The model loses its host before endLogout(). With a host still set, endLogout() would ask
    // for the state at once, and the empty snapshot expected below might not last.
    account->hostDown();
    account->endLogout();
    EXPECT_EQ(account->snapshot(), AccountSnapshot());
    EXPECT_TRUE(account->workspaces().isEmpty());
    EXPECT_FALSE(defaults->contains(AccountModel::logoutPendingKey()));
    // The same supervisor and model are used again. A fresh login code shows that the model
    // recovers from a logout without being rebuilt.
    ASSERT_FALSE(supervisor->start());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedOut)) << logs.join('\n').toStdString();
    EXPECT_TRUE(account->snapshot().qr);
    // A logout started here must not be reported as one from elsewhere.
    EXPECT_EQ(endedElsewhere, 0);
    EXPECT_EQ(defaults->value(AccountModel::lastLoggedInKey()).toBool(), false);
}

// The login carries no profile and no phones; the logged-in status alone has to be enough for a
// later end to be reported.
TEST_F(AccountEndToEndTest, ALogoutFromElsewhereIsReportedOnce) {
    start(QJsonObject{{"account", kAccount}});
    ASSERT_TRUE(waitStatus(AccountStatus::loggedOut));
    ASSERT_TRUE(standin(QStringLiteral("standin.account.login"), {}).ok());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedIn));

    // A state without a status word the app knows changes nothing.
    ASSERT_TRUE(standin(QStringLiteral("standin.account.set"), {QJsonObject{{"status", "suspended"}}}).ok());
    ASSERT_TRUE(standin(QStringLiteral("standin.account.push")).ok());
    // The log line is the visible sign that the push arrived. Checking the unchanged status
    // straight away would also pass if the event were still on its way.
    ASSERT_TRUE(waitUntil(
        [&] {
            return logs.contains(
                QStringLiteral("Account state without a known status (\"suspended\"): keeping loggedIn"));
        },
        10000));
    EXPECT_EQ(account->snapshot().status, AccountStatus::loggedIn);
    EXPECT_EQ(endedElsewhere, 0);

    ASSERT_TRUE(
        standin(QStringLiteral("standin.account.endElsewhere"), {QStringLiteral("device_removed")}).ok());
    ASSERT_TRUE(waitStatus(AccountStatus::loggedOut));
    // The count is exact, so a second report of the same end would fail here.
    EXPECT_EQ(endedElsewhere, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("This computer was logged out of the account from elsewhere")));
}
