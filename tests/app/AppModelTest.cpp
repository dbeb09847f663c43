// The application model over fake runtimes: construction, the dispatch tables, the service
// lifecycle and the folders.

#include "AgentsModel.h"
#include "AppTestSupport.h"
#include "Diagnostics.h"
#include "FolderPath.h"
#include "FoldersModel.h"
#include "InvitationLedger.h"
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

// Each agent becomes one string of the form id=state/detail, in the model's own order, so
// comparing a single list checks the state, the detail and the order of the agents together. An
// agent with id codex, state ready and detail ready reads "codex=ready/ready".
QStringList agentStates(const AppModel& m) {
    QStringList out;
    for (const AgentStatus& a : m.agents().agents())
        out.append(a.id + QLatin1Char('=') + a.state + QLatin1Char('/') + a.detail);
    return out;
}

} // namespace

// --- Construction --------------------------------------------------------------------------

TEST(AppModelConstruction, FreshModelWithoutFolderHasNoPrimaryAndCheckingAgents) {
    AppHarness h;
    AppModel& m = h.make();
    EXPECT_FALSE(m.chats().primaryHostId());
    EXPECT_TRUE(m.host().runtimeState().isStopped());
    EXPECT_EQ(m.selection(), NavigationPage::account);
    EXPECT_EQ(m.relay().relayStatus(), "Not connected");
    // The size check has to abort the test, because the three lines after it index into the list
    // and would read past its end if an agent were lacking.
    ASSERT_EQ(m.agents().agents().size(), 3);
    EXPECT_EQ(m.agents().agents()[0].name, "Claude");
    EXPECT_EQ(m.agents().agents()[1].name, "Codex");
    EXPECT_EQ(m.agents().agents()[2].name, "GitHub Copilot");
    for (const AgentStatus& a : m.agents().agents()) {
        EXPECT_EQ(a.state, "checking");
        EXPECT_EQ(a.detail, "Checking installation and sign-in status");
    }
    EXPECT_EQ(h.primary->starts, 0) << "construction starts no host";
}

TEST(AppModelConstruction, FirstLaunchDefaultFolder) {
    struct Case {
        const char* name;
        bool damagedFile;
        bool failingSave;
        bool adopted;
    };
    // The default folder is adopted only when the settings could be read and the choice could be
    // saved. Either failure has to leave the model without a folder, so that a damaged file is not
    // taken for a first launch and an unsaved choice is not shown as made.
    const Case cases[] = {
        {"fresh", false, false, true},
        {"damaged settings file", true, false, false},
        {"failing save", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A harness of its own for each case keeps the files and the log of one case out of the
        // next. The file or the blocked folder must be in place before make(), since the outcome
        // is settled while the model is constructed.
        AppHarness h;
        const QString home = h.folder("home");
        if (c.damagedFile) {
            QFile f(h.settingsPath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // This parses as JSON but holds a string where the setting is a boolean, so it tests a
            // wrong type rather than broken syntax.
            f.write(R"({"relayEnabled": "yes"})");
        }
        if (c.failingSave)
            h.blockStorageFolder();
        AppModel& m = h.make(home);
        const QString tevra = FolderPath::normalize(home + "/Tevra");
        if (c.adopted) {
            EXPECT_EQ(m.host().settings().workspacePath, tevra);
            EXPECT_EQ(m.folders().workspaceDraft(), tevra);
            EXPECT_EQ(m.chats().primaryHostId(), tevra);
            EXPECT_EQ(h.lastLog(), "The first launch made ~/Tevra this computer's default folder");
            // A second store over the same file and secrets reads what reached the disk. The
            // checks above it see only the model's copy in memory, which would look right even if
            // nothing had been saved.
            EXPECT_TRUE(NativeSettingsStore(h.settingsPath(), h.secrets).load().defaultFolderSetUp);
        } else {
            // Having no folder shows in two ways: the settings and the draft hold an empty string,
            // while the chat hub's primary id is an optional without a value.
            EXPECT_EQ(m.host().settings().workspacePath, "");
            EXPECT_EQ(m.folders().workspaceDraft(), "");
            EXPECT_FALSE(m.chats().primaryHostId());
            EXPECT_FALSE(h.logged("The first launch made ~/Tevra this computer's default folder"));
        }
    }
}

TEST(AppModelConstruction, EditedCopiesAndFleetLogPrefix) {
    AppHarness h;
    NativeSettings s;
    // The main folder is saved as the harness returns it while the extra one is normalised first,
    // so the last checks show that the hub normalises the primary's path itself.
    s.workspacePath = h.folder("main");
    // There is no entry for codex, so its edited copy below must come out as an empty string and
    // not take over a neighbour's path.
    s.cliPaths = {{"claude", "/opt/claude"}, {"copilot", "/opt/copilot"}};
    s.extraFolders = {FolderPath::normalize(h.folder("Projects/site"))};
    h.writeSettings(s);
    AppModel& m = h.make();
    EXPECT_EQ(m.agents().claudeCLIPath(), "/opt/claude");
    EXPECT_EQ(m.agents().codexCLIPath(), "");
    EXPECT_EQ(m.agents().copilotCLIPath(), "/opt/copilot");
    ASSERT_EQ(h.fleetRuntimes.size(), 1);
    EXPECT_EQ(h.fleetRuntimes[0]->starts, 0) << "the fleet is synced without starting";
    // A line from an extra folder's host is delivered through the fleet, and settle() lets that
    // happen before the log is read. The prefix is the last part of the path: Projects/site gives
    // "[site] ".
    h.fleetRuntimes[0]->log("hello");
    h.settle();
    EXPECT_EQ(h.lastLog(), "[site] hello");
    // The chat hub holds the primary under the normalised path and the extra folder.
    EXPECT_EQ(m.chats().primaryHostId(), FolderPath::normalize(s.workspacePath));
    EXPECT_TRUE(m.chats().connection(s.extraFolders[0]));
}

TEST(AppModelConstruction, StoreFailuresReachTheLog) {
    AppHarness h;
    // Both files must be damaged before make(), because the stores' complaints are expected in the
    // log as soon as the model exists. Counting the lines that name each file also catches a
    // failure that is reported twice.
    for (const char* name : {"invitations.json", "chat-controls.json"}) {
        QFile f(h.profile.storageURL + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    AppModel& m = h.make();
    EXPECT_EQ(m.diagnostics().lines().filter("invitations.json").size(), 1);
    EXPECT_EQ(m.diagnostics().lines().filter("chat-controls.json").size(), 1);
}

// --- Runtime event dispatch -----------------------------------------------------------------

TEST(AppModelDispatch, HostStateCountsOnlyWhileReady) {
    AppHarness h;
    NativeSettings s;
    s.workspacePath = h.folder("main");
    h.writeSettings(s);
    AppModel& m = h.make();
    // The address carries a port and a path so that the status text can be seen to drop them: only
    // relay.example.org is shown. The device has an id but no name, which gives the fallback
    // "Phone phone-1".
    const QJsonObject state{
        {"relay", QJsonObject{{"connected", true}, {"url", "wss://relay.example.org:8443/x"}}},
        {"devices", QJsonArray{QJsonObject{{"id", "phone-1"}}}}};
    // Unary plus turns each captureless lambda into a plain function pointer. Two lambdas have
    // different types, and the braced list needs one common type to be deduced.
    for (auto put : {+[](AppModel& m) { m.start(); }, +[](AppModel&) {}}) {
        put(m);
        h.primaryEvent("host.state", state);
        EXPECT_EQ(m.relay().relayStatus(), "Not connected");
        EXPECT_TRUE(m.relay().connections().isEmpty());
    }
    h.ready();
    h.primaryEvent("host.state", state);
    EXPECT_EQ(m.relay().relayStatus(), "Connected to relay.example.org");
    ASSERT_EQ(m.relay().connections().size(), 1);
    EXPECT_EQ(m.relay().connections()[0].name, "Phone phone-1");
    // Going to sleep clears the connected devices but leaves the last relay text standing, so the
    // two checks after the event expect different things: an empty list and an unchanged status.
    m.prepareForSleep();
    h.primaryEvent("host.state", QJsonObject{{"devices", QJsonArray{}}});
    EXPECT_TRUE(m.relay().connections().isEmpty()) << "sleep empties the devices";
    EXPECT_EQ(m.relay().relayStatus(), "Connected to relay.example.org")
        << "a state while sleeping is dropped";
}

TEST(AppModelDispatch, RuntimeErrorMarksCheckingAgents) {
    AppHarness h;
    AppModel& m = h.make();
    // Only codex gets a result here, so claude and copilot are still checking when the error
    // arrives. The error ends the wait for those two and leaves the known result of codex alone.
    // Without a message in the event, the text falls back to "Unknown runtime error".
    h.primaryEvent("agents.raw", {{"agents", QJsonArray{QJsonObject{{"id", "codex"}, {"state", "ready"}}}}});
    h.primaryEvent("runtime.error");
    EXPECT_EQ(m.host().runtimeState(), RuntimeState::failed("Unknown runtime error"));
    EXPECT_EQ(agentStates(m), (QStringList{"claude=error/Unknown runtime error", "codex=ready/ready",
                                           "copilot=error/Unknown runtime error"}));
}

TEST(AppModelDispatch, RequestFailures) {
    // Each case gives the event's parameters, the exact log line and a check of the section that
    // owns the request. The request name decides where the error goes, and a missing message gets
    // a fallback, which differs between the log and the section: "Unknown error" in one, "Agent
    // request failed." in the other.
    struct Case {
        QJsonObject params;
        QString log;
        std::function<void(const AppModel&)> check;
    };
    const QList<Case> cases = {
        {{},
         "Runtime request failed: Unknown error",
         [](const AppModel& m) {
             // Without a request name no section can be picked, so the failure goes to the log
             // alone and the three sections stay free of errors.
             EXPECT_FALSE(m.agents().error());
             EXPECT_FALSE(m.terminals().error());
             EXPECT_FALSE(m.relay().connectionError());
         }},
        {{{"request", "agents.install"}, {"message", "no network"}},
         "agents.install failed: no network",
         [](const AppModel& m) {
             EXPECT_TRUE(m.agents().installing().isEmpty());
             EXPECT_EQ(m.agents().error(), "no network");
         }},
        {{{"request", "devices.revokeAll"}},
         "devices.revokeAll failed: Unknown error",
         [](const AppModel& m) { EXPECT_EQ(m.relay().connectionError(), "Connection request failed."); }},
        {{{"request", "terminal.input"}, {"message", "That terminal is closed."}},
         "terminal.input failed: That terminal is closed.",
         [](const AppModel& m) { EXPECT_EQ(m.terminals().error(), "That terminal is closed."); }},
        {{{"request", "agents.status"}},
         "agents.status failed: Unknown error",
         [](const AppModel& m) {
             // A failed status check has to replace the agent's "Checking" detail as well as set
             // the error, or the agent would seem to be checking for ever.
             EXPECT_EQ(m.agents().agents()[0].detail, "Could not check status. Try again.");
             EXPECT_EQ(m.agents().error(), "Agent request failed.");
         }},
        {{{"request", "agents.logout"}},
         "agents.logout failed: Unknown error",
         [](const AppModel& m) { EXPECT_TRUE(m.agents().signingOut().isEmpty()); }},
        {{{"request", "pairing.regenerate"}, {"message", "nope"}},
         "pairing.regenerate failed: nope",
         [](const AppModel& m) { EXPECT_FALSE(m.relay().pairingError()) << "no regeneration was running"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        AppHarness h;
        AppModel& m = h.make();
        // The install and the logout are asked for before the failure arrives, since two cases
        // expect those lists to be empty afterwards. The probe has to come last: the first case
        // expects no agent error at all, so one left by the earlier actions would spoil it.
        m.agents().agentAction("claude", "install");
        m.agents().agentAction("codex", "logout");
        m.agents().agentAction("claude", "probe"); // clears agentError
        h.primaryEvent("runtime.requestError", c.params);
        EXPECT_EQ(h.lastLog(), c.log);
        c.check(m);
    }
}

TEST(AppModelDispatch, ReadyRequestsAndPolls) {
    AppHarness h;
    AppModel& m = h.make();
    h.ready();
    EXPECT_TRUE(m.host().runtimeState().isReady());
    EXPECT_EQ(h.primary->requestNames(), QStringList{"agents.status"}) << "no terminal list without a folder";
    EXPECT_EQ(m.relay().relayStatus(), "Choose a project folder to connect phones");
    // The scheduler's time moves only when the test advances it. The count of state requests runs
    // 1 at 4 seconds, still 1 at 12 while asleep, 2 on waking, 3 at 16, and still 3 at 36 after
    // the failure.
    h.scheduler->advance(4.0);
    EXPECT_EQ(h.primary->requestNames().count("state"), 1);
    m.prepareForSleep();
    h.scheduler->advance(8.0);
    EXPECT_EQ(h.primary->requestNames().count("state"), 1) << "a tick while sleeping sends nothing";
    m.resumeAfterSleep();
    EXPECT_EQ(h.primary->requestNames().count("state"), 2) << "waking asks for the state";
    h.scheduler->advance(4.0);
    EXPECT_EQ(h.primary->requestNames().count("state"), 3) << "the poll kept running";
    h.primaryEvent("runtime.error", {{"message", "gone"}});
    h.scheduler->advance(20.0);
    EXPECT_EQ(h.primary->requestNames().count("state"), 3) << "a failure stops the poll";
}

TEST(AppModelDispatch, MessagesBecomeNoticesAtMostFive) {
    AppHarness h;
    AppModel& m = h.make();
    // A message without a severity is only logged. The next one has a severity but no text, and it
    // too makes no notice, though its "Error: " prefix still reaches the log.
    h.primaryEvent("host.message", {{"message", "just saying"}});
    EXPECT_EQ(h.lastLog(), "just saying");
    EXPECT_TRUE(m.prompts().notices().isEmpty());
    h.primaryEvent("host.message", {{"severity", "error"}});
    EXPECT_EQ(h.lastLog(), "Error: ");
    EXPECT_TRUE(m.prompts().notices().isEmpty());
    // Six warnings against a limit of five: the oldest, w1, is pushed out, leaving w2 to w6 in
    // order of arrival. The log is not bound by this limit and still ends with the newest.
    for (int i = 1; i <= 6; ++i)
        h.primaryEvent("host.message", {{"severity", "warning"}, {"message", QString("w%1").arg(i)}});
    ASSERT_EQ(m.prompts().notices().size(), 5);
    EXPECT_EQ(m.prompts().notices().first().message, "w2");
    EXPECT_EQ(m.prompts().notices().last().message, "w6");
    EXPECT_EQ(h.lastLog(), "Warning: w6");
}

TEST(AppModelDispatch, SignInOutputKeepsItsFirstWord) {
    AppHarness h;
    AppModel& m = h.make();
    h.primaryEvent("host.claude_login_output", {{"chunk", "Visit https://login.example/device to sign in"}});
    EXPECT_EQ(h.lastLog(), "Sign-in output: Visit https://login.example/device to sign in");
    // An empty chunk must add no line, not even a bare prefix, so the number of lines is compared
    // before and after it.
    const int lines = m.diagnostics().lines().size();
    h.primaryEvent("host.codex_login_output", {{"chunk", ""}});
    EXPECT_EQ(m.diagnostics().lines().size(), lines);
}

TEST(AppModelDispatch, SmallEventsTable) {
    AppHarness h;
    NativeSettings s;
    s.workspacePath = h.folder("main");
    h.writeSettings(s);
    AppModel& m = h.make();
    h.primaryEvent("host.status_text", {{"text", "Relay up"}});
    EXPECT_EQ(m.host().coreStatus(), "Relay up");
    // A number in place of the text counts as an empty string. It overwrites "Relay up", so a
    // malformed event clears the status and does not leave the old one in view.
    h.primaryEvent("host.status_text", {{"text", 3}});
    EXPECT_EQ(m.host().coreStatus(), "");
    // An event name the dispatch table does not know is logged by its full name and otherwise does
    // nothing.
    h.primaryEvent("host.no_such_thing");
    EXPECT_EQ(h.lastLog(), "Event: host.no_such_thing");

    // The pairing sheet opens only without an account service.
    h.primaryEvent("host.show_pairing");
    EXPECT_FALSE(m.chats().linkSheetRequest());
    // The same event is sent before and after this snapshot, so the account status alone makes the
    // difference. The request then holds the primary's host id, which is the normalised folder
    // path and not the path as saved.
    AccountSnapshot unsupported;
    unsupported.status = AccountStatus::unsupported;
    m.account().apply(unsupported);
    h.primaryEvent("host.show_pairing");
    EXPECT_EQ(m.chats().linkSheetRequest(), FolderPath::normalize(s.workspacePath));

    // The selection is moved away first, so that its arrival at the connections page can only come
    // from the event. The page is both selected in the model and asked for from outside it.
    m.setSelection(NavigationPage::agents);
    h.primaryEvent("host.open_settings");
    EXPECT_EQ(m.selection(), NavigationPage::connections);
    EXPECT_EQ(h.requestedPages.last(), NavigationPage::connections);
}

TEST(AppModelDispatch, TerminalListAndOutput) {
    AppHarness h;
    AppModel& m = h.make();
    // Presenting a terminal does three things at once: it opens the view with the replay as its
    // first output, switches to the terminals page and puts the terminal on the list.
    h.primaryEvent("host.terminal_present", {{"sessionId", "t1"}, {"name", "One"}, {"replay", "$ "}});
    ASSERT_TRUE(m.terminals().presentation());
    EXPECT_EQ(m.selection(), NavigationPage::terminals);
    EXPECT_EQ(m.terminals().terminals().size(), 1);
    // Output is appended only when its session is the one shown. The replay "$ " followed by
    // "ls\r\n" makes the expected text, and the data for t2 leaves no trace in it.
    h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t1"}, {"data", "ls\r\n"}});
    h.primaryEvent("host.terminal_raw_data", {{"sessionId", "t2"}, {"data", "elsewhere"}});
    EXPECT_EQ(m.terminals().presentation()->output, "$ ls\r\n");
    // A list event replaces the whole list. The entry without a session id is skipped, and t2,
    // which has no name, is called "Terminal". As t1 is not in the new list, its view must close
    // too.
    h.primaryEvent("host.terminals", {{"sessions", QJsonArray{QJsonObject{{"name", "no id"}},
                                                              QJsonObject{{"sessionId", "t2"}}}}});
    ASSERT_EQ(m.terminals().terminals().size(), 1);
    EXPECT_EQ(m.terminals().terminals()[0], (NativeTerminalStatus{"t2", "Terminal", ""}));
    EXPECT_FALSE(m.terminals().presentation()) << "the shown terminal left the list";
    h.primaryEvent("host.terminal_closed", {{"sessionId", "t2"}});
    EXPECT_TRUE(m.terminals().terminals().isEmpty());
}

TEST(AppModelDispatch, TerminalOutputStaysBoundedAndStartsAtALine) {
    AppHarness h;
    AppModel& m = h.make();
    h.primaryEvent("host.terminal_present", {{"sessionId", "t1"}});
    // Each line is 99 characters and a newline, 100 in all, and every line is the same. A cut in
    // the middle of a line would leave fewer than 99 characters before the first newline, which
    // the startsWith() check catches.
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    const QString chunk = line.repeated(1000); // 100,000 characters
    // The sixty chunks are raised without settling in between, so they arrive as one burst and the
    // bound has to hold for piled-up output as well as for a slow trickle.
    for (int i = 0; i < 60; ++i)               // 6 million characters in all
        h.primary->raise("host.terminal_raw_data", {{"sessionId", "t1"}, {"data", chunk}});
    h.settle(100);
    const QString& out = m.terminals().presentation()->output;
    EXPECT_LE(out.size(), TerminalsModel::kOutputLimit);
    // The lower bound matters as much as the upper one: an output trimmed to almost nothing would
    // pass every other check here.
    EXPECT_GT(out.size(), TerminalsModel::kOutputLimit / 2);
    EXPECT_TRUE(out.startsWith(line)) << "the kept output begins at a line";
    EXPECT_TRUE(out.endsWith(line));
    // A replay longer than the limit is cut the same way.
    h.primaryEvent("host.terminal_present", {{"sessionId", "t1"}, {"replay", line.repeated(30000)}});
    EXPECT_LE(m.terminals().presentation()->output.size(), TerminalsModel::kOutputLimit);
    EXPECT_TRUE(m.terminals().presentation()->output.startsWith(line));
}

// --- Service lifecycle ----------------------------------------------------------------------

TEST(AppModelLifecycle, StartOnlyFromStoppedOrFailed) {
    AppHarness h;
    AppModel& m = h.make();
    m.start();
    EXPECT_TRUE(m.host().runtimeState().isStarting());
    EXPECT_EQ(h.primary->starts, 1);
    // The counts are taken after the first start. The three calls that follow come while starting,
    // while ready and while asleep, and none of them may start the host again or write a line to
    // the log.
    const int lines = m.diagnostics().lines().size();
    m.start();
    h.ready();
    m.start();
    m.prepareForSleep();
    m.start();
    EXPECT_EQ(h.primary->starts, 1);
    EXPECT_EQ(m.diagnostics().lines().size(), lines);
}

TEST(AppModelLifecycle, FailedRuntimeStartStillStartsTheFleet) {
    AppHarness h;
    NativeSettings s;
    s.extraFolders = {FolderPath::normalize(h.folder("extra"))};
    h.writeSettings(s);
    // The fake primary refuses to start with this error. One failing host must not hold back the
    // others, so the extra folder's host is still started and the fleet still polls.
    h.primary->startError = AppError{"SupervisorError", 0, {}, "The runtime is missing host/main.js."};
    AppModel& m = h.make();
    m.start();
    EXPECT_EQ(m.host().runtimeState(), RuntimeState::failed("The runtime is missing host/main.js."));
    EXPECT_EQ(h.lastLog(), "Runtime failed: The runtime is missing host/main.js.");
    ASSERT_EQ(h.fleetRuntimes.size(), 1);
    EXPECT_EQ(h.fleetRuntimes[0]->starts, 1);
    EXPECT_TRUE(m.fleet().isPolling());
    // The error is still set, so this attempt fails as well. The counter rises to 2 because it
    // counts attempts and not successes.
    m.start(); // from failed it tries again
    EXPECT_EQ(h.primary->starts, 2);
}

TEST(AppModelLifecycle, UnreadableRelayTokenStartsNothing) {
    AppHarness h;
    NativeSettings s;
    s.relayEnabled = true;
    s.relayURL = "wss://relay.example.org";
    s.extraFolders = {FolderPath::normalize(h.folder("extra"))};
    h.writeSettings(s);
    // The secrets are locked before make(), because the token is read during construction and the
    // read error has to be there before start() is called. Unlike a failed runtime, an unreadable
    // token also holds back the extra folders' hosts.
    h.secrets->locked = true;
    AppModel& m = h.make();
    ASSERT_TRUE(m.host().store().relayTokenReadError());
    const QString error = *m.host().store().relayTokenReadError();
    m.start();
    EXPECT_EQ(m.host().runtimeState(), RuntimeState::failed(error));
    EXPECT_EQ(m.relay().connectionError(), error);
    EXPECT_EQ(h.requestedPages.last(), NavigationPage::connections);
    EXPECT_EQ(h.primary->starts, 0);
    EXPECT_EQ(h.fleetRuntimes[0]->starts, 0);
    EXPECT_EQ(h.lastLog(), error);

    // Unlocked: the second read finds the token, which is applied before the start.
    h.secrets->locked = false;
    h.secrets->set("relay-token", "tok-123456");
    m.start();
    EXPECT_TRUE(m.host().runtimeState().isStarting());
    EXPECT_EQ(m.relay().relayToken(), "tok-123456");
    // last() needs a list that is not empty, so this check has to abort the test. The applied
    // settings show that the token reached the host, not only the relay section.
    ASSERT_FALSE(h.primary->applied.isEmpty());
    EXPECT_EQ(h.primary->applied.last().relayToken, "tok-123456");
    EXPECT_EQ(h.primary->starts, 1);
}

TEST(AppModelLifecycle, StopKeepsFleetQuestionsShutdownDropsAll) {
    AppHarness h;
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    h.ready();
    h.primaryEvent("host.prompt", {{"promptId", "p1"}, {"message", "Primary?"}});
    // One question comes from each host. The one from the fleet is tagged with its folder's path
    // as host id and the folder's name as source, and by that origin stop() can drop p1 and keep
    // f1.
    h.fleetRuntimes[0]->raise("host.prompt", {{"promptId", "f1"}, {"message", "Extra?"}});
    h.settle();
    ASSERT_EQ(m.prompts().pendingApprovals().size(), 2);
    EXPECT_EQ(m.prompts().pendingApprovals()[1].hostId, extra);
    EXPECT_EQ(m.prompts().pendingApprovals()[1].source, "extra");
    // Stopping ends only the primary host, so only its questions lose the process that could take
    // an answer. The fleet keeps running until shutdown(), which is why its host counts a single
    // stop further down.
    m.stop();
    ASSERT_EQ(m.prompts().pendingApprovals().size(), 1);
    EXPECT_EQ(m.prompts().pendingApprovals()[0].promptId, "f1");
    EXPECT_EQ(m.relay().relayStatus(), "Not connected");
    m.shutdown();
    EXPECT_TRUE(m.prompts().pendingApprovals().isEmpty());
    EXPECT_EQ(h.fleetRuntimes[0]->stops, 1);
    m.shutdown(); // a second run is harmless
    EXPECT_TRUE(m.host().runtimeState().isStopped());
}

TEST(AppModelLifecycle, SleepWakeAndRefresh) {
    AppHarness h;
    AppModel& m = h.make();
    m.prepareForSleep();
    EXPECT_TRUE(h.primary->notifications.isEmpty()) << "not ready: nothing at all";
    // Waking treats a failed host and a stopped one differently. Both are tried in turn: the
    // failed one only gets the wake notification, and after stop() the same call starts the host.
    h.primaryEvent("runtime.error", {{"message", "down"}});
    m.resumeAfterSleep();
    EXPECT_EQ(h.primary->notifications, QStringList{"lifecycle.wake"});
    EXPECT_EQ(h.primary->starts, 0) << "a failed host is not started by waking";
    m.stop();
    m.resumeAfterSleep();
    EXPECT_EQ(h.primary->starts, 1) << "a stopped one is";
    // The earlier requests are cleared so that the list shows what refresh() sends and in which
    // order. The status request carries fresh, which sets it apart as a forced check.
    h.primary->clearRequests();
    m.refresh();
    EXPECT_EQ(h.primary->requestNames(), (QStringList{"health", "agents.status", "state"}));
    EXPECT_EQ(h.primary->requestsOf("agents.status")[0], (QJsonObject{{"fresh", true}}));
}

// --- Folders and connections ----------------------------------------------------------------

TEST(AppModelFolders, PromotingAnExtraFolderWhoseSaveFailsKeepsIt) {
    AppHarness h;
    const QString main = h.folder("main");
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.workspacePath = main;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    // Saving is broken only now, after the settings were loaded and the hosts started, so the
    // promotion is the first thing to fail. The new settings must be saved before the extra
    // folder's host is given up; otherwise a failed save would leave the folder with no host.
    h.breakSettingsSaves();
    m.folders().setWorkspaceDraft(extra);
    m.folders().addWorkspace();
    EXPECT_EQ(m.host().settings().workspacePath, main);
    EXPECT_EQ(m.host().settings().extraFolders, QStringList{extra});
    ASSERT_TRUE(m.fleet().runtime(extra)) << "the extra folder's host stays";
    EXPECT_EQ(h.fleetRuntimes[0]->stops, 0);
    EXPECT_TRUE(m.chats().connection(extra)) << "and so does its connection";
    EXPECT_TRUE(m.relay().connectionError());
    EXPECT_EQ(h.requestedPages.last(), NavigationPage::connections);
}

TEST(AppModelFolders, PromotingAnExtraFolder) {
    AppHarness h;
    const QString main = h.folder("main");
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.workspacePath = main;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    // The draft has a trailing slash that the saved extra folder lacks. The path is stored as
    // typed, but it is compared and used as a host id in normalised form, so the extra folder is
    // still recognised and leaves the list.
    m.folders().setWorkspaceDraft(extra + "/");
    m.folders().addWorkspace();
    EXPECT_EQ(m.host().settings().workspacePath, extra + "/");
    EXPECT_TRUE(m.host().settings().extraFolders.isEmpty());
    EXPECT_FALSE(m.fleet().runtime(extra));
    EXPECT_EQ(h.fleetRuntimes[0]->stops, 1) << "stopped at once";
    EXPECT_EQ(m.chats().primaryHostId(), extra);
    EXPECT_EQ(h.primary->stops, 1);
    // One start comes from m.start() and one from the restart, which together with the single stop
    // shows that the primary was moved to the folder exactly once.
    EXPECT_EQ(h.primary->starts, 2) << "the primary host restarted on it";
}

TEST(AppModelFolders, AddConnectionChecks) {
    AppHarness h;
    AppModel& m = h.make();
    // Without a main folder the first one becomes it.
    const QString main = h.folder("main");
    EXPECT_TRUE(m.folders().addConnection(main));
    EXPECT_EQ(FolderPath::normalize(m.host().settings().workspacePath), FolderPath::normalize(main));
    EXPECT_TRUE(m.host().settings().extraFolders.isEmpty());

    EXPECT_FALSE(m.folders().addConnection(h.dir.path() + "/missing"));
    EXPECT_EQ(m.folders().folderError(), "Choose an existing folder.");
    // The link leads to the main folder under another name. It must be refused as a duplicate, so
    // the comparison has to resolve links, while the message names the folder as the user chose
    // it.
    ASSERT_TRUE(QFile::link(main, h.dir.path() + "/link"));
    EXPECT_FALSE(m.folders().addConnection(h.dir.path() + "/link"));
    EXPECT_EQ(m.folders().folderError(), "link is this computer's default folder: it is connected already.");

    m.stop(); // stopped: the new folder's slot is made without starting
    const QString extra = h.folder("extra");
    // The trailing slash is dropped before the path is compared, so the same folder without it is
    // refused below. A successful call also clears the error left by the refused link.
    EXPECT_TRUE(m.folders().addConnection(extra + "/"));
    EXPECT_FALSE(m.folders().folderError());
    EXPECT_EQ(h.lastLog(), "Connected extra");
    ASSERT_EQ(h.fleetRuntimes.size(), 1);
    EXPECT_EQ(h.fleetRuntimes[0]->starts, 0);
    EXPECT_FALSE(m.folders().addConnection(extra));
    EXPECT_EQ(m.folders().folderError(), "extra is connected already.");

    // With saving broken the third folder must not stay in the list in memory either: the size
    // remains 1, so the settings shown match those on disk.
    h.breakSettingsSaves();
    EXPECT_FALSE(m.folders().addConnection(h.folder("third")));
    EXPECT_TRUE(m.folders().folderError());
    EXPECT_EQ(m.host().settings().extraFolders.size(), 1);
}

TEST(AppModelFolders, RemovingFolders) {
    AppHarness h;
    const QString main = h.folder("main");
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.workspacePath = main;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    // The extra folder gets an open question first, so that its removal can be seen to take the
    // question away with the host and the connection.
    h.fleetRuntimes[0]->raise("host.prompt", {{"promptId", "f1"}});
    h.settle();
    const int lines = m.diagnostics().lines().size();
    // Removing a folder that was never connected does nothing: no error is set and no line is
    // logged.
    m.folders().removeConnection(h.dir.path() + "/elsewhere");
    EXPECT_EQ(m.diagnostics().lines().size(), lines);
    EXPECT_FALSE(m.folders().folderError());

    m.folders().removeConnection(extra);
    EXPECT_TRUE(m.host().settings().extraFolders.isEmpty());
    EXPECT_TRUE(m.prompts().pendingApprovals().isEmpty());
    EXPECT_FALSE(m.chats().connection(extra));
    EXPECT_EQ(h.lastLog(), "Removed the connection extra");

    // The main folder is found by its normalised path and is not part of the extra folders, so its
    // removal clears the settings, the draft and the hub's primary. The host is restarted, not
    // stopped, and goes on without a folder.
    m.folders().removeConnection(FolderPath::normalize(main));
    EXPECT_EQ(m.host().settings().workspacePath, "");
    EXPECT_EQ(m.folders().workspaceDraft(), "");
    EXPECT_FALSE(m.chats().primaryHostId());
    EXPECT_EQ(h.lastLog(), "Removed the connection main");
    EXPECT_EQ(h.primary->starts, 2) << "restarted without a workspace";
}

TEST(AppModelFolders, ThePanelsChooseFolders) {
    AppHarness h;
    AppModel& m = h.make();
    QList<FoldersModel::FolderPanel> shown;
    // The picker captures this by reference, so each assignment changes what the next panel
    // returns. It starts without a value, which stands for a cancelled panel and must leave the
    // settings alone.
    std::optional<QString> answer;
    m.folders().setFolderPicker([&](const FoldersModel::FolderPanel& panel) {
        shown.append(panel);
        return answer;
    });
    m.folders().chooseWorkspace(); // cancelled
    EXPECT_EQ(m.host().settings().workspacePath, "");
    answer = h.folder("main");
    m.folders().chooseWorkspace();
    EXPECT_EQ(m.host().settings().workspacePath, *answer);
    answer = h.folder("extra");
    m.folders().chooseNewConnection();
    EXPECT_EQ(m.host().settings().extraFolders, QStringList{FolderPath::normalize(*answer)});
    // The cancelled panel counts too, so index 0 is the first workspace panel and index 2 the one
    // for a new connection, each with its own wording.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].prompt, "");
    EXPECT_EQ(shown[2].prompt, "Connect");
    EXPECT_EQ(shown[2].message, "Choose a folder to work on from your phones.");
}

TEST(AppModelFolders, FleetMembersAndRestart) {
    AppHarness h;
    const QString main = h.folder("main");
    const QString extra = FolderPath::normalize(h.folder("extra"));
    NativeSettings s;
    s.workspacePath = main;
    s.extraFolders = {extra};
    h.writeSettings(s);
    AppModel& m = h.make();
    m.start();
    EXPECT_TRUE(m.chats().connection(extra)->hostState.isStarting());
    // The event is raised on the extra folder's own host and reaches the hub through the fleet.
    // The hub's state goes from starting to ready to failed without any call on the model.
    h.fleetRuntimes[0]->raise("runtime.ready");
    h.settle();
    EXPECT_TRUE(m.chats().connection(extra)->hostState.isReady()) << "the host's own event told the hub";
    ASSERT_EQ(m.folders().workspaces().size(), 2);
    EXPECT_TRUE(m.folders().workspaces()[1].active);
    h.fleetRuntimes[0]->raise("runtime.error", {{"message", "crashed"}});
    h.settle();
    EXPECT_EQ(m.chats().connection(extra)->hostState, RuntimeState::failed("crashed"));
    EXPECT_EQ(h.lastLog(), "[extra] crashed");

    // Here the path is matched as given, without normalising, so the trailing slash alone makes it
    // unknown and nothing is restarted.
    m.folders().restartConnection(main + "/"); // not the primary's id, and the fleet has no such slot
    EXPECT_EQ(h.primary->stops, 0);
    m.folders().restartConnection(FolderPath::normalize(main));
    EXPECT_EQ(h.primary->stops, 1);
    m.folders().restartConnection(extra);
    // The first start and the restart make two. Only this lower bound is checked, so a further
    // start by the fleet does not fail the test.
    EXPECT_GE(h.fleetRuntimes[0]->starts, 2);
}
