// The application model over fake runtimes: account and chat events, the account's view of
// this computer's folders, logout and revocation.

#include "AppTestSupport.h"
#include "Diagnostics.h"
#include "FolderPath.h"
#include "FoldersModel.h"
#include "InvitationLedger.h"
#include "LogoutFlow.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "VoiceNoteController.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tevra;
using namespace tevra::test;

namespace {

CallResult reply(const QJsonValue& value) {
    return CallResult::success(value);
}

// The pairing offer of a folder that the account knows: what makes a local folder reference.
QJsonObject linkedPairing(const QString& hostId, const QString& workspaceId, const QString& name) {
    // The payload travels as JSON text inside the JSON reply, so it is serialized here. For
    // workspace "w-main" both the inner "s" and the outer "sessionId" are "session-w-main".
    const QJsonObject payload{{"localFirst", QJsonObject{{"hostId", hostId}, {"workspaceId", workspaceId}}},
                              {"s", "session-" + workspaceId},
                              {"w", name}};
    return QJsonObject{{"pairingCode", "123456"},
                       {"payload", QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))},
                       {"sessionId", "session-" + workspaceId}};
}

QJsonObject loggedIn(const QJsonArray& phones = {}) {
    return QJsonObject{{"status", "logged_in"}, {"phones", phones}};
}

// A model whose primary host serves a main folder registered with the account, ready, and
// whose account answers as told.
struct AccountModelHarness {
    // The settings and the standing answers have to be in place before the model is made and
    // started, because starting and the ready below already ask for them. The wait ends when the
    // account has answered, with whatever status; settling then lets the calls that follow from it
    // finish, so that tests begin from a quiet state.
    explicit AccountModelHarness(const QJsonObject& account = loggedIn(), const QJsonArray& workspaces = {}) {
        main = h.folder("main");
        NativeSettings s;
        s.workspacePath = main;
        h.writeSettings(s);
        h.primary->standing.insert("tevra.desktop.account.state", reply(account));
        h.primary->standing.insert("tevra.desktop.account.workspaces",
                                   reply(QJsonObject{{"workspaces", workspaces}}));
        h.primary->standing.insert("tevra.desktop.account.setLocalFolders", reply(QJsonObject{{"ok", true}}));
        h.primary->standing.insert("tevra.desktop.chats", reply(QJsonObject{{"chats", QJsonArray{}}}));
        h.make();
        h.model->start();
        h.ready(QJsonObject{{"pairing", linkedPairing("mac-1", "w-main", "Main")}});
        waitUntil([&] { return h.model->account().snapshot().status != AccountStatus::unknown; });
        h.settle();
    }
    AppModel& m() { return *h.model; }
    // Folders are keyed by their normalized path, which can differ from the string stored in the
    // settings.
    QString mainId() const { return FolderPath::normalize(main); }

    AppHarness h;
    QString main;
};

} // namespace

// --- Desktop events of the primary host -----------------------------------------------------

TEST(AppModelAccountEvents, ChatEventsGoToTheMainFolderOrAreDropped) {
    AppHarness h;
    h.make();
    h.ready();
    h.primary->desktop(QJsonObject{{"type", "chats_changed"}});
    h.settle();
    // The reload is put off on the scheduler, so without moving the fake clock the call could be
    // missing just because it is not due yet.
    h.scheduler->advance(1.0);
    EXPECT_TRUE(h.primary->callsOf("tevra.desktop.chats").isEmpty()) << "no main folder: dropped";

    AccountModelHarness a(QJsonObject{{"status", "logged_out"}});
    // Forgets the calls made at startup, so the one counted below comes from the event.
    a.h.primary->calls.clear();
    a.h.primary->desktop(QJsonObject{{"type", "chats_changed"}});
    a.h.settle();
    a.h.scheduler->advance(1.0);
    EXPECT_EQ(a.h.primary->callsOf("tevra.desktop.chats").size(), 1) << "the main folder's list is reloaded";
}

// The reason comes from outside and goes into the log, so only a plain word is written out and the
// rest becomes "unknown".
TEST(AppModelAccountEvents, LoggedOutElsewhereLogsOnlyAPlainReason) {
    struct Case {
        QJsonValue reason;
        QString logged;
    };
    // One accepted word, then one refusal for each rule: a capital letter, a digit at the start,
    // 65 characters, and a value that is not a string.
    const QList<Case> cases = {
        {"device_removed", "The account service logged out (device_removed)"},
        {"Device", "The account service logged out (unknown)"},
        {"9x", "The account service logged out (unknown)"},
        {QString(65, QLatin1Char('a')), "The account service logged out (unknown)"},
        {3, "The account service logged out (unknown)"},
    };
    for (const Case& c : cases) {
        AccountModelHarness a;
        a.h.primary->desktop(QJsonObject{{"type", "account_logged_out"}, {"reason", c.reason}});
        a.h.settle();
        EXPECT_TRUE(a.h.logged(c.logged)) << c.logged.toStdString();
        EXPECT_TRUE(a.m().account().loggingOut()) << "the logout from elsewhere started";
    }
}

// Becoming logged out removes the chats of this computer, so a state that cannot be read must
// leave the login as it was.
TEST(AppModelAccountEvents, AnUnclearAccountWordNeverWipes) {
    AccountModelHarness a;
    ASSERT_EQ(a.m().account().snapshot().status, AccountStatus::loggedIn);
    // An unknown status word, no status at all, and no status beside a phone list of the wrong
    // type.
    for (const QJsonObject& state :
         {QJsonObject{{"status", "sleepy"}}, QJsonObject{}, QJsonObject{{"phones", 3}}}) {
        a.h.primary->desktop(QJsonObject{{"type", "account_state"}, {"state", state}});
        a.h.settle();
        EXPECT_EQ(a.m().account().snapshot().status, AccountStatus::loggedIn);
        EXPECT_FALSE(a.m().account().loggingOut());
    }
    EXPECT_FALSE(a.h.logged("This computer was logged out elsewhere: removing its chats"));
    // The explicit word does.
    a.h.primary->desktop(
        QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "logged_out"}}}});
    a.h.settle();
    EXPECT_TRUE(a.h.logged("This computer was logged out elsewhere: removing its chats"));
}

TEST(AppModelAccountEvents, WorkspaceRemovedAndInvitesNeeded) {
    AccountModelHarness a;
    // Neither a name nor a local folder is given, so the notice can only speak of a connection.
    a.h.primary->desktop(QJsonObject{{"type", "account_workspace_removed"}, {"local", false}});
    a.h.settle();
    EXPECT_EQ(a.m().chats().notice(), "A connection was removed on another device.");
    a.h.primary->desktop(
        QJsonObject{{"type", "account_workspace_removed"}, {"local", true}, {"name", "Main"}});
    a.h.settle();
    EXPECT_EQ(a.m().chats().notice(), "Main was removed on another device.") << "no key: only the notice";
    // A name is not enough to pick a folder, since names need not be unique; without the key the
    // settings stay untouched.
    EXPECT_EQ(a.m().host().settings().workspacePath, a.main);

    // An empty workspace key and a phone id that is a number: both events are malformed and must
    // be dropped without disturbing the next one.
    a.h.primary->desktop(QJsonObject{
        {"type", "remote_chat_event"}, {"workspaceKey", ""}, {"event", QJsonObject{{"type", "x"}}}});
    a.h.primary->desktop(QJsonObject{{"type", "account_folder_invites_needed"}, {"phoneDeviceId", 5}});
    a.h.settle(); // neither does anything (nor fails)

    // A phone removed this computer's main folder from the account.
    a.h.primary->desktop(QJsonObject{{"type", "account_workspace_removed"},
                                     {"local", true},
                                     {"workspaceKey", "mac-1/w-main"},
                                     {"name", "Main"},
                                     {"byName", "Ada's phone"}});
    a.h.settle();
    EXPECT_EQ(a.m().host().settings().workspacePath, "");
    EXPECT_TRUE(a.h.logged("A phone removed the connection main"));
    EXPECT_EQ(a.m().chats().notice(),
              "Removed Main: it was removed on Ada's phone. The folder stays on this computer.");
}

TEST(AppModelAccountEvents, ExtraFolderEvents) {
    AppHarness h;
    const QString extra = FolderPath::normalize(h.folder("Projects/site"));
    NativeSettings s;
    // Only an extra folder and no main one, so the events below can come only from that folder's
    // own runtime.
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    auto fleet = h.fleetRuntimes[0];
    // A warning becomes both a notice and a log line, an info only a log line. Both carry the
    // folder's last path part, "site", because several hosts write to the same log.
    fleet->raise("host.message", {{"severity", "warning"}, {"message", "low disk"}});
    fleet->raise("host.message", {{"severity", "info"}, {"message", "fine"}});
    // The parameters are empty, so the log has to fall back to a fixed text instead of an empty
    // reason.
    fleet->raise("runtime.requestError", {});
    fleet->raise("host.show_pairing");
    h.settle();
    ASSERT_EQ(m.prompts().notices().size(), 1);
    EXPECT_EQ(m.prompts().notices()[0].message, "site: low disk");
    EXPECT_TRUE(h.logged("[site] Warning: low disk"));
    EXPECT_TRUE(h.logged("[site] fine"));
    EXPECT_EQ(h.lastLog(), "[site] Request failed: Unknown error");
    EXPECT_FALSE(m.chats().linkSheetRequest()) << "only without an account service";
    // The prompt has an id but nothing to ask, so it must not turn up as an approval the user
    // cannot judge.
    fleet->raise("host.prompt", {{"promptId", "q"}});
    fleet->raise("runtime.error", {});
    h.settle();
    EXPECT_TRUE(m.prompts().pendingApprovals().isEmpty());
    EXPECT_EQ(h.lastLog(), "[site] The host stopped.");
}

// --- The account's view of this computer ----------------------------------------------------

TEST(AppModelAccountSync, LocalFoldersAreSentOnceUntilTheyChange) {
    AccountModelHarness a;
    auto sent = a.h.primary->callsOf("tevra.desktop.account.setLocalFolders");
    ASSERT_EQ(sent.size(), 1);
    // The call takes one argument, the whole list, so each sending replaces what the account knew
    // before.
    const QJsonArray folders = sent[0].args.at(0).toArray();
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].toObject().value("hostId"), "mac-1");
    EXPECT_EQ(folders[0].toObject().value("name"), "Main");
    EXPECT_EQ(folders[0].toObject().value("hostKind"), "desktop");
    a.h.scheduler->advance(4.0); // the state poll syncs again: nothing changed
    a.h.settle();
    EXPECT_EQ(a.h.primary->callsOf("tevra.desktop.account.setLocalFolders").size(), 1);
    // The list is equal to the last one, but the ready has to make the model forget that it was
    // sent.
    a.h.ready(QJsonObject{{"pairing", linkedPairing("mac-1", "w-main", "Main")}});
    a.h.scheduler->advance(4.0);
    a.h.settle();
    EXPECT_EQ(a.h.primary->callsOf("tevra.desktop.account.setLocalFolders").size(), 2)
        << "a new host process gets the list again at the next sync";
}

TEST(AppModelAccountSync, RemoteWorkspacesBecomeConnectionsButNotOurOwn) {
    // The part before the slash is the host id. "other/w1" is foreign and becomes a connection.
    // "mac-1/w-main" is the main folder itself. "mac-1/elsewhere" is a workspace not open here,
    // but its host is this computer, so it must be left out too.
    const QJsonArray workspaces{QJsonObject{{"key", "other/w1"}, {"name", "Other"}, {"status", "online"}},
                                QJsonObject{{"key", "mac-1/w-main"}, {"name", "Main again"}},
                                QJsonObject{{"key", "mac-1/elsewhere"}, {"name", "Also ours"}}};
    AccountModelHarness a(loggedIn(), workspaces);
    waitUntil([&] { return !a.m().chats().remoteHostIds().isEmpty(); });
    EXPECT_EQ(a.m().chats().remoteHostIds(), QStringList{"remote:other/w1"});
    ASSERT_TRUE(a.m().folders().remoteRuntimes().contains("remote:other/w1"));
    const auto runtime = a.m().folders().remoteRuntimes().value("remote:other/w1");

    // Runtime events of the primary reach the remote connection, without parameters.
    const QString mainId = a.mainId();
    // The connection is looked up under the id "remote:" followed by the workspace key.
    ASSERT_TRUE(a.m().chats().connection("remote:other/w1"));
    EXPECT_TRUE(a.m().chats().connection("remote:other/w1")->hostState.isReady());
    EXPECT_TRUE(a.m().chats().connection("remote:other/w1")->devices.isEmpty());
    // Remote workspaces are reached through the primary host, so stopping it has to show on them
    // as well as on the main folder.
    a.m().stop();
    EXPECT_TRUE(a.m().chats().connection("remote:other/w1")->hostState.isStopped());
    EXPECT_TRUE(a.m().chats().connection(mainId)->hostState.isStopped());

    // Logging out must drop both the connections and the runtimes behind them; one left over would
    // still point at another account's workspace.
    a.h.primary->desktop(
        QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "logged_out"}}}});
    waitUntil([&] { return a.m().chats().remoteHostIds().isEmpty(); });
    EXPECT_TRUE(a.m().chats().remoteHostIds().isEmpty());
    EXPECT_TRUE(a.m().folders().remoteRuntimes().isEmpty());
}

TEST(AppModelAccountSync, InvitationCarrierCountsAreClamped) {
    struct Case {
        QJsonValue reply;
        std::optional<qint64> count; // absent: a failure
    };
    // A number is cut to a whole one and kept from 0 up to the largest qint64: 2.9 gives 2, -5
    // gives 0 and 1e300 gives the maximum, since converting it directly would be undefined. An
    // object without a usable number counts as 0, but a reply that is no object at all is a
    // failure.
    const QList<Case> cases = {
        {QJsonObject{{"sent", 3}}, 3},
        {QJsonObject{{"sent", 2.9}}, 2},
        {QJsonObject{}, 0},
        {QJsonObject{{"sent", "many"}}, 0},
        {QJsonObject{{"sent", 1e300}}, std::numeric_limits<qint64>::max()},
        {QJsonObject{{"sent", -5}}, 0},
        {QJsonArray{1}, std::nullopt},
        {QJsonValue(QJsonValue::Null), std::nullopt},
    };
    AccountModelHarness a;
    for (const Case& c : cases) {
        std::optional<LinkCarrierResult> result;
        // The carrier is a function that reports through its callback. No standing answer exists
        // for this call, so it stays open until the test answers it.
        a.m().phones().linkCarrier()(QJsonObject{{"invites", QJsonArray{}}},
                                     [&](LinkCarrierResult r) { result = std::move(r); });
        // Lets the call reach the fake host first; there would be nothing to answer otherwise.
        a.h.settle(5);
        ASSERT_TRUE(a.h.primary->answer("tevra.desktop.account.sendFolderInvitation", reply(c.reply)));
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        if (c.count) {
            EXPECT_FALSE(result->error);
            EXPECT_EQ(result->count, *c.count);
        } else {
            ASSERT_TRUE(result->error);
            EXPECT_EQ(result->error->domain, "ChatHubError");
        }
    }
    // Each case made one call; the first is enough to check the timeout.
    EXPECT_EQ(a.h.primary->callsOf("tevra.desktop.account.sendFolderInvitation")[0].timeout, 30);
}

TEST(AppModelVoice, TranscriptionGoesToThePrimaryHostAndVoiceFollowsTheAccount) {
    AccountModelHarness a;
    EXPECT_TRUE(a.m().voice().available()) << "logged in";
    std::optional<CallResult> result;
    // A small coroutine that awaits the call and stores its result. Model and target come in as
    // parameters, which are copied into the coroutine's frame. The returned task is dropped below;
    // QCoro starts a task at once and does not cancel it when the task object goes.
    auto run = [](AppModel* m, std::optional<CallResult>* out) -> QCoro::Task<> {
        auto task = m->transcribe("/tmp/take.wav", QJsonObject{{"language", "multi"}});
        *out = co_await std::move(task);
    };
    run(&a.m(), &result);
    a.h.settle(5);
    const auto calls = a.h.primary->callsOf("tevra.desktop.account.transcribe");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args, (QJsonArray{"/tmp/take.wav", QJsonObject{{"language", "multi"}}}));
    // Far longer than the 30 of an invitation, because the host uploads and transcribes a
    // recording within this call.
    EXPECT_EQ(calls[0].timeout, 150);
    // The "extra" key shows that the model passes the reply on whole instead of picking the fields
    // it knows.
    const QJsonObject raw{{"ok", true}, {"transcript", "hi"}, {"extra", 1}};
    ASSERT_TRUE(a.h.primary->answer("tevra.desktop.account.transcribe", reply(raw)));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->value, QJsonValue(raw)) << "the host's reply, unread";

    a.h.primary->desktop(
        QJsonObject{{"type", "account_state"}, {"state", QJsonObject{{"status", "logged_out"}}}});
    ASSERT_TRUE(waitUntil([&] { return !a.m().voice().available(); }));
}

// --- Logout and revocation ------------------------------------------------------------------

TEST(AppModelLogout, OnlyFromLoggedInOrLinking) {
    // Linking counts as well, so that a login under way can be broken off; from logged_out there
    // is nothing to leave.
    for (const char* status : {"logged_out", "linking"}) {
        AccountModelHarness a(QJsonObject{{"status", status}});
        a.m().logout().logOut();
        EXPECT_EQ(a.m().account().loggingOut(), QString(status) == "linking") << status;
    }
    // This model is made but never started, so the account has not reported any status to log out
    // from.
    AppHarness unsupported;
    unsupported.make().logout().logOut();
    EXPECT_FALSE(unsupported.model->account().loggingOut());
}

TEST(AppModelLogout, RevokesReadyHostsAndKeepsTheRestPending) {
    AppHarness h;
    // Left as the harness gives it, while the two extra folders are normalized, because their
    // paths are compared with the stored list at the end.
    const QString main = h.folder("main");
    const QString one = FolderPath::normalize(h.folder("one"));
    const QString two = FolderPath::normalize(h.folder("two"));
    NativeSettings s;
    s.workspacePath = main;
    s.extraFolders = {one, two};
    h.writeSettings(s);
    // What an earlier logout left behind: a folder no longer in the settings, and the main folder
    // written with a trailing slash, which must still be recognized as the same folder.
    h.prefs->setValue(LogoutFlow::pendingFolderRevokesKey(),
                      QVariantList{QString("/gone/folder"), main + "/"});
    // No standing answer is given for revokeAllDevices, so those calls stay open and the test can
    // catch the logout halfway.
    h.primary->standing.insert("tevra.desktop.account.state", reply(loggedIn()));
    h.primary->standing.insert("tevra.desktop.account.logout", reply(QJsonObject{{"ok", true}}));
    AppModel& m = h.make();
    m.start();
    h.ready();
    ASSERT_TRUE(waitUntil([&] { return m.account().snapshot().status == AccountStatus::loggedIn; }));
    // The main folder's pending entry is revoked at ready; that call stays open here.
    m.logout().logOut();
    EXPECT_TRUE(m.account().loggingOut());
    m.logout().logOut(); // a second trigger does nothing
    // One call comes from the pending entry at ready and one from the logout itself. A third would
    // mean that the second trigger was not ignored.
    ASSERT_TRUE(waitUntil([&] { return h.primary->callsOf("tevra.desktop.revokeAllDevices").size() == 2; }));
    // One answer for each open call; the logout cannot finish while its own is outstanding.
    ASSERT_TRUE(h.primary->answer("tevra.desktop.revokeAllDevices", reply(QJsonObject{{"revoked", 1}})));
    ASSERT_TRUE(h.primary->answer("tevra.desktop.revokeAllDevices", reply(QJsonObject{{"revoked", 1}})));
    ASSERT_TRUE(waitUntil([&] { return !m.account().loggingOut(); }, 10000));
    EXPECT_EQ(h.primary->callsOf("tevra.desktop.account.logout").size(), 1);
    // The two are "one" and "two", whose hosts never became ready. "/gone/folder" stays in the
    // stored list but is not part of this logout's count.
    EXPECT_EQ(m.diagnostics()
                  .lines()
                  .filter("2 folder(s) will disconnect their phones when their host is back")
                  .size(),
              1);
    const QStringList pending = h.prefs->value(LogoutFlow::pendingFolderRevokesKey()).toStringList();
    EXPECT_EQ(pending, (QStringList{"/gone/folder", one, two})) << "the main folder's entry was replaced";
    EXPECT_EQ(h.lastLog(), "Logged out: this computer's chats were removed");
    EXPECT_EQ(m.relay().relayStatus(), "Not connected");
    // One stop by the logout, and two starts: the first by the test, the second after the data was
    // removed.
    EXPECT_EQ(h.primary->stops, 1);
    EXPECT_EQ(h.primary->starts, 2) << "the hosts start afresh";

    // One extra folder's host comes back: its phones go; the other stays pending.
    h.fleetRuntimes[0]->standing.insert("tevra.desktop.revokeAllDevices", reply(QJsonObject{{"revoked", 2}}));
    h.fleetRuntimes[0]->raise("runtime.ready");
    ASSERT_TRUE(waitUntil([&] { return h.logged("Disconnected the phones a logout left on one"); }));
    EXPECT_EQ(h.prefs->value(LogoutFlow::pendingFolderRevokesKey()).toStringList(),
              (QStringList{"/gone/folder", two}));
}

// The call itself succeeds in each case, so the reply has to be read: dropping the folder from the
// list on a refusal would leave its phones connected with nothing to try again.
TEST(AppModelLogout, AHostThatRevokedNothingKeepsItsFolderPending) {
    // The three shapes a refusal can take: ok set to false, an error as plain text, and an error
    // as an object with a message.
    const QList<QJsonValue> refusals = {QJsonObject{{"ok", false}}, QJsonObject{{"error", "relay offline"}},
                                        QJsonObject{{"error", QJsonObject{{"message", "busy"}}}}};
    for (const QJsonValue& refusal : refusals) {
        SCOPED_TRACE(QJsonDocument(refusal.toObject()).toJson().toStdString());
        AppHarness h;
        const QString extra = FolderPath::normalize(h.folder("extra"));
        NativeSettings s;
        s.extraFolders = {extra};
        h.writeSettings(s);
        h.prefs->setValue(LogoutFlow::pendingFolderRevokesKey(), QVariantList{extra});
        AppModel& m = h.make();
        m.start();
        h.fleetRuntimes[0]->standing.insert("tevra.desktop.revokeAllDevices", reply(refusal));
        h.fleetRuntimes[0]->raise("runtime.ready");
        ASSERT_TRUE(
            waitUntil([&] { return h.loggedStart("Could not disconnect the phones from a folder: "); }));
        // Settles after the failure was logged, so that a late removal of the entry would still be
        // seen by the check below.
        h.settle();
        EXPECT_EQ(h.prefs->value(LogoutFlow::pendingFolderRevokesKey()).toStringList(), QStringList{extra});
        EXPECT_FALSE(h.logged("Disconnected the phones a logout left on extra"));
    }
}

TEST(AppModelLogout, ElsewhereSendsNoLogoutAndAKeychainFailureIsLogged) {
    AccountModelHarness a;
    // A key that cannot be removed is reported, but it must not stop the rest of the clean-up.
    a.h.keySecrets->removeFails = true;
    // A folder inside the chat store, so that removing it takes a recursive delete; an empty
    // folder would not show this.
    QDir().mkpath(a.h.profile.hostDataURL + "/globalStorage/desktop-chats/x");
    a.h.primary->standing.insert("tevra.desktop.revokeAllDevices", reply(QJsonObject{}));
    a.h.primary->desktop(QJsonObject{{"type", "account_logged_out"}, {"reason", "device_removed"}});
    ASSERT_TRUE(
        waitUntil([&] { return a.h.logged("Logged out: this computer's chats were removed"); }, 10000));
    // The account service ended this login by itself, so asking it to log out again would be
    // pointless.
    EXPECT_TRUE(a.h.primary->callsOf("tevra.desktop.account.logout").isEmpty());
    EXPECT_TRUE(a.h.logged("The chat store key could not be removed from the keyring"));
    EXPECT_TRUE(a.h.logged("Removed desktop-chats"));
    EXPECT_FALSE(QFileInfo::exists(a.h.profile.hostDataURL + "/globalStorage/desktop-chats"));
}

TEST(AppModelLogout, InterruptedLogoutIsFinishedAtReady) {
    AppHarness h;
    NativeSettings s;
    s.workspacePath = h.folder("main");
    h.writeSettings(s);
    // The state a run leaves when it ends in the middle of a logout: the mark is set and the main
    // folder still waits for its revocation.
    h.prefs->setValue(AccountModel::logoutPendingKey(), true);
    h.prefs->setValue(LogoutFlow::pendingFolderRevokesKey(), QVariantList{s.workspacePath});
    // The account still answers logged in, so it is the stored mark, not the status, that has to
    // start the logout again.
    h.primary->standing.insert("tevra.desktop.account.state", reply(loggedIn()));
    h.primary->standing.insert("tevra.desktop.account.logout", reply(QJsonObject{{"ok", true}}));
    // An empty object has neither an error nor a false ok, so it counts as done, and the folder
    // may leave the pending list.
    h.primary->standing.insert("tevra.desktop.revokeAllDevices", reply(QJsonObject{}));
    AppModel& m = h.make();
    m.start();
    h.ready();
    EXPECT_TRUE(h.logged("Finishing a logout the last run did not finish"));
    ASSERT_TRUE(waitUntil([&] { return h.logged("Logged out: this computer's chats were removed"); }, 10000));
    EXPECT_TRUE(h.logged("Logging out of Tevra on this computer"));
    // The resumed logout revokes the main folder anyway, so the pending entry must not send a
    // second call for it at the same ready.
    EXPECT_EQ(h.primary->callsOf("tevra.desktop.revokeAllDevices").size(), 1)
        << "no separate pending revocation";
    // The key itself is removed when no folder is left, instead of keeping an empty list.
    EXPECT_FALSE(h.prefs->contains(LogoutFlow::pendingFolderRevokesKey()));
}
