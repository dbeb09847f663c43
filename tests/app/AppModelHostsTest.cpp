// The application model over fake runtimes: host state, agents, questions, terminals, relay,
// pairing and devices.

#include "AgentsModel.h"
#include "AppTestSupport.h"
#include "FolderPath.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "TerminalsModel.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Starts the harness, then clears the requests that startup recorded on the primary. Because of
// that, a test can compare a whole request list, such as {"state"}, without first subtracting the
// startup traffic.
struct ReadyModel {
    explicit ReadyModel(bool withFolder = true) {
        h.startReady(withFolder);
        h.primary->clearRequests();
    }
    AppModel& m() { return *h.model; }
    AppHarness h;
};

} // namespace

// --- Host state -----------------------------------------------------------------------------

TEST(AppModelHostState, RelayLines) {
    struct Case {
        QJsonValue relay;
        bool folder;
        QString line;
    };
    // Port and path are dropped from the shown address, so relay.example.org:8443/path reads as
    // relay.example.org. When both flags are set, connected wins over active, and a connection
    // without an address gets the general wording. Without a project folder the line asks for one,
    // even though the relay value there is a string and not an object.
    const QList<Case> cases = {
        {QJsonObject{{"connected", true}, {"url", "wss://relay.example.org:8443/path"}}, true,
         "Connected to relay.example.org"},
        {QJsonObject{{"connected", true}, {"active", true}, {"url", "wss://r.example"}}, true,
         "Connected to r.example"},
        {QJsonObject{{"connected", true}}, true, "Connected to the relay"},
        {QJsonObject{{"active", true}, {"url", "not a url at all"}}, true,
         QString("Connecting to the relay") + QChar(0x2026)},
        {QJsonValue(), true, "Not connected"},
        {QJsonValue("up"), false, "Choose a project folder to connect phones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        ReadyModel r(c.folder);
        QJsonObject state;
        // A null relay leaves the key out of the event altogether, which is how the "Not
        // connected" case arises. The string "up" does go in, so the model also has to cope with a
        // relay value of the wrong type.
        if (!c.relay.isUndefined() && !c.relay.isNull())
            state.insert("relay", c.relay);
        r.h.primaryEvent("host.state", state);
        EXPECT_EQ(r.m().relay().relayStatus(), c.line);
    }
}

TEST(AppModelHostState, PairingAndDevices) {
    ReadyModel r;
    // The payload is JSON held as text, not a nested object. An empty sessionId doesn't stop this
    // offer from being read, and the unusable expiry costs the offer nothing but its expiry.
    const QJsonObject pairing{
        {"pairingCode", "123456"}, {"payload", "{\"v\":1}"}, {"sessionId", ""}, {"expiresAt", "soon"}};
    // Three entries give two rows, because the one without an id is dropped. With no model, the
    // name comes from the first eight characters of the id: "abcdefghijk" becomes "Phone
    // abcdefgh". The transport is matched by exact case, so "LAN" falls back to "Relay" while
    // "lan" is the local network. A missing status reads as offline, and "  Pixel  " is trimmed.
    const QJsonArray devices{
        QJsonObject{{"id", "abcdefghijk"}, {"transport", "LAN"}},
        QJsonObject{{"id", "short"}, {"transport", "lan"}, {"model", "  Pixel  "}, {"status", "connected"}},
        QJsonObject{{"model", "no id"}}};
    r.h.primaryEvent("host.state", {{"pairing", pairing}, {"devices", devices}});
    ASSERT_TRUE(r.m().relay().pairing());
    EXPECT_FALSE(r.m().relay().pairing()->expiresAt) << "an expiry that is not a number is none";
    ASSERT_EQ(r.m().relay().connections().size(), 2);
    EXPECT_EQ(r.m().relay().connections()[0],
              (ConnectionStatus{"abcdefghijk", "Phone abcdefgh", "Relay", "offline"}));
    EXPECT_EQ(r.m().relay().connections()[1],
              (ConnectionStatus{"short", "Pixel", "Local network", "connected"}));
    // The spy is attached after the first state was applied, so its count covers just the repeated
    // event.
    QSignalSpy devicesSpy(&r.m().relay(), &RelayModel::connectionsChanged);
    r.h.primaryEvent("host.state", {{"pairing", pairing}, {"devices", devices}});
    EXPECT_EQ(devicesSpy.count(), 0) << "an equal state publishes nothing";
    // Here the empty payload makes the offer unreadable; the first offer showed that an empty
    // sessionId alone doesn't. In a host state such an offer removes the old code, unlike a failed
    // regeneration, which keeps it.
    r.h.primaryEvent("host.state",
                     {{"pairing", QJsonObject{{"pairingCode", "1"}, {"payload", ""}, {"sessionId", "s"}}}});
    EXPECT_FALSE(r.m().relay().pairing()) << "an unreadable offer clears the shown one";
}

// Replies arrive as runtime.response events and are told apart by their "request" value. The steps
// share one model, so the devices and the pairing code "1" set up first are the ground for the
// later checks.
TEST(AppModelHostState, Responses) {
    ReadyModel r;
    r.h.primaryEvent("host.state",
                     {{"devices", QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}}},
                      {"pairing", QJsonObject{{"pairingCode", "1"}, {"payload", "p"}, {"sessionId", "s"}}}});
    // A refused revocation leaves both rows alone and makes the model ask the host for its state
    // again, so the list follows what the host reports and not what was requested.
    r.h.primaryEvent(
        "runtime.response",
        {{"request", "devices.revoke"}, {"deviceId", "a"}, {"result", QJsonObject{{"revoked", false}}}});
    EXPECT_EQ(r.m().relay().connections().size(), 2);
    EXPECT_EQ(r.h.primary->requestNames(), QStringList{"state"});
    // A confirmed revocation removes the row at once, without waiting for a new host state.
    r.h.primaryEvent(
        "runtime.response",
        {{"request", "devices.revoke"}, {"deviceId", "a"}, {"result", QJsonObject{{"revoked", true}}}});
    ASSERT_EQ(r.m().relay().connections().size(), 1);
    EXPECT_EQ(r.h.lastLog(), "Selected device was revoked");
    // This reply carries no result, and the list is emptied all the same: for revokeAll the
    // arrival of the reply is enough.
    r.h.primaryEvent("runtime.response", {{"request", "devices.revokeAll"}});
    EXPECT_TRUE(r.m().relay().connections().isEmpty());
    EXPECT_EQ(r.h.lastLog(), "All paired devices were revoked");

    // A regeneration outcome counts only while one runs.
    r.h.primaryEvent("runtime.response",
                     {{"request", "pairing.regenerate"},
                      {"result", QJsonObject{{"pairingCode", "2"}, {"payload", "q"}, {"sessionId", "t"}}}});
    // The offer with code "2" was well formed but nobody had asked for it, so code "1" stays.
    EXPECT_EQ(r.m().relay().pairing()->pairingCode, "1");
    // The first call marks a regeneration as running, and the second is dropped while that mark is
    // set. Exactly one request reaches the host, so one reply is enough to end the run.
    r.m().relay().regeneratePairing();
    EXPECT_TRUE(r.m().relay().isRegeneratingPairing());
    r.m().relay().regeneratePairing();
    EXPECT_EQ(r.h.primary->requestNames().count("pairing.regenerate"), 1) << "one at a time";
    // The result lacks a pairing code and a session id. The reply still ends the run, so the user
    // can try again, and the previous code stays on show next to the error.
    r.h.primaryEvent("runtime.response",
                     {{"request", "pairing.regenerate"}, {"result", QJsonObject{{"payload", "x"}}}});
    EXPECT_FALSE(r.m().relay().isRegeneratingPairing());
    EXPECT_EQ(r.m().relay().pairingError(), "Could not read the new QR code. Try again.");
    EXPECT_EQ(r.m().relay().pairing()->pairingCode, "1");
    // A new attempt is possible after the failure. The same offer that was ignored earlier is now
    // taken, since a run is under way, and no error is left afterwards.
    r.m().relay().regeneratePairing();
    r.h.primaryEvent("runtime.response",
                     {{"request", "pairing.regenerate"},
                      {"result", QJsonObject{{"pairingCode", "2"}, {"payload", "q"}, {"sessionId", "t"}}}});
    EXPECT_EQ(r.m().relay().pairing()->pairingCode, "2");
    EXPECT_FALSE(r.m().relay().pairingError());

    // A terminal id must be a string. With the number 3 there is nothing to present, so the model
    // asks for the terminal list; with "t9" it asks the host to present that terminal directly.
    r.h.primary->clearRequests();
    r.h.primaryEvent("runtime.response",
                     {{"request", "terminal.create"}, {"result", QJsonObject{{"id", 3}}}});
    EXPECT_EQ(r.h.primary->requestNames(), QStringList{"terminal.list"});
    r.h.primaryEvent("runtime.response",
                     {{"request", "terminal.create"}, {"result", QJsonObject{{"id", "t9"}}}});
    EXPECT_EQ(r.h.primary->requestsOf("terminal.present"), (QList<QJsonObject>{{{"id", "t9"}}}));
}

// --- Agents ---------------------------------------------------------------------------------

TEST(AppModelAgents, StatusRows) {
    struct Case {
        QJsonObject status;
        AgentStatus row; // the claude row afterwards
    };
    // "unavailable" and a missing state give the same error row. "not_installed" is the one state
    // here that turns the first flag off, and its text is the state with a space in place of the
    // underscore. A detail sent by the host, such as "v2", is used as the row's text.
    const QList<Case> cases = {
        {{{"id", "claude"}, {"state", "unavailable"}},
         {"claude", "Claude", true, false, false, "error", "error"}},
        {{{"id", "claude"}, {"state", "not_installed"}},
         {"claude", "Claude", false, false, false, "not installed", "not_installed"}},
        {{{"id", "claude"}, {"state", "ready"}, {"canSignOut", true}, {"detail", "v2"}},
         {"claude", "Claude", true, true, true, "v2", "ready"}},
        {{{"id", "claude"}}, {"claude", "Claude", true, false, false, "error", "error"}},
    };
    for (const Case& c : cases) {
        AppHarness h;
        AppModel& m = h.make();
        // The unknown id "gemini" and the bare number 7 add no row and don't spoil the valid entry
        // before them. The second row was not named in the event, so it keeps its initial
        // "checking" state.
        h.primaryEvent("agents.raw", {{"agents", QJsonArray{c.status, QJsonObject{{"id", "gemini"}}, 7}}});
        EXPECT_EQ(m.agents().agents()[0], c.row);
        EXPECT_EQ(m.agents().agents().size(), 3);
        EXPECT_EQ(m.agents().agents()[1].state, "checking");
    }
}

TEST(AppModelAgents, InstallSignInAndSignOut) {
    ReadyModel r;
    AppModel& m = r.m();
    // A probe asks for fresh status, so the request carries that flag explicitly.
    m.agents().agentAction("claude", "probe");
    EXPECT_EQ(r.h.primary->requestsOf("agents.status"), (QList<QJsonObject>{{{"fresh", true}}}));
    // The agent stays in the installing set from the click until a result arrives; progress events
    // just write to the log. The log line joins the agent type and the message, giving "codex
    // install: 50%", and leaves the phase out. A result without a success value counts as a
    // failure and gets a default cause.
    m.agents().agentAction("codex", "install");
    EXPECT_EQ(m.agents().installing(), QSet<QString>{"codex"});
    r.h.primaryEvent("host.agent_install_progress",
                     {{"agentType", "codex"}, {"phase", "download"}, {"message", "50%"}});
    EXPECT_EQ(m.agents().installing(), QSet<QString>{"codex"});
    EXPECT_EQ(r.h.lastLog(), "codex install: 50%");
    r.h.primaryEvent("host.agent_install_result", {{"agentType", "codex"}});
    EXPECT_TRUE(m.agents().installing().isEmpty());
    EXPECT_EQ(m.agents().error(), "codex install failed: unknown error");

    // The prompt event alone opens the sign-in card; no login action came before it here.
    r.h.primaryEvent("host.claude_login_prompt", {{"url", "https://x.example/a"}});
    ASSERT_TRUE(m.agents().loginPresentation());
    EXPECT_TRUE(m.agents().loginPresentation()->needsCodeInput);
    EXPECT_EQ(m.agents().loginPresentation()->status, "Waiting for authorization");
    // A code of nothing but spaces is not sent, and the field keeps what was typed. " abc \n" is
    // sent trimmed as "abc", and then the field is cleared so the same code can't be submitted
    // twice by accident.
    m.agents().setClaudeLoginCode("   ");
    m.agents().submitClaudeLoginCode();
    EXPECT_TRUE(r.h.primary->requestsOf("agents.loginInput").isEmpty());
    EXPECT_EQ(m.agents().claudeLoginCode(), "   ");
    m.agents().setClaudeLoginCode(" abc \n");
    m.agents().submitClaudeLoginCode();
    EXPECT_EQ(r.h.primary->requestsOf("agents.loginInput"),
              (QList<QJsonObject>{{{"id", "claude"}, {"text", "abc"}}}));
    EXPECT_EQ(m.agents().claudeLoginCode(), "");
    r.h.primaryEvent("host.claude_login_status", {{"status", "cancelled"}});
    EXPECT_EQ(m.agents().loginPresentation()->status, "Sign-in cancelled") << "said once, as the status";
    EXPECT_FALSE(m.agents().loginPresentation()->error) << "a cancel is no failure";
    EXPECT_FALSE(m.agents().loginPresentation()->needsCodeInput);
    // The Claude card had an address, and the codex card must not inherit it, or the user would
    // open the wrong provider's page.
    r.h.primaryEvent("host.codex_login_status", {{"status", "waiting"}});
    EXPECT_EQ(m.agents().loginPresentation()->provider, "codex") << "another provider replaces it";
    EXPECT_FALSE(m.agents().loginPresentation()->url);
    // The fixed words go to the status and the host's cause goes to the error, so the card can
    // show both.
    r.h.primaryEvent("host.codex_login_result", {{"success", false}, {"cause", "denied"}});
    EXPECT_EQ(m.agents().loginPresentation()->status, "Authorization failed");
    EXPECT_EQ(m.agents().loginPresentation()->error, "denied");
    // The request names the provider of the card on show, here codex, since cancelLogin takes no
    // argument.
    m.agents().cancelLogin();
    EXPECT_EQ(r.h.primary->requestsOf("agents.cancelLogin"), (QList<QJsonObject>{{{"id", "codex"}}}));

    // Signing out follows the same pattern as installing: the agent sits in a set until its result
    // comes. A result without a success value is again a failure, and it is reported even though
    // no sign-out is running at that point.
    m.agents().agentAction("copilot", "logout");
    EXPECT_EQ(m.agents().signingOut(), QSet<QString>{"copilot"});
    r.h.primaryEvent("host.agent_signout_result", {{"agentType", "copilot"}, {"success", true}});
    EXPECT_TRUE(m.agents().signingOut().isEmpty());
    EXPECT_EQ(r.h.lastLog(), "Provider CLI signed out");
    r.h.primaryEvent("host.agent_signout_result", {{"agentType", "copilot"}});
    EXPECT_EQ(m.agents().error(), "Provider sign out failed.");
}

// One sign-in at a time, a cancel that is no failure, and a finished sign-in card that
// follows the agent's state afterwards.
TEST(AppModelAgents, OneSignInAtATimeAndItsCardFollowsTheAgent) {
    ReadyModel r;
    AppModel& m = r.m();
    // Sends a status list with a single agent in it. Agents missing from the list are simply not
    // reported, which lets the steps below change one agent at a time.
    const auto row = [&](const QString& id, const QString& state) {
        r.h.primaryEvent("agents.raw", {{"agents", QJsonArray{QJsonObject{{"id", id}, {"state", state}}}}});
    };
    EXPECT_FALSE(m.agents().loginWaiting());
    // The login request alone is followed by the host's prompt, and after that the sign-in counts
    // as waiting. The two further logins, one for the same agent and one for another, must both be
    // dropped, so a single request for claude is recorded.
    m.agents().agentAction("claude", "login");
    r.h.primaryEvent("host.claude_login_prompt", {{"url", "https://x.example/a"}});
    EXPECT_TRUE(m.agents().loginWaiting());
    m.agents().agentAction("claude", "login");
    m.agents().agentAction("codex", "login");
    EXPECT_EQ(r.h.primary->requestsOf("agents.login"), (QList<QJsonObject>{{{"id", "claude"}}}))
        << "no second sign-in while one waits";
    row("claude", "signed_out");
    EXPECT_TRUE(m.agents().loginPresentation())
        << "a waiting sign-in stays while the agent is still signed out";

    // The host ends a cancelled sign-in with a failed result: it stays a plain cancel.
    m.agents().cancelLogin();
    // Order matters here: the status says cancelled first and the failed result follows. If the
    // result were handled like any other failure, its cause would turn the card into an error.
    r.h.primaryEvent("host.claude_login_status", {{"status", "cancelled"}});
    r.h.primaryEvent("host.claude_login_result", {{"success", false}, {"cause", "cancelled"}});
    EXPECT_EQ(m.agents().loginPresentation()->status, "Sign-in cancelled");
    EXPECT_FALSE(m.agents().loginPresentation()->error);
    EXPECT_FALSE(m.agents().loginWaiting());
    m.agents().agentAction("claude", "login");
    EXPECT_EQ(r.h.primary->requestsOf("agents.login").size(), 2) << "a cancelled sign-in can start again";

    // A host message for the cancel is said instead of the fixed words, still not as an error.
    r.h.primaryEvent("host.claude_login_status", {{"status", "cancelled"}, {"message", "Stopped"}});
    EXPECT_EQ(m.agents().loginPresentation()->status, "Stopped");
    EXPECT_FALSE(m.agents().loginPresentation()->error);

    // Signed in, then signed out: the card that said "Signed in" goes; another agent's row
    // and a row still being checked leave it.
    r.h.primaryEvent("host.claude_login_result", {{"success", true}});
    row("claude", "ready");
    row("codex", "signed_out");
    row("claude", "checking");
    ASSERT_TRUE(m.agents().loginPresentation());
    EXPECT_EQ(m.agents().loginPresentation()->status, "Signed in");
    row("claude", "signed_out");
    EXPECT_FALSE(m.agents().loginPresentation()) << "one state per agent after a sign-out";

    // A failed sign-in stays beside a signed-out agent, and goes once the agent is signed in.
    r.h.primaryEvent("host.codex_login_result", {{"success", false}, {"cause", "denied"}});
    row("codex", "signed_out");
    ASSERT_TRUE(m.agents().loginPresentation());
    EXPECT_EQ(m.agents().loginPresentation()->error, "denied");
    row("codex", "ready");
    EXPECT_FALSE(m.agents().loginPresentation());
}

TEST(AppModelAgents, CLIPaths) {
    ReadyModel r;
    AppModel& m = r.m();
    // The tilde is not expanded, so this path counts as relative and the whole save is refused.
    m.agents().setClaudeCLIPath("~/bin/claude");
    m.agents().saveCLISettings();
    EXPECT_EQ(m.agents().error(), "Configured CLI paths must be absolute.");
    EXPECT_EQ(r.h.primary->stops, 0) << "nothing saved, nothing restarted";
    // An empty path means no configured path: codex is left out of the saved map and not stored as
    // an empty string. This save clears the earlier error and stops the primary runtime once, as
    // part of restarting it with the new paths.
    m.agents().setClaudeCLIPath("/opt/claude");
    m.agents().setCodexCLIPath("");
    m.agents().saveCLISettings();
    EXPECT_FALSE(m.agents().error());
    EXPECT_EQ(m.host().settings().cliPaths, (QMap<QString, QString>{{"claude", "/opt/claude"}}));
    EXPECT_EQ(r.h.primary->stops, 1);
    // A second store reads the same settings file, which shows that the paths were written to disk
    // and not just changed in the model's memory.
    EXPECT_EQ(NativeSettingsStore(r.h.settingsPath(), r.h.secrets).load().cliPaths,
              m.host().settings().cliPaths);
}

// --- Questions ------------------------------------------------------------------------------

TEST(AppModelPrompts, ReadingQuestions) {
    AppHarness h;
    AppModel& m = h.make();
    // Without a promptId an answer could not be matched to its question, so the event is ignored.
    h.primaryEvent("host.prompt", {{"message", "no id"}});
    EXPECT_TRUE(m.prompts().pendingApprovals().isEmpty());
    // "confirm" is read as a message question. The title stands in for the missing message, the
    // number 3 is dropped from the items because it is not a string, and a missing modal flag
    // means not modal.
    h.primaryEvent("host.prompt",
                   {{"promptId", "a"}, {"kind", "confirm"}, {"title", "T"}, {"items", QJsonArray{"Yes", 3}}});
    // An input question overrides what the host sent: its buttons are OK and Cancel instead of
    // "x", and it is modal despite the false. The value fills the text field in advance.
    h.primaryEvent("host.prompt", {{"promptId", "b"},
                                   {"kind", "input"},
                                   {"items", QJsonArray{"x"}},
                                   {"modal", false},
                                   {"value", "start"},
                                   {"password", true},
                                   {"placeHolder", "Token"}});
    h.primaryEvent("host.prompt", {{"promptId", "c"}, {"kind", "pick"}});
    ASSERT_EQ(m.prompts().pendingApprovals().size(), 3);
    const PendingApproval& a = m.prompts().pendingApprovals()[0];
    EXPECT_EQ(a.kind, PendingApproval::Kind::message);
    EXPECT_EQ(a.question, "T");
    EXPECT_EQ(a.items, QStringList{"Yes"});
    EXPECT_FALSE(a.modal);
    const PendingApproval& b = m.prompts().pendingApprovals()[1];
    EXPECT_EQ(b.items, (QStringList{"OK", "Cancel"}));
    EXPECT_TRUE(b.modal);
    EXPECT_TRUE(b.password);
    EXPECT_EQ(b.question, "Token") << "the placeholder is the last resort for the question";
    EXPECT_EQ(m.prompts().input("b"), "start");
    EXPECT_EQ(m.prompts().pendingApprovals()[2].question, "Tevra needs an answer");
    EXPECT_EQ(m.selection(), NavigationPage::permissions) << "a modal question opens the page";
}

TEST(AppModelPrompts, EachInputQuestionSendsItsOwnText) {
    AppHarness h;
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    // The settings are on disk before the model is made and started. The extra folder then gets
    // its own runtime, fleetRuntimes[0], next to the primary.
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    h.primaryEvent("host.prompt", {{"promptId", "name"}, {"kind", "input"}, {"prompt", "Your name?"}});
    h.fleetRuntimes[0]->raise(
        "host.prompt",
        {{"promptId", "secret"}, {"kind", "input"}, {"prompt", "Password?"}, {"password", true}});
    // The fleet's question has to be delivered before the list is read, otherwise just the
    // primary's question would be there.
    h.settle();
    ASSERT_EQ(m.prompts().pendingApprovals().size(), 2);
    m.prompts().setInput("secret", "hunter2");
    m.prompts().setInput("name", "Ada");
    // Text is kept per promptId, and an id with no open question is refused, so no stray entry can
    // build up.
    m.prompts().setInput("nobody", "ignored");
    EXPECT_FALSE(m.prompts().inputs().contains("nobody"));

    // Choice 0 is OK, which for an input question sends the typed text and not the index.
    // Resolving removes the question from the list, so "secret" moves to position 0 and the next
    // call can use the same index.
    m.prompts().resolveApproval(m.prompts().pendingApprovals()[0], 0);
    ASSERT_EQ(h.primary->answers.size(), 1);
    EXPECT_EQ(h.primary->answers[0].second, QJsonValue("Ada"));
    EXPECT_EQ(m.prompts().input("secret"), "hunter2") << "the other question keeps its own text";
    m.prompts().resolveApproval(m.prompts().pendingApprovals()[0], 0);
    ASSERT_EQ(h.fleetRuntimes[0]->answers.size(), 1);
    EXPECT_EQ(h.fleetRuntimes[0]->answers[0],
              qMakePair(QString("secret"), std::optional<QJsonValue>("hunter2")));
    EXPECT_TRUE(m.prompts().inputs().isEmpty()) << "no typed text stays behind";
}

TEST(AppModelPrompts, AnswersGoOnceToTheHostThatAsked) {
    AppHarness h;
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    h.primaryEvent("host.prompt", {{"promptId", "p"}, {"items", QJsonArray{"A", "B"}}});
    // A copy, because resolving takes the question off the list. Resolving the same copy again
    // stands for a double click: the answer 1 has gone out and the later 0 is dropped. This is a
    // plain message question, so the answer is the button's index.
    const PendingApproval p = m.prompts().pendingApprovals()[0];
    m.prompts().resolveApproval(p, 1);
    m.prompts().resolveApproval(p, 0);
    ASSERT_EQ(h.primary->answers.size(), 1);
    EXPECT_EQ(h.primary->answers[0].second, QJsonValue(1));
    h.primaryEvent("host.prompt", {{"promptId", "i"}, {"kind", "input"}, {"value", "v"}});
    // Index 1 is Cancel for an input question. The prefilled "v" must not be sent as if the user
    // had confirmed it.
    m.prompts().resolveApproval(m.prompts().pendingApprovals()[0], 1);
    EXPECT_EQ(h.primary->answers[1].second, std::nullopt) << "Cancel answers null";
    h.primaryEvent("host.prompt", {{"promptId", "d"}});
    m.prompts().resolveApproval(m.prompts().pendingApprovals()[0], std::nullopt);
    EXPECT_EQ(h.primary->answers[2].second, std::nullopt) << "dismissed";

    // A question of a folder that is no longer served is dropped without an answer.
    h.fleetRuntimes[0]->raise("host.prompt", {{"promptId", "gone"}});
    h.settle();
    // Copied so that it can still be resolved after the shutdown has emptied the list, as a click
    // on an outdated card would do.
    const PendingApproval gone = m.prompts().pendingApprovals()[0];
    m.shutdown(); // empties the fleet and every question
    h.fleetRuntimes[0]->raise("host.prompt", {{"promptId", "late"}});
    m.prompts().resolveApproval(gone, 0);
    EXPECT_TRUE(h.fleetRuntimes[0]->answers.isEmpty());
}

// --- Terminals, relay, devices --------------------------------------------------------------

TEST(AppModelTerminals, CreateAndType) {
    // With no project folder there is no directory to start a terminal in. The model sends nothing
    // and opens the connections page, where the user can go on.
    ReadyModel withoutFolder(false);
    withoutFolder.m().terminals().createTerminal();
    EXPECT_TRUE(withoutFolder.h.primary->requests.isEmpty());
    EXPECT_EQ(withoutFolder.m().selection(), NavigationPage::connections);

    ReadyModel r;
    // The text is kept when there is no terminal to receive it. The submit after t1 is presented
    // sends this same "ls" without it being typed again.
    r.m().terminals().setInput("ls");
    r.m().terminals().submitInput();
    EXPECT_TRUE(r.h.primary->requests.isEmpty()) << "no terminal shown";
    r.m().terminals().createTerminal();
    EXPECT_EQ(r.h.primary->requestsOf("terminal.create"),
              (QList<QJsonObject>{{{"cwd", r.m().host().settings().workspacePath}}}));
    r.h.primaryEvent("host.terminal_present", {{"sessionId", "t1"}});
    // The line is ended with a carriage return, as the Enter key would do, and sent as Base64 so
    // control characters survive inside JSON. "ls\r" becomes "bHMN".
    r.m().terminals().submitInput();
    EXPECT_EQ(
        r.h.primary->requestsOf("terminal.input"),
        (QList<QJsonObject>{{{"id", "t1"}, {"data", QString::fromLatin1(QByteArray("ls\r").toBase64())}}}));
    EXPECT_EQ(r.m().terminals().input(), "");
    r.m().terminals().submitInput();
    EXPECT_EQ(r.h.primary->requestsOf("terminal.input").size(), 1) << "an empty line sends nothing";
}

TEST(AppModelTerminals, CloseAsksBackWhileAProgramRuns) {
    ReadyModel r;
    AppModel& m = r.m();
    // Closing is not forced unless asked for. The host then answers closed: false with the
    // program's name, and the model turns that into a question for the user instead of an error.
    m.terminals().closeTerminal("t1");
    EXPECT_EQ(r.h.primary->requestsOf("terminal.close"),
              (QList<QJsonObject>{{{"id", "t1"}, {"force", false}}}));
    r.h.primaryEvent("runtime.response", {{"request", "terminal.close"},
                                          {"id", "t1"},
                                          {"result", QJsonObject{{"closed", false}, {"running", "vim"}}}});
    ASSERT_TRUE(m.terminals().closeCheck());
    EXPECT_EQ(*m.terminals().closeCheck(), (TerminalCloseCheck{"t1", "vim"}));
    m.terminals().keepTerminalOpen();
    EXPECT_FALSE(m.terminals().closeCheck());

    r.h.primary->clearRequests();
    // The forced close is what follows when the user confirms. Its reply leaves no question open.
    m.terminals().closeTerminal("t1", true);
    EXPECT_EQ(r.h.primary->requestsOf("terminal.close"),
              (QList<QJsonObject>{{{"id", "t1"}, {"force", true}}}));
    r.h.primaryEvent(
        "runtime.response",
        {{"request", "terminal.close"}, {"id", "t1"}, {"result", QJsonObject{{"closed", true}}}});
    EXPECT_FALSE(m.terminals().closeCheck());
    EXPECT_EQ(r.h.primary->requestsOf("terminal.list").size(), 1) << "the list is asked for again";

    // The error event carries no terminal id, so the message belongs to the terminals page as a
    // whole. The next close, even of another terminal, clears it before any reply arrives.
    r.h.primaryEvent("runtime.requestError",
                     {{"request", "terminal.close"}, {"message", "That terminal is closed."}});
    EXPECT_EQ(m.terminals().error(), "That terminal is closed.");
    m.terminals().closeTerminal("t2");
    EXPECT_FALSE(m.terminals().error()) << "each close clears the row first";
}

TEST(AppModelRelay, UrlChecks) {
    struct Case {
        QString url;
        bool accepted;
        bool enabled;
        QString refusal = {};
    };
    const QString scheme = "Relay URL must use ws:// or wss://";
    const QList<Case> cases = {
        {"WSS://relay.example.org/x", true, true},
        {"  ws://10.0.0.2:9000  ", true, true},
        {"https://relay.example.org", false, false, scheme},
        {"wss://", false, false, "The relay address has no valid host name after wss://."},
        {"   ", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        ReadyModel r;
        r.m().relay().setCustomRelay(c.url);
        r.m().relay().setRelayToken("tok");
        r.m().relay().setRelay();
        // A refused address shows the same message in both error values and must not stop the
        // runtime, so a typing mistake doesn't interrupt a working connection.
        if (!c.accepted) {
            EXPECT_EQ(r.m().relay().connectionError(), c.refusal);
            EXPECT_EQ(r.m().relay().relayError(), c.refusal);
            EXPECT_EQ(r.h.primary->stops, 0);
            continue;
        }
        EXPECT_FALSE(r.m().relay().connectionError());
        EXPECT_EQ(r.m().relay().customRelay(), c.url.trimmed());
        EXPECT_EQ(r.m().host().settings().relayEnabled, c.enabled);
        // Turning the relay off also drops the token from the settings and from the secret store,
        // although "tok" was set just before. value_or treats a removed secret and an empty one
        // alike.
        EXPECT_EQ(r.m().host().settings().relayToken, c.enabled ? "tok" : "");
        EXPECT_EQ(r.h.secrets->get("relay-token").value_or(""), c.enabled ? "tok" : "");
        EXPECT_EQ(r.h.primary->stops, 1);
    }
}

TEST(AppModelDevices, DisconnectSkipsThePrimaryFolder) {
    ReadyModel withoutFolder(false);
    // Revoking every device works without a project folder, since the request goes to the primary
    // runtime and needs no folder.
    withoutFolder.m().relay().disconnect("all");
    EXPECT_EQ(withoutFolder.h.primary->requestNames(), QStringList{"devices.revokeAll"});

    ReadyModel r;
    // A single device is revoked by request on the primary. Sending the primary the command as
    // well would revoke the same device twice, so the command list must stay empty.
    r.m().relay().disconnect("phone-1");
    EXPECT_EQ(r.h.primary->requestsOf("devices.revoke"), (QList<QJsonObject>{{{"deviceId", "phone-1"}}}));
    EXPECT_TRUE(r.h.primary->callsOf("tevra.desktop.revokeDevice").isEmpty())
        << "the request covers the primary";
}

TEST(AppModelPermissions, LaunchCheckOpensThePageOnlyForAMissingPermission) {
    for (bool missing : {false, true}) {
        AppHarness h;
        // The snapshot is changed before the model is made, so the launch check already sees the
        // missing permission.
        if (missing)
            h.permissionSnapshot.screenRecording = PermissionGrantState::missing;
        AppModel& m = h.make();
        bool done = false;
        // The lambda captures nothing and takes pointers as parameters. Parameters are copied into
        // the coroutine's frame, while captures would live in the lambda object, which can be gone
        // by the time the coroutine resumes.
        auto run = [](AppModel* model, bool* finished) -> QCoro::Task<> {
            auto task = model->checkPermissionsOnLaunch();
            co_await std::move(task);
            *finished = true;
        };
        run(&m, &done);
        // The check may finish later, so the page is compared after the flag is set. Both pointers
        // refer to locals of this loop pass, which therefore have to live until then.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(m.selection(), missing ? NavigationPage::permissions : NavigationPage::account);
        EXPECT_EQ(h.requestedPages.size(), missing ? 1 : 0);
    }
}

TEST(AppModelIdentifiers, DiagnosticIdentifier) {
    // One letter plus 63 more makes 64 characters, the longest identifier that passes; adding "c"
    // gives 65 and is refused.
    const QString long64 = "a" + QString(63, QLatin1Char('b'));
    EXPECT_EQ(AppModel::diagnosticIdentifier(QString("device_removed")), "device_removed");
    EXPECT_EQ(AppModel::diagnosticIdentifier(long64), long64);
    // Refused values become "unknown" as a whole and are not trimmed or repaired. "ok\n" is worth
    // its own case, because a pattern ending in $ can match before a final newline and let it
    // through.
    for (const QString& bad : {long64 + "c", QString("Upper"), QString("with-hyphen"), QString("9lives"),
                               QString(""), QString("ok\n")})
        EXPECT_EQ(AppModel::diagnosticIdentifier(bad), "unknown") << bad.toStdString();
    EXPECT_EQ(AppModel::diagnosticIdentifier(std::nullopt), "unknown");
}
