/*
 * Drives the runtime that stands for a workspace on another computer and checks both ends of each
 * call: what the scripted target recorded and what the caller got back. Chat commands are expected
 * at the target under a remote name with the workspace key put first, and the target's answer,
 * good or bad, comes back unchanged. Other commands are refused without touching the target, even
 * when it is gone. Starting, stopping, settings and prompts are expected to have no effect at all.
 */
#include "RemoteWorkspaceRuntime.h"
#include "HostLinkError.h"
#include "NativeSettings.h"
#include "RemoteWorkspaceError.h"
#include "ScriptedRuntime.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

using tevra::test::ScriptedRuntime;

// Counts the completions as well as keeping the last result, so a call that is dropped (0) or
// answered twice (2) shows up even when the result looks right.
struct Outcome {
    int completions = 0;
    CallResult result;
};

// The completion writes into a local by reference, so this helper only suits calls that complete
// before `call` returns. A completion arriving later would write to an object that no longer
// exists.
Outcome callOn(RuntimeControlling& runtime, const QString& command, const QJsonArray& args = {},
               double timeout = 30) {
    Outcome out;
    runtime.call(command, args, timeout, [&out](CallResult r) {
        ++out.completions;
        out.result = std::move(r);
    });
    return out;
}

} // namespace

TEST(RemoteWorkspaceRuntimeTest, ChatCommandsTravelThroughTheTargetWithTheKeyFirst) {
    auto target = ScriptedRuntime::answering(CallResult::success(QJsonObject{{"ok", true}}));
    RemoteWorkspaceRuntime runtime(QStringLiteral("h/w"), target);

    const QJsonArray args{QStringLiteral("chat-1"), QJsonObject{{"limit", 60}}};
    const Outcome messages = callOn(runtime, QStringLiteral("tevra.desktop.chatMessages"), args, 30);
    ASSERT_EQ(target->calls.size(), 1);
    EXPECT_EQ(target->calls[0].command, QStringLiteral("tevra.desktop.remote.chatMessages"));
    // The key takes index 0 and the caller's own arguments move up by one, keeping their order:
    // two arguments arrive as three.
    EXPECT_EQ(target->calls[0].args,
              (QJsonArray{QStringLiteral("h/w"), QStringLiteral("chat-1"), QJsonObject{{"limit", 60}}}));
    EXPECT_EQ(target->calls[0].timeout, 30);
    EXPECT_EQ(messages.completions, 1);
    EXPECT_EQ(messages.result.value, QJsonValue(QJsonObject{{"ok", true}}));

    // The bare name is accepted too; no arguments leaves the key alone.
    callOn(runtime, QStringLiteral("chats"), {}, 1300);
    ASSERT_EQ(target->calls.size(), 2);
    EXPECT_EQ(target->calls[1].command, QStringLiteral("tevra.desktop.remote.chats"));
    EXPECT_EQ(target->calls[1].args, (QJsonArray{QStringLiteral("h/w")}));
    EXPECT_EQ(target->calls[1].timeout, 1300);

    for (const QString& name : RemoteWorkspaceRuntime::chatCommands())
        callOn(runtime, QStringLiteral("tevra.desktop.") + name);
    // Two calls were recorded above and each name in the list adds one, so 2 + 8 = 10 also pins
    // the list at eight names. A command added to the list must change this number.
    EXPECT_EQ(target->calls.size(), 2 + 8);

    // The host's own failures reach the caller as they are.
    target->answerEveryCall = CallResult::failure(HostLinkError::timeout().toAppError());
    const Outcome failed =
        callOn(runtime, QStringLiteral("tevra.desktop.sendMessage"), {QStringLiteral("c"), "hi"});
    EXPECT_EQ(failed.completions, 1);
    EXPECT_EQ(failed.result.error, HostLinkError::timeout().toAppError());
}

TEST(RemoteWorkspaceRuntimeTest, EverythingElseIsRefusedWithItsShortName) {
    auto target = ScriptedRuntime::answering(CallResult::success(QJsonObject{{"ok", true}}));
    RemoteWorkspaceRuntime runtime(QStringLiteral("k"), target);
    // The payload is the command with one leading "tevra.desktop." removed. Names are
    // case-sensitive, so "Chats" is not "chats", and the target's own "remote.chats" form is not
    // accepted from a caller. Without the dot, "tevra.desktopchats" does not carry the prefix and
    // is reported whole.
    const struct {
        QString command;
        QString payload;
    } cases[] = {
        {"tevra.desktop.account.state", "account.state"},
        {"tevra.desktop.Chats", "Chats"},
        {"tevra.desktop.remote.chats", "remote.chats"},
        {"tevra.desktop.revokeAllDevices", "revokeAllDevices"},
        {"tevra.desktop.account.transcribe", "account.transcribe"},
        {"tevra.desktopchats", "tevra.desktopchats"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const Outcome out = callOn(runtime, c.command);
        EXPECT_EQ(out.completions, 1) << c.command.toStdString();
        EXPECT_EQ(out.result.error, RemoteWorkspaceError::unsupported(c.payload).toAppError())
            << c.command.toStdString();
        EXPECT_EQ(out.result.error->description,
                  QStringLiteral("That is done on the computer the project runs on."));
    }
    EXPECT_TRUE(target->calls.isEmpty());
}

TEST(RemoteWorkspaceRuntimeTest, AGoneTargetIsNotConnectedButRefusalsComeFirst) {
    auto target = ScriptedRuntime::answering(CallResult::success(QJsonObject{{"ok", true}}));
    RemoteWorkspaceRuntime runtime(QStringLiteral("k"), target);
    // Drops the test's reference. The error expected below can only come about if the runtime
    // holds no owning reference of its own, since a target kept alive would have answered with
    // success.
    target.reset();

    const Outcome chat = callOn(runtime, QStringLiteral("tevra.desktop.chats"));
    EXPECT_EQ(chat.completions, 1);
    EXPECT_EQ(chat.result.error, HostLinkError::notConnected().toAppError());
    EXPECT_EQ(
        chat.result.error->description,
        QStringLiteral("Tevra is not running. Restart its services in Settings → Advanced and try again."));

    // The target is still gone here, yet the answer is the refusal: the command is judged before
    // the target is looked up.
    const Outcome other = callOn(runtime, QStringLiteral("tevra.desktop.account.state"));
    EXPECT_EQ(other.result.error,
              RemoteWorkspaceError::unsupported(QStringLiteral("account.state")).toAppError());
}

TEST(RemoteWorkspaceRuntimeTest, LifeCycleRequestsAndCallbacksDoNothing) {
    auto target = ScriptedRuntime::answering(CallResult::success(QJsonObject{{"ok", true}}));
    RemoteWorkspaceRuntime runtime(QStringLiteral("k"), target);
    int first = 0;
    int second = 0;
    runtime.setOnEvent([&](const RuntimeEvent&) { ++first; });
    runtime.setOnEvent([&](const RuntimeEvent&) { ++second; });
    int logs = 0;
    runtime.setOnLog([&](const QString&) { ++logs; });

    EXPECT_FALSE(runtime.start());
    runtime.sendRequest(QStringLiteral("state"), {});
    runtime.sendNotification(QStringLiteral("lifecycle.sleep"));
    runtime.apply(NativeSettings{});
    runtime.answerPrompt(QStringLiteral("p"), QJsonValue(true));
    runtime.stop();

    EXPECT_EQ(first + second + logs, 0);
    EXPECT_TRUE(target->calls.isEmpty());
    // Only the second callback is kept.
    runtime.onEvent()(RuntimeEvent{});
    // Setting a callback replaces the earlier one, so an event raised by hand reaches the second
    // counter alone.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(runtime.workspaceKey(), QStringLiteral("k"));
}
