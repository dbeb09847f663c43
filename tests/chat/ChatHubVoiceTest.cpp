// A transcribed voice note lands in the chat's draft: the composer of the shown chat, or
// the stored (and synced) draft of another.

#include "ChatHub.h"
#include "ComposerHubFixture.h"
#include "VoiceNoteStore.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

class RecordingRuntime : public RuntimeControlling {
public:
    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    void call(const QString& command, const QJsonArray& args, double, CallCompletion done) override {
        calls.append({command, args});
        done(CallResult::success(QJsonObject{{"ok", true}}));
    }
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}
    QList<QPair<QString, QJsonArray>> calls;
};

struct VoiceHub {
    VoiceHub() : store(dir.path() + "/voice-notes"), hub(scheduler, dir.path() + "/paste", &store) {
        hub.attachHost("/h", "/h", true, runtime);
        hub.hostEvent("/h", RuntimeEvent{"runtime.ready", {}});
        store.ensureDirectory();
    }
    VoiceNote note(const QString& id) { return tevra::testing::storedNote(store, id); }
    bool recordingExists(const VoiceNote& n) const { return QFile::exists(store.url(n).value_or(QString())); }

    QTemporaryDir dir;
    std::shared_ptr<tevra::testing::StillScheduler> scheduler =
        std::make_shared<tevra::testing::StillScheduler>();
    std::shared_ptr<RecordingRuntime> runtime = std::make_shared<RecordingRuntime>();
    VoiceNoteStore store;
    ChatHub hub;
};

} // namespace

TEST(ChatHubVoice, TheShownChatsComposerTakesTheWords) {
    VoiceHub v;
    const ChatKey key{"/h", "s1"};
    v.hub.select(key);
    v.hub.userTyped("Please");
    const VoiceNote first = v.note("a");
    const int focus = v.hub.composer()->focusToken();
    v.hub.acceptVoiceNote(key, "  look at this\n", first);
    EXPECT_EQ(v.hub.composer()->text(), "Please look at this");
    EXPECT_EQ(v.hub.composer()->voiceNote(), first);
    EXPECT_EQ(v.hub.composer()->focusToken(), focus + 1);

    v.hub.userTyped("Line\n");
    const VoiceNote second = v.note("b");
    v.hub.acceptVoiceNote(key, "two", second);
    EXPECT_EQ(v.hub.composer()->text(), "Line\ntwo") << "no blank after white space";
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
    EXPECT_FALSE(v.recordingExists(first)) << "the older note is discarded";

    const VoiceNote silent = v.note("c");
    v.hub.acceptVoiceNote(key, " \n ", silent);
    EXPECT_FALSE(v.recordingExists(silent)) << "no words: the note goes";
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
}

TEST(ChatHubVoice, AnotherChatsDraftTakesTheWordsAndIsSynced) {
    VoiceHub v;
    v.hub.select(ChatKey{"/h", "shown"});
    const ChatKey other{"/h", "other"};
    const VoiceNote first = v.note("a");
    v.hub.acceptVoiceNote(other, "hello", first);
    EXPECT_EQ(v.hub.draftTexts().value(other), "hello");
    ASSERT_FALSE(v.runtime->calls.isEmpty());
    EXPECT_EQ(v.runtime->calls.last().first, "tevra.desktop.setDraft");
    EXPECT_EQ(v.runtime->calls.last().second, (QJsonArray{"other", "hello"}));
    const VoiceNote second = v.note("b");
    v.hub.acceptVoiceNote(other, "again", second);
    EXPECT_EQ(v.hub.draftTexts().value(other), "hello again");
    EXPECT_FALSE(v.recordingExists(first));
    // Going to the chat brings its parked note into the composer.
    v.hub.select(other);
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
}
