// A transcribed voice note lands in the chat's draft: the composer of the shown chat, or
// the stored (and synced) draft of another.

#include "ChatHub.h"
#include "ComposerHubFixture.h"
#include "ScriptedRuntime.h"
#include "VoiceNoteStore.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

using tevra::test::ScriptedRuntime;

// Members are built in the order they are declared, so the directory exists before the store that
// lives in it, and the store before the hub that holds its address. They go in the reverse order,
// the hub first.
struct VoiceHub {
    VoiceHub() : store(dir.path() + "/voice-notes"), hub(nullptr, scheduler, dir.path() + "/paste", &store) {
        hub.attachHost("/h", "/h", true, runtime);
        hub.hostEvent("/h", RuntimeEvent{"runtime.ready", {}});
        store.ensureDirectory();
    }
    VoiceNote note(const QString& id) { return tevra::testing::storedNote(store, id); }
    // A note for which the store gives no path counts as having no recording.
    bool recordingExists(const VoiceNote& n) const { return QFile::exists(store.url(n).value_or(QString())); }

    QTemporaryDir dir;
    std::shared_ptr<tevra::testing::ManualScheduler> scheduler =
        std::make_shared<tevra::testing::ManualScheduler>();
    std::shared_ptr<ScriptedRuntime> runtime =
        ScriptedRuntime::answering(CallResult::success(QJsonObject{{"ok", true}}));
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
    // Read before the note arrives, since the check below is for a step of one, not for a fixed
    // value.
    const int focus = v.hub.composer()->focusToken();
    v.hub.acceptVoiceNote(key, "  look at this\n", first);
    EXPECT_EQ(v.hub.composer()->text(), "Please look at this");
    EXPECT_EQ(v.hub.composer()->voiceNote(), first);
    EXPECT_EQ(v.hub.composer()->focusToken(), focus + 1);

    // Typing replaces the composer's whole text. The new text ends in a line break, so "two"
    // follows it directly, where "Please" above got a blank.
    v.hub.userTyped("Line\n");
    const VoiceNote second = v.note("b");
    v.hub.acceptVoiceNote(key, "two", second);
    EXPECT_EQ(v.hub.composer()->text(), "Line\ntwo") << "no blank after white space";
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
    EXPECT_FALSE(v.recordingExists(first)) << "the older note is discarded";

    // Trimming leaves nothing of this transcript, so the second note stays the composer's note.
    const VoiceNote silent = v.note("c");
    v.hub.acceptVoiceNote(key, " \n ", silent);
    EXPECT_FALSE(v.recordingExists(silent)) << "no words: the note goes";
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
}

TEST(ChatHubVoice, AnotherChatsDraftTakesTheWordsAndIsSynced) {
    VoiceHub v;
    // With "shown" selected, words for "other" cannot go through the composer.
    v.hub.select(ChatKey{"/h", "shown"});
    const ChatKey other{"/h", "other"};
    const VoiceNote first = v.note("a");
    v.hub.acceptVoiceNote(other, "hello", first);
    EXPECT_EQ(v.hub.draftTexts().value(other), "hello");
    // Checked first, because last() must not be called on an empty list.
    ASSERT_FALSE(v.runtime->calls.isEmpty());
    EXPECT_EQ(v.runtime->calls.last().command, "tevra.desktop.setDraft");
    EXPECT_EQ(v.runtime->calls.last().args, (QJsonArray{"other", "hello"}));
    // The second transcript joins the stored one, "hello" and "again" with a blank between, and
    // its note takes the first one's place.
    const VoiceNote second = v.note("b");
    v.hub.acceptVoiceNote(other, "again", second);
    EXPECT_EQ(v.hub.draftTexts().value(other), "hello again");
    EXPECT_FALSE(v.recordingExists(first));
    // Going to the chat brings its parked note into the composer.
    v.hub.select(other);
    EXPECT_EQ(v.hub.composer()->voiceNote(), second);
}
