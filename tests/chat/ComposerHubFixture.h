/*
 * Lets composer tests drive a ChatHub with no real host and no running clock. ComposerHub attaches
 * HoldingRuntime as host "/h", reports it ready and lets queued events run before a test begins. A
 * test then sends through the hub, finds the held call in runtime->sends and calls its done to
 * choose how the send ends. Voice notes and test files live in one temporary folder that goes with
 * the fixture.
 */
#pragma once

// A hub with one ready local host whose "tevra.desktop.sendMessage" answers wait until a
// test gives them; every other command answers at once.

#include "ChatHub.h"
#include "VoiceNoteStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tevra::testing {

// The clock gives one fixed instant and scheduled work is only stored, so a delay ends when a test
// calls the stored function itself.
class StillScheduler : public ChatScheduling {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); }
    std::shared_ptr<ChatScheduledWork> schedule(double, std::function<void()> work) override {
        // The list and the cancel function share this slot. Cancelling empties the function but
        // leaves its entry in pending, so check an entry before calling it: an empty std::function
        // throws.
        auto slot = std::make_shared<std::function<void()>>(std::move(work));
        pending.append(slot);
        return std::make_shared<ChatScheduledWork>([slot] { *slot = nullptr; });
    }
    QList<std::shared_ptr<std::function<void()>>> pending;
};

class HoldingRuntime : public RuntimeControlling {
public:
    struct Call {
        QString command;
        QJsonArray args;
        double timeout = 0;
        CallCompletion done;
    };
    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    void call(const QString& command, const QJsonArray& args, double timeout, CallCompletion done) override {
        if (command == QStringLiteral("tevra.desktop.sendMessage")) {
            sends.append({command, args, timeout, std::move(done)});
            return;
        }
        if (command == QStringLiteral("tevra.desktop.chatMessages"))
            done(CallResult::success(QJsonObject{{"messages", QJsonArray{}}, {"hasMore", false}}));
        else if (command == QStringLiteral("tevra.desktop.chats"))
            done(CallResult::success(QJsonObject{{"chats", QJsonArray{}}}));
        else
            done(CallResult::success(QJsonObject{{"ok", true}}));
    }
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}

    QList<Call> sends;
};

// A note of 1.2 s whose recording (a stub) is in the store.
inline VoiceNote storedNote(VoiceNoteStore& store, const QString& id) {
    VoiceNote n;
    n.id = id;
    n.file = id + ".wav";
    n.durationMs = 1200;
    // The store's directory must exist by now; with no url the path is empty, the open fails and
    // the test reports it.
    QFile f(store.url(n).value_or(QString()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    return n;
}

struct ComposerHub {
    ComposerHub()
        : store(dir.path() + "/voice-notes"), paste(dir.path() + "/paste"),
          hub(scheduler, paste, &store) {
        hub.attachHost("/h", "/h", true, runtime);
        hub.hostEvent("/h", RuntimeEvent{"runtime.ready", {}});
        store.ensureDirectory();
        settle();
    }
    static void settle() {
        // Handling one event can post another, hence several rounds; the fixed count keeps this
        // from waiting forever.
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

    // Member order matters: store and paste take their paths from dir, and hub uses all of them,
    // so hub is destroyed first and the folder last.
    QTemporaryDir dir;
    std::shared_ptr<StillScheduler> scheduler = std::make_shared<StillScheduler>();
    std::shared_ptr<HoldingRuntime> runtime = std::make_shared<HoldingRuntime>();
    VoiceNoteStore store;
    QString paste;
    ChatHub hub;
    const ChatKey key{"/h", "s1"};
};

} // namespace tevra::testing
