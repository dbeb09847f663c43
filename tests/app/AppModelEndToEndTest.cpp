// The application model driving the real supervisor and the stand-in host (Node) in a
// scratch storage folder: start, agents, questions, terminals, folders, relay, logout and the
// diagnostics export.

#include "AgentsModel.h"
#include "AppTestSupport.h"
#include "Diagnostics.h"
#include "FloodHost.h"
#include "FolderPath.h"
#include "FoldersModel.h"
#include "HostLogFile.h"
#include "LogoutFlow.h"
#include "PhonesModel.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "RuntimeSupervisor.h"
#include "StandInApp.h"
#include "TerminalsModel.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

#include <gtest/gtest.h>

#include <zip.h>

#include <iostream>

using namespace tevra;
using namespace tevra::test;

namespace {

class AppModelEndToEndTest : public ::testing::Test, public StandInApp {
protected:
    // The model over these settings, with the main folder unless they name one.
    void make(NativeSettings settings = {}, const QJsonObject& controls = {}) {
        // Fills only an empty path, so a test that names its own main folder keeps it.
        if (settings.workspacePath.isEmpty())
            settings.workspacePath = place.workspace();
        makeWith(settings, controls);
    }

    // Runs the read-back command on the host and takes the "command" field of each entry in the
    // reply. A failed call gives an empty list, so a caller's contains() check fails instead of
    // crashing.
    QStringList receivedCommands(const QString& readBack) {
        QStringList out;
        const CallResult r = command(readBack);
        if (r.value)
            for (const QJsonValue& v : r.value->toArray())
                out.append(v.toObject().value("command").toString());
        return out;
    }

    // Drops the first space-separated field of each line and compares all that remains, exactly. A
    // line "10:00:00 Provider CLI signed out" matches "Provider CLI signed out" but not "signed
    // out", so callers must pass the full message, including any folder prefix.
    bool logged(const QString& text) const {
        for (const QString& line : model->diagnostics().lines())
            if (line.section(' ', 1) == text)
                return true;
        return false;
    }
};

} // namespace

TEST_F(AppModelEndToEndTest, StartsReadyWithAgentsPhonesAndAFreshPairingCode) {
    // QFile does not create parent folders, so the host's data folder must exist before the state
    // file is opened.
    QDir().mkpath(place.profile.hostDataURL);
    {
        // A pairing offer the host shows from its first state on.
        QFile f(place.profile.hostDataURL + "/standin-state.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The offer runs out 600000 ms, that is ten minutes, from now, so it stays valid for the
        // whole test.
        const QJsonObject pairing{{"pairingCode", "111111"},
                                  {"sessionId", "s-1"},
                                  {"payload", "{\"v\":1}"},
                                  {"expiresAt", double(QDateTime::currentMSecsSinceEpoch() + 600000)}};
        // The file is closed, and with that flushed, at the end of this block, before the model is
        // made and the host started.
        f.write(QJsonDocument(QJsonObject{{"pairing", pairing}}).toJson(QJsonDocument::Compact));
    }
    make({},
         {{"phones",
           QJsonObject{{"relayUp", true},
                       {"devices",
                        QJsonArray{QJsonObject{{"id", "phone-1"}, {"model", "Pixel"}, {"online", true}}}}}}});
    ASSERT_TRUE(startReady()) << model->diagnostics().lines().join('\n').toStdString();
    // An agent is "checking" until its first status is in; asserting on the state earlier would
    // depend on timing.
    ASSERT_TRUE(waitUntil([&] { return model->agents().agents()[0].state != "checking"; }, 10000));
    EXPECT_EQ(model->agents().agents()[0].state, "not_installed");
    EXPECT_EQ(model->agents().agents()[0].detail, "Not installed");
    ASSERT_EQ(model->relay().connections().size(), 1);
    // The row is built from the device in the controls: its id and model are taken over, and
    // online becomes "connected".
    EXPECT_EQ(model->relay().connections()[0], (ConnectionStatus{"phone-1", "Pixel", "Relay", "connected"}));
    EXPECT_EQ(model->relay().relayStatus(), "Connected to the relay");
    // An ASSERT rather than an EXPECT, because the optional is dereferenced next.
    ASSERT_TRUE(model->relay().pairing());
    EXPECT_EQ(model->relay().pairing()->pairingCode, "111111");
    EXPECT_TRUE(model->terminals().terminals().isEmpty());
    ASSERT_EQ(model->folders().workspaces().size(), 1);
    EXPECT_TRUE(model->folders().workspaces()[0].active);
    EXPECT_TRUE(model->chats().isReady(FolderPath::normalize(place.workspace())));
    EXPECT_TRUE(logged("Starting Tevra (Tevra)"));

    // Regenerating is asynchronous. The flag must be up as soon as the call returns and fall when
    // the host has answered; only then is the new code compared with the seeded 111111.
    model->relay().regeneratePairing();
    EXPECT_TRUE(model->relay().isRegeneratingPairing());
    ASSERT_TRUE(waitUntil([&] { return !model->relay().isRegeneratingPairing(); }, 10000));
    EXPECT_FALSE(model->relay().pairingError());
    EXPECT_NE(model->relay().pairing()->pairingCode, "111111");

    // The row is not expected to vanish at once: the list empties once the revoke has gone through
    // the host.
    model->relay().disconnect("phone-1");
    ASSERT_TRUE(waitUntil([&] { return model->relay().connections().isEmpty(); }, 10000));
    EXPECT_TRUE(logged("Selected device was revoked"));
}

TEST_F(AppModelEndToEndTest, AgentsInstallSignInWithACodeAndSignOut) {
    // The controls set which code the sign-in accepts and make the copilot install fail with "no
    // disk", the text that must come back in the model's error below.
    make({}, {{"agents", QJsonObject{{"loginCode", "PASTE-42"},
                                     {"installFails", QJsonObject{{"copilot", "no disk"}}}}}});
    ASSERT_TRUE(startReady());
    model->agents().agentAction("claude", "install");
    // Read with no wait in between, so agentAction itself has to mark the agent as installing, not
    // the host's reply.
    EXPECT_TRUE(model->agents().installing().contains("claude"));
    ASSERT_TRUE(waitUntil([&] { return model->agents().agents()[0].installed; }, 10000));
    EXPECT_TRUE(model->agents().installing().isEmpty());
    EXPECT_EQ(model->agents().agents()[0].state, "signed_out");
    EXPECT_TRUE(logged("claude install: claude is installed"));

    // Runs after a successful install, so the error can only stem from this agent, and its text
    // must name the agent and carry the host's reason.
    model->agents().agentAction("copilot", "install");
    ASSERT_TRUE(waitUntil([&] { return model->agents().error().has_value(); }, 10000));
    EXPECT_EQ(model->agents().error(), "copilot install failed: no disk");

    model->agents().agentAction("claude", "login");
    // The presentation is an optional that stays empty until the sign-in has begun, so it is
    // tested before needsCodeInput is read.
    ASSERT_TRUE(waitUntil([&] {
        return model->agents().loginPresentation() && model->agents().loginPresentation()->needsCodeInput;
    }));
    EXPECT_EQ(model->agents().loginPresentation()->url, "https://login.example.invalid/claude");
    ASSERT_TRUE(
        waitUntil([&] { return logged("Sign-in output: Opening https://login.example.invalid/claude"); }));
    // The blanks around the code are deliberate: a code pasted with stray spaces must still sign
    // in against the plain PASTE-42 of the controls.
    model->agents().setClaudeLoginCode("  PASTE-42 ");
    model->agents().submitClaudeLoginCode();
    ASSERT_TRUE(waitUntil([&] { return model->agents().loginPresentation()->status == "Signed in"; }, 10000));
    // The pasted code is a secret of the log from now on, named or not.
    ASSERT_TRUE(command("standin.write", {"stderr", "the code you pasted PASTE-42 was fine\n"}).ok());
    // The whole line is compared, so only the code itself may be replaced and the words around it
    // must survive.
    ASSERT_TRUE(waitUntil([&] { return logged("the code you pasted [REDACTED] was fine"); }));
    ASSERT_TRUE(waitUntil([&] { return model->agents().agents()[0].authenticated; }, 10000));
    EXPECT_TRUE(model->agents().agents()[0].canSignOut);

    model->agents().agentAction("claude", "logout");
    EXPECT_TRUE(model->agents().signingOut().contains("claude"));
    // The log line and the refreshed agent state are awaited one by one, as they need not arrive
    // in the same turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return logged("Provider CLI signed out"); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !model->agents().agents()[0].authenticated; }, 10000));
    EXPECT_TRUE(model->agents().signingOut().isEmpty());
    // Asks the host which commands it got, which shows that each action above went through to it
    // and was not just played out in the model.
    const QStringList received = receivedCommands("standin.agents.received");
    for (const char* name : {"tevra.desktop.installAgent", "tevra.desktop.loginAgent",
                             "tevra.desktop.loginInput", "tevra.desktop.signOutAgent"})
        EXPECT_TRUE(received.contains(name)) << name;
}

// Asks one question of each kind, answers them out of order and checks that every answer finds its
// own question.
TEST_F(AppModelEndToEndTest, QuestionsAreAnsweredToTheHost) {
    make();
    ASSERT_TRUE(startReady());
    // The ask command returns while its question is still open, which lets all four wait for an
    // answer at the same time.
    ASSERT_TRUE(
        command("standin.prompts.ask", {"input", QJsonObject{{"prompt", "Name?"}, {"value", "A"}}}).ok());
    ASSERT_TRUE(
        command("standin.prompts.ask", {"input", QJsonObject{{"prompt", "Password?"}, {"password", true}}})
            .ok());
    ASSERT_TRUE(command("standin.prompts.ask",
                        {"pick", QJsonObject{{"items", QJsonArray{QJsonObject{{"label", "one"}},
                                                                  QJsonObject{{"label", "two"}}}}}})
                    .ok());
    ASSERT_TRUE(command("standin.prompts.ask", {"confirm", QJsonObject{{"message", "Sure?"}}}).ok());
    ASSERT_TRUE(waitUntil([&] { return model->prompts().pendingApprovals().size() == 4; }, 10000));
    // A copy, because resolving a question takes it out of the pending list and would shift the
    // indexes used below.
    const QList<PendingApproval> asked = model->prompts().pendingApprovals();
    EXPECT_EQ(asked[0].question, "Name?");
    EXPECT_TRUE(asked[1].password);
    EXPECT_EQ(asked[2].items, (QStringList{"one", "two"}));
    // A confirm question brings no items of its own; the model offers these two, so index 0 means
    // yes.
    EXPECT_EQ(asked[3].items, (QStringList{"Confirm", "Cancel"}));
    EXPECT_EQ(model->selection(), NavigationPage::permissions);

    // Both texts are set before either question is resolved, the second one first. Inputs are kept
    // per promptId, so a mix-up would send the password as the name.
    model->prompts().setInput(asked[1].promptId, "s3cret pass");
    model->prompts().setInput(asked[0].promptId, "Ada");
    model->prompts().resolveApproval(asked[1], 0);
    model->prompts().resolveApproval(asked[0], 0);
    // For a pick the answer is the index of the item, so 1 stands for "two" and reaches the host
    // as the number 1.
    model->prompts().resolveApproval(asked[2], 1);
    // No choice at all is a dismissal, which the host receives as null.
    model->prompts().resolveApproval(asked[3], std::nullopt);
    QJsonArray answers;
    ASSERT_TRUE(waitUntil(
        [&] {
            // A failed call turns into an empty array, so the poll simply tries again until four
            // answers are there.
            answers = command("standin.prompts.answers").value.value_or(QJsonValue()).toArray();
            return answers.size() == 4;
        },
        10000));
    // The answers are looked up by ticket because they arrive in the order of resolving. Tickets
    // count from 1 in the order of asking: 1 is the name, 2 the password, 3 the pick, 4 the
    // confirm.
    QMap<int, QJsonValue> byTicket;
    for (const QJsonValue& a : answers)
        byTicket.insert(a.toObject().value("ticket").toInt(), a.toObject().value("result"));
    EXPECT_EQ(byTicket.value(1), QJsonValue("Ada"));
    EXPECT_EQ(byTicket.value(2), QJsonValue("s3cret pass"));
    EXPECT_EQ(byTicket.value(3), QJsonValue(1));
    EXPECT_TRUE(byTicket.value(4).isNull());
    EXPECT_TRUE(model->prompts().pendingApprovals().isEmpty());
    // Searches for a part of the password, so a line holding only a piece of it fails as well.
    for (const QString& line : model->diagnostics().lines())
        EXPECT_FALSE(line.contains("s3cret")) << line.toStdString();
}

// Runs a real shell behind the host, so the output checked here has made the full round trip from
// the input field and back.
TEST_F(AppModelEndToEndTest, ATerminalIsOpenedTypedIntoAndClosed) {
    make({}, {{"terminals", QJsonObject{{"shell", true}}}});
    ASSERT_TRUE(startReady());
    model->terminals().createTerminal();
    ASSERT_TRUE(waitUntil([&] { return model->terminals().presentation().has_value(); }, 10000));
    EXPECT_EQ(model->selection(), NavigationPage::terminals);
    ASSERT_TRUE(waitUntil([&] { return model->terminals().terminals().size() == 1; }, 10000));
    EXPECT_EQ(model->terminals().terminals()[0].cwd, place.workspace());
    // The shell has to work out the sum. The typed text holds "hello-$((40+2))", so an echo of the
    // input alone can never satisfy the wait for "hello-42".
    model->terminals().setInput("echo hello-$((40+2)); pwd");
    model->terminals().submitInput();
    ASSERT_TRUE(
        waitUntil([&] { return model->terminals().presentation()->output.contains("hello-42"); }, 10000));
    EXPECT_TRUE(
        waitUntil([&] { return model->terminals().presentation()->output.contains(place.workspace()); }));
    model->terminals().setInput("exit");
    model->terminals().submitInput();
    // The shell ends by itself here. Both the open view and the list entry must go, and an exit
    // the user asked for must not be reported as an error.
    ASSERT_TRUE(waitUntil(
        [&] { return !model->terminals().presentation() && model->terminals().terminals().isEmpty(); },
        10000));
    EXPECT_FALSE(model->terminals().error());
}

// Adds a second folder with its own host beside the main one, then removes it and follows that
// host until it no longer answers.
TEST_F(AppModelEndToEndTest, AnExtraFolderIsAddedAndRemoved) {
    make();
    ASSERT_TRUE(startReady());
    // Normalized first, because the same string is used below as the key for the chats, the fleet
    // and the host's environment. The blank in the name checks that such paths survive the trip.
    const QString extra = FolderPath::normalize(place.root.path() + "/second folder");
    QDir().mkpath(extra);
    ASSERT_TRUE(model->folders().addConnection(extra));
    ASSERT_TRUE(waitUntil([&] { return model->chats().isReady(extra); }, 20000));
    ASSERT_TRUE(waitUntil([&] {
        return model->folders().workspaces().size() == 2 && model->folders().workspaces()[1].active;
    }));
    EXPECT_EQ(model->folders().workspaces()[1].name, "second folder");
    // Kept beyond the removal below: once the models have forgotten the folder, a call on this
    // runtime is the way to see whether its host still runs.
    const auto runtime = model->fleet().runtime(extra);
    ASSERT_TRUE(runtime);
    const CallResult env = callOn(*runtime, "standin.env");
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env.value->toObject().value("TEVRA_WORKSPACE").toString(), extra);
    // An extra folder's host gets its own workspace but not the account variable.
    EXPECT_FALSE(env.value->toObject().contains("TEVRA_DESKTOP_ACCOUNT"));

    model->folders().removeConnection(extra);
    // No wait here: the connection, the saved setting and the log line must all be settled when
    // removeConnection returns. Only stopping the host takes longer.
    EXPECT_FALSE(model->chats().connection(extra));
    EXPECT_TRUE(model->host().settings().extraFolders.isEmpty());
    EXPECT_TRUE(logged("Removed the connection second folder"));
    // Its host goes away in the background.
    ASSERT_TRUE(waitUntil([&] { return !callOn(*runtime, "standin.echo").ok(); }, 15000));
    EXPECT_EQ(model->folders().workspaces().size(), 1);
}

// Follows one relay setting to each place it must reach: the status text, the host, the secret
// store and the settings file.
TEST_F(AppModelEndToEndTest, TheRelaySettingsReachTheHost) {
    make();
    ASSERT_TRUE(startReady());
    // The surrounding blanks must be gone by the time the address reaches the host and the
    // settings file.
    model->relay().setCustomRelay(" wss://relay.example.org:8443/r ");
    model->relay().setRelayToken("tok-abcdef-123");
    model->relay().setRelay();
    EXPECT_FALSE(model->relay().connectionError());
    // Waits for a ready host again after the change, since the questions below are meant for a
    // host that has the new settings.
    ASSERT_TRUE(startReady());
    ASSERT_TRUE(waitUntil(
        [&] { return model->relay().relayStatus().startsWith("Connecting to relay.example.org"); }));
    const QJsonObject relay = command("standin.relay.settings").value.value_or(QJsonValue()).toObject();
    EXPECT_EQ(relay.value("url").toString(), "wss://relay.example.org:8443/r");
    // The host reports the SHA-256 of the token in hex, so the test can compare it without the
    // token appearing in a reply.
    EXPECT_EQ(
        relay.value("tokenSha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash("tok-abcdef-123", QCryptographicHash::Sha256).toHex()));
    // The token goes to the secret store and the address to the settings file. Loading through a
    // new store object proves the address was written to disk and is not just held in memory.
    EXPECT_EQ(secrets->get("relay-token"), "tok-abcdef-123");
    EXPECT_EQ(
        NativeSettingsStore(place.profile.storageURL + "/native-settings.json", secrets).load().relayURL,
        "wss://relay.example.org:8443/r");
}

TEST_F(AppModelEndToEndTest, InvitationsTravelThroughTheAccountOncePerPhone) {
    const QJsonObject account{{"status", "logged_in"},
                              {"profile", QJsonObject{{"accountId", "a-1"}, {"name", "Ada"}}},
                              {"phones", QJsonArray{QJsonObject{{"deviceId", "phone-9"}, {"online", true}}}}};
    make({}, {{"account", account}});
    ASSERT_TRUE(startReady());
    // The carrier checked next depends on the login, and the login state arrives from the host
    // some time after it is ready.
    ASSERT_TRUE(
        waitUntil([&] { return model->account().snapshot().status == AccountStatus::loggedIn; }, 10000));
    ASSERT_TRUE(bool(model->phones().linkCarrier())) << "a logged-in account carries invitations";

    // The invitation map as the folder host issued it: one invitation per phone id.
    const QJsonObject payload{
        {"workspaceName", "App"},
        {"expiresAt", 1'900'000'000'000.0},
        {"invites", QJsonObject{{"phone-9", "inv-1"}, {"phone-7", "inv-2"}, {"bad", 5}}}};
    // Held by a shared pointer because a failed ASSERT leaves the test at once; a late callback
    // then still writes to live memory and not to a dead local.
    auto result = std::make_shared<std::optional<LinkCarrierResult>>();
    model->phones().linkCarrier()(payload, [result](LinkCarrierResult r) { *result = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }, 15000));
    ASSERT_FALSE((*result)->error) << (*result)->error->description.toStdString();
    // Of the three entries, phone-9 and phone-7 hold text and count, while "bad" holds the number
    // 5 and is skipped. phone-7 counts although the account lists only phone-9.
    EXPECT_EQ((*result)->count, 2) << "each phone's invitation is sent; one that is not text is not";
}

// Logs out of a computer with an account, a paired phone and chat folders, then checks both what
// was removed and that the restarted host begins with nothing of the old state.
TEST_F(AppModelEndToEndTest, LogoutRevokesPhonesWipesChatsAndStartsAfresh) {
    const QJsonObject account{{"status", "logged_in"},
                              {"profile", QJsonObject{{"accountId", "a-1"}, {"name", "Ada"}}},
                              {"phones", QJsonArray{QJsonObject{{"deviceId", "phone-9"}, {"online", true}}}}};
    make({}, {{"account", account},
              {"phones",
               QJsonObject{{"devices", QJsonArray{QJsonObject{{"id", "phone-1"}, {"online", true}}}}}}});
    // Made by hand so that the logout has folders to remove; the log line below must name both.
    QDir().mkpath(place.profile.hostDataURL + "/globalStorage/desktop-chats/store");
    QDir().mkpath(place.profile.hostDataURL + "/globalStorage/desktop-account");
    ASSERT_TRUE(startReady());
    ASSERT_TRUE(
        waitUntil([&] { return model->account().snapshot().status == AccountStatus::loggedIn; }, 10000));
    EXPECT_EQ(model->phones().linkedPhoneIds(), QSet<QString>{"phone-9"});
    // The key is read before the logout so that it can be compared with the one the restarted host
    // uses.
    const QJsonValue before =
        command("standin.request", {"desktop/chatStoreKey", QJsonObject{}}).value.value_or(QJsonValue());
    const QString oldKey = before.toObject().value("result").toObject().value("keyB64").toString();
    // 32 bytes take 44 characters in base64. Checking the length also rules out an empty string
    // from a failed request, which would make the later comparison pass for nothing.
    ASSERT_EQ(oldKey.size(), 44);

    model->logout().logOut();
    EXPECT_TRUE(model->account().loggingOut());
    // This line marks the end of the clean-up, so the flag, the folders and the linked phones are
    // checked after it without further waiting.
    ASSERT_TRUE(waitUntil([&] { return logged("Logged out: this computer's chats were removed"); }, 30000))
        << model->diagnostics().lines().join('\n').toStdString();
    EXPECT_FALSE(model->account().loggingOut());
    EXPECT_TRUE(logged("Logging out of Tevra on this computer"));
    EXPECT_TRUE(logged("Removed desktop-chats, desktop-account"));
    EXPECT_FALSE(QFileInfo::exists(place.profile.hostDataURL + "/globalStorage/desktop-chats"));
    // The key holds folders whose phones are still to be revoked; it must be absent when every
    // revoke went through.
    EXPECT_FALSE(prefs->contains(LogoutFlow::pendingFolderRevokesKey()))
        << "the only folder's phones were revoked";
    EXPECT_TRUE(model->phones().linkedPhoneIds().isEmpty());

    // The hosts start afresh, logged out of the account (the logout reached it) and with a new
    // chat-store key.
    ASSERT_TRUE(waitUntil([&] { return model->host().runtimeState().isReady(); }, 20000));
    ASSERT_TRUE(
        waitUntil([&] { return model->account().snapshot().status == AccountStatus::loggedOut; }, 10000));
    // The host's own record of phone commands is read from disk, because the host that received
    // the revoke has since been replaced. It also shows that the logout leaves this file in place.
    QFile phones(place.profile.hostDataURL + "/phones-commands.jsonl");
    ASSERT_TRUE(phones.open(QIODevice::ReadOnly));
    EXPECT_TRUE(phones.readAll().contains("tevra.desktop.revokeAllDevices"));
    ASSERT_TRUE(waitUntil([&] { return model->relay().connections().isEmpty(); }));
    const QJsonValue after =
        command("standin.request", {"desktop/chatStoreKey", QJsonObject{}}).value.value_or(QJsonValue());
    const QString newKey = after.toObject().value("result").toObject().value("keyB64").toString();
    EXPECT_EQ(newKey.size(), 44);
    EXPECT_NE(newKey, oldKey);
}

TEST_F(AppModelEndToEndTest, ARecordingIsTranscribedByThePrimaryHost) {
    make();
    ASSERT_TRUE(startReady());
    // Half a second of 16 kHz mono 16-bit silence with one loud sample.
    QByteArray pcm(16000, '\0');
    // Samples are two bytes, low byte first, so bytes 100 and 101 form sample 50: 0x10 + 0x27 *
    // 256 = 16 + 9984 = 10000. The 16000 bytes are 8000 samples, which is 500 ms at 16 kHz.
    pcm[100] = char(0x10);
    pcm[101] = char(0x27); // 10000
    // The four zero bytes hold the place of the RIFF size, which is known only when the rest has
    // been appended.
    QByteArray wav = "RIFF" + QByteArray(4, '\0') + "WAVEfmt ";
    // Gives the n lowest bytes of v, lowest first, as WAV headers need on any machine: le(16000,
    // 4) is 80 3E 00 00.
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    // The format block in its fixed order: block length 16, format 1 for PCM, one channel, 16000
    // samples a second, 16000 * 2 = 32000 bytes a second, 2 bytes per frame, 16 bits per sample.
    wav += le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2);
    wav += "data" + le(quint32(pcm.size()), 4) + pcm;
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header and 16000 bytes of sound
    // make 16044, so 16036 is written.
    wav.replace(4, 4, le(quint32(wav.size() - 8), 4));
    const QString path = place.root.path() + "/take.wav";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
    // Closed here so that all bytes are on disk before the host opens the file by its path.
    f.close();

    std::optional<CallResult> result;
    // Takes everything as parameters, as a coroutine copies those into its frame; captures would
    // stay in the lambda object and die with it.
    auto run = [](AppModel* m, QString p, std::optional<CallResult>* out) -> QCoro::Task<> {
        auto task = m->transcribe(p, QJsonObject{{"language", "multi"}});
        *out = co_await std::move(task);
    };
    // A QCoro task starts running when called and goes on after the returned object is dropped, so
    // the end is seen through result alone.
    run(model.get(), path, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
    const QJsonObject reply = result->value->toObject();
    EXPECT_TRUE(reply.value("ok").toBool());
    // Length and peak are worked out from the audio, so this text shows that the host read the
    // file's header and samples correctly.
    EXPECT_EQ(reply.value("transcript").toString(), "voice note of 500 ms loudest 10000");
}

// Exports while the host runs and opens the archive with libzip to check its layout and that a
// secret in a host log is masked.
TEST_F(AppModelEndToEndTest, DiagnosticsExportOfARunningApp) {
    make();
    ASSERT_TRUE(startReady());
    QDir().mkpath(place.profile.hostDataURL + "/logs/window1");
    {
        QFile log(place.profile.hostDataURL + "/logs/window1/exthost.log");
        // The value has never been given to the app, so it can be recognised only by the key name
        // in front of it.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("started\n\"apiKey\": \"sk-live-123456\"\n");
    }
    const QString zipPath = place.root.path() + "/Tevra Diagnostics 2024-01-01 10.00.zip";
    // Two levels with different meanings: the outer optional is empty until the export has
    // finished, the inner one is empty on success and holds the error text otherwise.
    std::optional<std::optional<QString>> result;
    auto run = [](AppModel* m, QString path, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        auto task = m->diagnostics().exportDiagnostics(path);
        *out = co_await std::move(task);
    };
    run(model.get(), zipPath, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_FALSE(*result) << (*result)->toStdString();

    int error = 0;
    // ZIP_CHECKCONS adds consistency checks on opening, so a damaged archive fails here and not at
    // some later entry.
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(archive) << error;
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0)));
    // Everything sits under one top folder, whose name is taken from the first entry. value(0)
    // gives an empty string for an empty archive, and the checks below then fail without a crash.
    const QString top = names.value(0).section('/', 0, 0);
    EXPECT_TRUE(names.contains(top + "/app.log"));
    EXPECT_TRUE(names.contains(top + "/about.txt"));
    EXPECT_TRUE(names.contains(top + "/host-logs/window1/exthost.log"));
    zip_stat_t st;
    ASSERT_EQ(zip_stat(archive, (top + "/host-logs/window1/exthost.log").toUtf8().constData(), 0, &st), 0);
    // st.size is the unpacked size, so the buffer fits the whole entry; it starts uninitialized
    // and is filled by zip_fread.
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    zip_file_t* file = zip_fopen(archive, (top + "/host-logs/window1/exthost.log").toUtf8().constData(), 0);
    ASSERT_TRUE(file);
    zip_fread(file, data.data(), st.size);
    zip_fclose(file);
    zip_close(archive);
    // Only the value is replaced; the key, the quotes and the line before it must stay byte for
    // byte.
    EXPECT_EQ(data, "started\n\"apiKey\": \"[REDACTED]\"\n");
}

// Unlike the export test before it, the secrets here have no key name beside them, so they must be
// recognised by their value, in the logs of both hosts.
TEST_F(AppModelEndToEndTest, TheExportHoldsEachHostsLogWithoutTheSecretsTheAppKnows) {
    make();
    ASSERT_TRUE(startReady());
    const QString extra = FolderPath::normalize(place.root.path() + "/second folder");
    QDir().mkpath(extra);
    ASSERT_TRUE(model->folders().addConnection(extra));
    ASSERT_TRUE(waitUntil([&] { return model->chats().isReady(extra); }, 20000));

    // Secrets the app holds, printed by the hosts without a key name.
    model->relay().setCustomRelay("wss://relay.example.org/r");
    model->relay().setRelayToken("tok-abcdef-123");
    model->relay().setRelay();
    ASSERT_TRUE(startReady());
    // The relay change concerns the second host too, so it must be ready again before it is asked
    // to print.
    ASSERT_TRUE(waitUntil([&] { return model->chats().isReady(extra); }, 20000));
    const auto second = model->fleet().runtime(extra);
    ASSERT_TRUE(second);
    const QString storeKey = keys->keyB64().value_or(QString());
    // An empty key would make this test meaningless: contains() finds an empty string in any
    // entry, and there would be nothing to mask.
    ASSERT_FALSE(storeKey.isEmpty());
    ASSERT_TRUE(command("standin.write", {"stderr", "main host: relay said hello to tok-abcdef-123\n"}).ok());
    ASSERT_TRUE(
        callOn(*second, "standin.write", {"stderr", "second host: my key is " + storeKey + "\n"}).ok());
    // Lines of an extra folder's host carry the folder name in brackets in the app's log, while
    // those of the main host have no prefix.
    ASSERT_TRUE(waitUntil([&] { return logged("[second folder] second host: my key is [REDACTED]"); }));
    ASSERT_TRUE(logged("main host: relay said hello to [REDACTED]"));

    const QString zipPath = place.root.path() + "/export.zip";
    std::optional<std::optional<QString>> result;
    auto run = [](AppModel* m, QString path, std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
        auto task = m->diagnostics().exportDiagnostics(path);
        *out = co_await std::move(task);
    };
    // Taken before the export because the minute may turn while it runs; the check below accepts
    // the minute before the export or the one after it.
    const QDateTime before = QDateTime::currentDateTime();
    run(model.get(), zipPath, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_FALSE(*result) << (*result)->toStdString();

    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(archive) << error;
    // Sorted by name and filled with every entry, so that the search for secrets at the end covers
    // the whole archive and not just the host logs.
    QMap<QString, QByteArray> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive, zip_uint64_t(i), 0, &st), 0);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        if (zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, data.data(), st.size);
            zip_fclose(file);
        }
        // Name and content are copied here, as st.name belongs to the archive and is gone after
        // zip_close.
        entries.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(archive);
    // The folder is named by the time of the export, as the suggested file name is.
    const QString top = entries.firstKey().section('/', 0, 0);
    EXPECT_TRUE(top == "Tevra Diagnostics " + before.toString("yyyy-MM-dd HH.mm") ||
                top == "Tevra Diagnostics " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm"))
        << top.toStdString();

    // One log per host, each with what that host printed and nothing of a secret.
    const QString mainLog = top + "/host-logs/hosts/" + HostLogFile::fileName(place.workspace()) + ".log";
    const QString secondLog = top + "/host-logs/hosts/" + HostLogFile::fileName(extra) + ".log";
    ASSERT_TRUE(entries.contains(mainLog)) << entries.keys().join(", ").toStdString();
    ASSERT_TRUE(entries.contains(secondLog)) << entries.keys().join(", ").toStdString();
    EXPECT_TRUE(entries[mainLog].contains("main host: relay said hello to [REDACTED]"));
    EXPECT_TRUE(entries[mainLog].contains("Starting Tevra host for " + place.workspace().toUtf8()));
    // The logs must not mix: the second host's text may not show up in the main host's file.
    EXPECT_FALSE(entries[mainLog].contains("second host"));
    EXPECT_TRUE(entries[secondLog].contains("second host: my key is [REDACTED]"));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        EXPECT_FALSE(it.value().contains("tok-abcdef-123")) << it.key().toStdString();
        EXPECT_FALSE(it.value().contains(storeKey.toUtf8())) << it.key().toStdString();
    }
}

// Measures how long the event loop is held up while a host floods its standard error, and checks
// that lines are dropped and counted instead of blocking the app.
TEST_F(AppModelEndToEndTest, AStderrFloodLeavesTheMainThreadAnswering) {
    // The primary host writes 100 MB of 1 KB lines to its standard error at start.
    NativeSettings settings;
    settings.workspacePath = place.workspace();
    make(settings);
    RuntimeSupervisor::Options options;
    options.layout = floodLayout(place.root.path() + "/flood", standInLayout(), 100);
    options.stopWaits = {0.2, 0.2, 0.2, 1.0};
    // The fixture's model is let go before another is built over the same storage folder, this
    // time with a supervisor that starts the flooding host.
    model.reset();
    AppModel::Options appOptions;
    appOptions.supervisor =
        std::make_shared<RuntimeSupervisor>(place.profile, settings, true, keys, true, options);
    appOptions.settingsStore =
        std::make_unique<NativeSettingsStore>(place.profile.storageURL + "/native-settings.json", secrets);
    // The callbacks only return default values or do nothing, so the test does not depend on this
    // computer's permissions and opens no system prompt.
    appOptions.permissions = new PermissionController(
        []() -> QCoro::Task<PermissionSnapshot> { co_return PermissionSnapshot{}; },
        [](PermissionKind) -> QCoro::Task<PermissionRequestResult> { co_return PermissionRequestResult{}; },
        [](PermissionKind) {});
    appOptions.temporaryFolder = place.root.path() + "/tmp";
    // The options are moved because they own the settings store through a unique_ptr; they must
    // not be used afterwards.
    model = std::make_unique<AppModel>(place.profile, keys, prefs.get(), std::move(appOptions));

    QElapsedTimer sinceTick;
    qint64 worstGap = 0;
    // Declared after the clock and the gap its slot refers to, so it is destroyed before them.
    QTimer timer;
    timer.setInterval(10);
    // The timer runs on the main thread, so a tick comes late whenever that thread is busy.
    // restart() returns the time since the last tick: about 10 ms when idle, about 80 when
    // something held the thread that long.
    QObject::connect(&timer, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
    // Started before the timer, as restart() needs a running clock at the first tick.
    sinceTick.start();
    timer.start();
    model->start();
    // The closing line must get through even though others before it were dropped.
    ASSERT_TRUE(waitUntil([&] { return logged("flood done"); }, 120000));
    timer.stop();
    std::cout << "the main thread's longest wait during the flood: " << worstGap << " ms\n";
    // The limit is ten times the tick interval, and the largest single gap counts, not the
    // average.
    EXPECT_LT(worstGap, 100);
    bool counted = false;
    for (const QString& line : model->diagnostics().lines()) {
        EXPECT_FALSE(line.contains("fl00dS3cret"));
        // One summary line is enough: dropped lines have to be reported, not lost in silence.
        counted = counted || line.contains(" lines dropped");
    }
    EXPECT_TRUE(counted);
}

// Sends one line far beyond the limit and checks that the app's log and the host's file both stay
// small and go on with the next line.
TEST_F(AppModelEndToEndTest, AHugeHostLineIsCutInTheLogAndInTheHostsFile) {
    make();
    ASSERT_TRUE(startReady());
    // 20 MB without a line feed, then the line feed: the line is held only as far as the cut.
    const QString huge = "huge " + QString(20 * 1024 * 1024, u'z');
    // The text has 20971525 characters, so a twentieth rounds down to 1048576. The extra character
    // per piece closes the gaps left by rounding; it may repeat a single z, which does no harm. No
    // piece holds a line feed, so all belong to one line.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(
            command("standin.write", {"stderr", huge.mid(i * huge.size() / 20, huge.size() / 20 + 1)}).ok());
    // The first line feed ends the huge line; the text after it shows that reading recovers and
    // the next line arrives whole.
    ASSERT_TRUE(command("standin.write", {"stderr", "\nafter the huge line\n"}).ok());
    ASSERT_TRUE(waitUntil([&] { return logged("after the huge line"); }));
    qsizetype bytes = 0;
    bool cut = false;
    for (const QString& line : model->diagnostics().lines()) {
        // A QChar takes two bytes, so this is the memory of the text, which is compared with the
        // log's byte limit below.
        bytes += line.size() * 2;
        // The 100 characters leave room for what is added to a cut line, such as the note about
        // the cut.
        EXPECT_LE(line.size(), DiagnosticsLog::kMaxLineLength + 100);
        cut = cut || line.contains(QStringLiteral(" \u2026 [line cut: "));
    }
    EXPECT_TRUE(cut);
    EXPECT_LE(bytes, DiagnosticsLog::kMaxBytes);

    // This object is never opened; it serves for the name, the size and the permissions.
    QFile file(place.profile.hostDataURL + "/logs/hosts/" + HostLogFile::fileName(place.workspace()) +
               ".log");
    // Opens the file anew on each poll, so every try sees what has been written up to then. A file
    // that does not exist yet counts as not written.
    const auto written = [&] {
        QFile reading(file.fileName());
        return reading.open(QIODevice::ReadOnly) && reading.readAll().contains("after the huge line");
    };
    // The line after the huge one is the sign that the cut line is already in the file, so the
    // size is checked only after this wait.
    ASSERT_TRUE(waitUntil(written, 10000));
    EXPECT_LT(file.size(), 1024 * 1024);
    // No bit for group or others may be set: the host's log is readable and writable by its owner
    // at most.
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              0);
}
