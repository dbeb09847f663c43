/*
 * Exercises creating, renaming, deleting and re-listing chats through ChatHub against a runtime
 * that records calls and completes them only when told to. A hub method sends its command, the
 * test looks at the recorded call, then answer() or fail() completes the newest call and runs the
 * event loop, after which list, selection and notice can be read. Because replies are held back, a
 * test can check what is shown before the host answers and can complete overlapping calls in any
 * order. Every test starts from one ready host that lists "a" before "b".
 */
#include "ChatHub.h"
#include "ChatHubError.h"
#include "HostLinkError.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

const QString kHost = QStringLiteral("/w/App");
const QString kChats = QStringLiteral("tevra.desktop.chats");

// Handling an answer may post further events. Several passes give such follow-ups time to run
// before the checks read the hub.
void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The list is ordered by activity, newest first, so the larger "at" value comes earlier.
QJsonObject listedChat(const QString& id, double at, const QString& title) {
    return QJsonObject{{"sessionId", id}, {"lastMessageAt", at}, {"title", title}};
}

// answer() and fail() are public because the case tables call them through a reference to this
// base class, and C++ does not allow that for protected members, even from the derived test
// classes.
class ChatHubChatOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        voiceNotes = VoiceNoteStore::temporary();
        hub = std::make_unique<ChatHub>(nullptr, clock, std::nullopt, voiceNotes.get());
        hub->attachHost(kHost, kHost, true, runtime);
        // The host must be attached before its ready event can reach it. By the next line the hub
        // must have asked for the chat list, since answer() fails for a command that was never
        // called.
        hub->hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        answer(kChats, QJsonObject{{"storeId", "s"},
                                   {"workspace", QJsonObject{}},
                                   {"chats", QJsonArray{listedChat("a", 2000, "Alpha"),
                                                        listedChat("b", 1000, "Beta")}}});
    }

public:
    // Answers the newest call of the command.
    void answer(const QString& command, const std::optional<QJsonValue>& value) {
        // Answered calls stay in this list, so an index such as calls[2] counts from the start of
        // the test. The ASSERT below leaves only this helper; the calling test goes on.
        const auto calls = runtime->callsOf(command);
        ASSERT_FALSE(calls.isEmpty()) << command.toStdString();
        calls.last().completion(CallResult::success(value));
        drain();
    }
    // For calls that end in an error instead of a reply. A host that replies with an "error" field
    // has still replied, and such cases go through answer().
    void fail(const QString& command, const AppError& error) {
        const auto calls = runtime->callsOf(command);
        ASSERT_FALSE(calls.isEmpty()) << command.toStdString();
        calls.last().completion(CallResult::failure(error));
        drain();
    }

protected:
    QStringList listed() const {
        QStringList out;
        const auto c = hub->connection(kHost);
        for (const ChatSummary& s : c->chats)
            out << s.sessionId;
        return out;
    }
    // Only for ids in the list: the summary is dereferenced without a check.
    QString title(const QString& id) const { return hub->summary(ChatKey{kHost, id})->title; }

    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedRuntime> runtime = std::make_shared<ScriptedRuntime>();
    // Declared before hub, which gets a raw pointer to it. Members are destroyed in reverse order,
    // so the hub goes first and never outlives its store.
    std::unique_ptr<VoiceNoteStore> voiceNotes;
    std::unique_ptr<ChatHub> hub;
};

} // namespace

TEST_F(ChatHubChatOpsTest, CreateSendsTheAgentInsertsOnceAndSelects) {
    hub->createChat(kHost, ChatAgentKind::codex);
    const auto calls = runtime->callsOf(QStringLiteral("tevra.desktop.createChat"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args, QJsonArray{QStringLiteral("codex")});
    EXPECT_EQ(calls[0].timeout, 20);

    answer(QStringLiteral("tevra.desktop.createChat"),
           QJsonObject{{"sessionId", "codex-1"}, {"agentType", "codex"}, {"createdAt", 3000}});
    // The reply has no lastMessageAt, so createdAt stands in as the activity: 3000 sorts before a
    // (2000) and b (1000).
    EXPECT_EQ(listed(), (QStringList{"codex-1", "a", "b"})) << "sorted in by activity";
    EXPECT_EQ(hub->selection(), (ChatKey{kHost, "codex-1"}));

    // The new chat is found like any listed one: renaming it shows the name.
    hub->rename(ChatKey{kHost, "codex-1"}, QStringLiteral("Named"));
    EXPECT_EQ(title("codex-1"), QStringLiteral("Named"));
    EXPECT_EQ(listed(), (QStringList{"codex-1", "a", "b"}));

    // A later list without it still keeps the young chat (it is recorded as just made).
    hub->refreshChats(kHost);
    // The manual clock has not been moved since the chat was made, so it still counts as young.
    answer(kChats, QJsonObject{{"storeId", "s"},
                               {"workspace", QJsonObject{}},
                               {"chats", QJsonArray{listedChat("a", 2000, "Alpha")}}});
    EXPECT_TRUE(listed().contains("codex-1"));

    // A reply for a chat already listed does not duplicate it, and still selects it.
    hub->createChat(kHost, ChatAgentKind::claude);
    // The session id alone is enough for a reply to be read as a chat; agent and creation time may
    // be missing.
    answer(QStringLiteral("tevra.desktop.createChat"), QJsonObject{{"sessionId", "a"}});
    EXPECT_EQ(listed().count("a"), 1);
    EXPECT_EQ(hub->selection(), (ChatKey{kHost, "a"}));
    EXPECT_FALSE(hub->notice());
}

TEST_F(ChatHubChatOpsTest, CreateFailuresNameTheAgent) {
    struct Case {
        const char* name;
        std::function<void(ChatHubChatOpsTest&)> outcome;
        QString notice;
    };
    // The text after the colon depends on where the failure arose: the host's own words, the app's
    // text for a time-out, or the text for a reply that cannot be read as a chat. The last case
    // passes no value at all.
    const QList<Case> cases{
        {"host error",
         [](ChatHubChatOpsTest& t) {
             t.fail(QStringLiteral("tevra.desktop.createChat"),
                    HostLinkError::remote("No agents here.").toAppError());
         },
         "Could not start a Codex chat: No agents here."},
        {"time-out",
         [](ChatHubChatOpsTest& t) {
             t.fail(QStringLiteral("tevra.desktop.createChat"), HostLinkError::timeout().toAppError());
         },
         "Could not start a Codex chat: The request timed out. Check the connection and try again."},
        {"not a chat",
         [](ChatHubChatOpsTest& t) {
             // An object without a sessionId is not a chat. Its "error" text does not reach the
             // notice, unlike in a reply to deleteChat.
             t.answer(QStringLiteral("tevra.desktop.createChat"), QJsonObject{{"error", "nope"}});
         },
         "Could not start a Codex chat: Tevra answered createChat in a way this app does not understand. "
         "Update Tevra and try again."},
        {"nothing", [](ChatHubChatOpsTest& t) { t.answer(QStringLiteral("tevra.desktop.createChat"), {}); },
         "Could not start a Codex chat: Tevra answered createChat in a way this app does not understand. "
         "Update Tevra and try again."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, since the last two expect the same text and a notice left from
        // the one before would hide that none was set.
        hub->setNotice(std::nullopt);
        hub->createChat(kHost, ChatAgentKind::codex);
        c.outcome(*this);
        EXPECT_EQ(hub->notice(), c.notice) << c.name;
        EXPECT_EQ(listed(), (QStringList{"a", "b"})) << c.name;
        EXPECT_FALSE(hub->selection()) << c.name;
    }
}

TEST_F(ChatHubChatOpsTest, CreateOnAHostThatIsNotReadySendsNothing) {
    // This host never gets a runtime.ready event. It shares the runtime with kHost, so the empty
    // call list below covers both hosts.
    hub->attachHost(QStringLiteral("/w/Extra"), QStringLiteral("/w/Extra"), false, runtime);
    hub->createChat(QStringLiteral("/w/Extra"), ChatAgentKind::claude);
    EXPECT_TRUE(runtime->callsOf(QStringLiteral("tevra.desktop.createChat")).isEmpty());
    // The host is named by the last part of its path.
    EXPECT_EQ(hub->notice(), QStringLiteral("Extra is not running yet. Try again in a moment."));
}

TEST_F(ChatHubChatOpsTest, RenameShowsTheTrimmedTitleAndRestoresOnRefusal) {
    // Spaces and line breaks at both ends are cut before the title is shown and before it is sent.
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral("  New name \n"));
    auto calls = runtime->callsOf(QStringLiteral("tevra.desktop.renameChat"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args, (QJsonArray{"a", "New name"}));
    EXPECT_EQ(title("a"), QStringLiteral("New name")) << "shown at once";

    // Success is anything but an "ok" that is the Boolean false.
    for (const std::optional<QJsonValue>& reply :
         {std::optional<QJsonValue>(QJsonObject{{"ok", true}}), std::optional<QJsonValue>(),
          std::optional<QJsonValue>(QJsonObject{{"ok", "false"}})}) {
        answer(QStringLiteral("tevra.desktop.renameChat"), reply);
        EXPECT_EQ(title("a"), QStringLiteral("New name"));
        EXPECT_FALSE(hub->notice());
    }

    // Two overlapping renames: each failure puts back what was listed when it started.
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral("Second"));
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral("Third"));
    calls = runtime->callsOf(QStringLiteral("tevra.desktop.renameChat"));
    // Call 0 is the first rename, 1 carries "Second" and 2 carries "Third". The titles to go back
    // to are "New name" for call 1 and "Second" for call 2.
    ASSERT_EQ(calls.size(), 3);
    // Completed newest first, so the list steps back one title at a time: Third, Second, New name.
    calls[2].completion(CallResult::success(QJsonObject{{"ok", false}}));
    drain();
    EXPECT_EQ(title("a"), QStringLiteral("Second"));
    EXPECT_EQ(hub->notice(), QStringLiteral("Could not rename the chat: Tevra did not accept that change."));
    // A call that fails outright restores the title just as {"ok": false} does; only the reason in
    // the notice differs.
    calls[1].completion(CallResult::failure(HostLinkError::notConnected().toAppError()));
    drain();
    EXPECT_EQ(title("a"), QStringLiteral("New name"));
    EXPECT_EQ(hub->notice(), QStringLiteral("Could not rename the chat: Tevra is not running. Restart its "
                                            "services in Settings \u2192 Advanced and try again."));
}

TEST_F(ChatHubChatOpsTest, ALaterListReplyBringsTheHostsTitleBack) {
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral("Mine"));
    answer(QStringLiteral("tevra.desktop.renameChat"), QJsonObject{{"ok", true}});
    EXPECT_EQ(title("a"), QStringLiteral("Mine"));
    // The host's list still says "Alpha" (it answered the rename but kept its title).
    hub->refreshChats(kHost);
    answer(kChats,
           QJsonObject{{"storeId", "s"},
                       {"workspace", QJsonObject{}},
                       {"chats", QJsonArray{listedChat("a", 2000, "Alpha"), listedChat("b", 1000, "Beta")}}});
    // The title set by rename() is not protected from later lists: the next list reply wins, even
    // after the host accepted the rename.
    EXPECT_EQ(title("a"), QStringLiteral("Alpha"));
    EXPECT_EQ(listed(), (QStringList{"a", "b"}));
}

// Three ways to end up with nothing to send: a title that is empty after trimming, one equal to
// the current title after trimming, and a chat that is not listed.
TEST_F(ChatHubChatOpsTest, RenameThatChangesNothingSendsNothing) {
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral("   "));
    hub->rename(ChatKey{kHost, "a"}, QStringLiteral(" Alpha "));
    hub->rename(ChatKey{kHost, "zzz"}, QStringLiteral("Other"));
    EXPECT_TRUE(runtime->callsOf(QStringLiteral("tevra.desktop.renameChat")).isEmpty());
    EXPECT_EQ(title("a"), QStringLiteral("Alpha"));
}

TEST_F(ChatHubChatOpsTest, DeleteForgetsOnlyWhenTheHostReallyDeleted) {
    const ChatKey a{kHost, "a"};
    // "forgotten" means gone from both the list and the selection; "reloads" means that the hub
    // asked for the chat list again.
    struct Case {
        const char* name;
        std::optional<QJsonValue> reply;
        bool forgotten;
        bool reloads;
        std::optional<QString> notice;
    };
    // The case that really deletes comes last, because the others need "a" to be listed. An
    // "error" field outweighs {"ok": true}, and a plain {"ok": false} gives no notice but a fresh
    // list.
    const QList<Case> cases{
        {"ok false keeps it and reloads", QJsonObject{{"ok", false}}, false, true, std::nullopt},
        {"an error in the reply", QJsonObject{{"error", "The chat is busy."}}, false, false,
         QStringLiteral("Could not delete the chat: The chat is busy.")},
        {"an error object", QJsonObject{{"ok", true}, {"error", QJsonObject{{"message", "Locked."}}}}, false,
         false, QStringLiteral("Could not delete the chat: Locked.")},
        {"an error without words", QJsonObject{{"error", true}}, false, false,
         QStringLiteral("Could not delete the chat: Tevra did not accept that change.")},
        {"ok true", QJsonObject{{"ok", true}}, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        hub->select(a);
        hub->setNotice(std::nullopt);
        // Counted per case, since the list calls from SetUp and from an earlier reload are still
        // recorded.
        const int listsBefore = int(runtime->callsOf(kChats).size());
        hub->deleteChat(a);
        ASSERT_TRUE(listed().contains("a")) << c.name << ": nothing goes before the host answers";
        answer(QStringLiteral("tevra.desktop.deleteChat"), c.reply);
        EXPECT_EQ(!listed().contains("a"), c.forgotten) << c.name;
        EXPECT_EQ(hub->selection() == std::nullopt, c.forgotten) << c.name;
        EXPECT_EQ(int(runtime->callsOf(kChats).size()) > listsBefore, c.reloads) << c.name;
        EXPECT_EQ(hub->notice(), c.notice) << c.name;
        if (c.reloads) {
            // Completes the reload, so the next case starts with "a" listed and no list request
            // open.
            answer(kChats, QJsonObject{{"storeId", "s"},
                                       {"workspace", QJsonObject{}},
                                       {"chats", QJsonArray{listedChat("a", 2000, "Alpha"),
                                                            listedChat("b", 1000, "Beta")}}});
        }
    }
    EXPECT_EQ(runtime->callsOf(QStringLiteral("tevra.desktop.deleteChat")).last().args, QJsonArray{"a"});
    EXPECT_EQ(runtime->callsOf(QStringLiteral("tevra.desktop.deleteChat")).last().timeout, 20);
}

TEST_F(ChatHubChatOpsTest, ADeleteTheHostDidNotDoKeepsTheVoiceRecordings) {
    const ChatKey b{kHost, "b"};
    voiceNotes->ensureDirectory();
    const QString file = voiceNotes->directory() + QStringLiteral("/note.wav");
    {
        // The inner scope closes the file, so its bytes are on disk before the store works with
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    voiceNotes->attach(VoiceNote{"n1", QStringLiteral("note.wav"), 1000, {}, 1}, b, QStringLiteral("m1"));

    hub->deleteChat(b);
    answer(QStringLiteral("tevra.desktop.deleteChat"), QJsonObject{{"error", "Not allowed."}});
    EXPECT_TRUE(voiceNotes->note(b, QStringLiteral("m1")));
    EXPECT_TRUE(QFile::exists(file));

    hub->deleteChat(b);
    // After a time-out it is unknown whether the host deleted the chat, so its recordings are
    // kept.
    fail(QStringLiteral("tevra.desktop.deleteChat"), HostLinkError::timeout().toAppError());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(hub->notice(),
              QStringLiteral(
                  "Could not delete the chat: The request timed out. Check the connection and try again."));

    hub->deleteChat(b);
    // With neither "ok" nor "error" the reply counts as done. Only now do the note, its file and
    // the chat go.
    answer(QStringLiteral("tevra.desktop.deleteChat"), QJsonObject{});
    EXPECT_FALSE(voiceNotes->note(b, QStringLiteral("m1")));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(listed().contains("b"));
}
