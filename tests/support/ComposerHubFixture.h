#pragma once

// A hub with one ready local host whose "tevra.desktop.sendMessage" answers wait until a
// test gives them; every other command answers at once.

#include "ChatHub.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tevra::testing {

using tevra::test::ManualScheduler;
using tevra::test::ScriptedRuntime;

// "tevra.desktop.sendMessage" waits (kept in `calls`) until the test answers it; the rest
// answer at once and are not kept.
inline std::shared_ptr<ScriptedRuntime> holdingRuntime() {
    auto runtime = std::make_shared<ScriptedRuntime>();
    runtime->holding.insert(QStringLiteral("tevra.desktop.sendMessage"));
    runtime->standing.insert(
        QStringLiteral("tevra.desktop.chatMessages"),
        CallResult::success(QJsonObject{{"messages", QJsonArray{}}, {"hasMore", false}}));
    runtime->standing.insert(QStringLiteral("tevra.desktop.chats"),
                             CallResult::success(QJsonObject{{"chats", QJsonArray{}}}));
    runtime->answerEveryCall = CallResult::success(QJsonObject{{"ok", true}});
    runtime->recordAnswered = false;
    return runtime;
}

// A note of 1.2 s whose recording (a stub) is in the store.
inline VoiceNote storedNote(VoiceNoteStore& store, const QString& id) {
    VoiceNote n;
    n.id = id;
    n.file = id + ".wav";
    n.durationMs = 1200;
    QFile f(store.url(n).value_or(QString()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    return n;
}

struct ComposerHub {
    ComposerHub()
        : store(dir.path() + "/voice-notes"), paste(dir.path() + "/paste"), hub(scheduler, paste, &store) {
        hub.attachHost("/h", "/h", true, runtime);
        hub.hostEvent("/h", RuntimeEvent{"runtime.ready", {}});
        store.ensureDirectory();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    VoiceNote note(const QString& id) { return storedNote(store, id); }
    // A file of that many bytes (sparse) under the test folder.
    QString file(const QString& name, qint64 bytes = 4) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(bytes));
        return path;
    }
    QList<ChatMessage> messages() const {
        return hub.thread() ? hub.thread()->messages() : QList<ChatMessage>{};
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<ScriptedRuntime> runtime = holdingRuntime();
    VoiceNoteStore store;
    QString paste;
    ChatHub hub;
    const ChatKey key{"/h", "s1"};
};

} // namespace tevra::testing
