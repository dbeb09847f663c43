// Reading the host's transcription reply, and what of it may reach the log.
#include "VoiceTranscription.h"
#include "SystemMicrophone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// The shape is checked first: no reply, null or anything but an object means the host can't
// transcribe. Within an object only the boolean true counts as success. A transcript or language
// of the wrong type is then treated as absent, but the reply stays a success.
TEST(VoiceTranscriptionTest, Replies) {
    const QString unsupported =
        "Tevra's services on this computer can't transcribe voice messages. Update Tevra.";
    // Stands in only when the reply has no text message. An empty message is still a message and
    // is kept, as the case with "message" set to "" shows.
    const QString tryAgain = "Could not transcribe the voice message. Try again.";
    struct Case {
        // std::nullopt is no reply at all, while QJsonValue() is a JSON null; both must end the
        // same way.
        std::optional<QJsonValue> reply;
        VoiceTranscription result;
    };
    const Case cases[] = {
        {std::nullopt, VoiceTranscription::failed("unsupported", unsupported)},
        {QJsonValue(), VoiceTranscription::failed("unsupported", unsupported)},
        {QJsonArray{QJsonObject{{"ok", true}}}, VoiceTranscription::failed("unsupported", unsupported)},
        {QJsonValue("ok"), VoiceTranscription::failed("unsupported", unsupported)},
        {QJsonObject{{"ok", true}, {"transcript", " \tword\n "}, {"language", "de"}},
         VoiceTranscription::ok("word", QString("de"))},
        {QJsonObject{{"ok", true}, {"language", 7}}, VoiceTranscription::ok("", std::nullopt)},
        {QJsonObject{{"ok", true}, {"transcript", 12}}, VoiceTranscription::ok("", std::nullopt)},
        // The text "true" is not true; error and message of other types are absent.
        {QJsonObject{{"ok", "true"}, {"transcript", "x"}}, VoiceTranscription::failed("failed", tryAgain)},
        {QJsonObject{{"ok", 1}}, VoiceTranscription::failed("failed", tryAgain)},
        {QJsonObject{{"ok", false}, {"error", "quota"}, {"message", "Out of minutes."}},
         VoiceTranscription::failed("quota", "Out of minutes.")},
        {QJsonObject{{"ok", false}, {"error", 3}, {"message", ""}}, VoiceTranscription::failed("failed", "")},
        {QJsonObject{}, VoiceTranscription::failed("failed", tryAgain)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceTranscription::parse(c.reply), c.result);
}

// A code passes if it starts with a lower-case ASCII letter, goes on with such letters, digits or
// underscores, and has at most 64 characters. Anything else is logged as "unknown" as a whole, not
// trimmed or repaired. A line break let through would start a log line of its own.
TEST(VoiceTranscriptionTest, OnlyPlainCodesReachTheLog) {
    struct Case {
        QString code;
        QString logged;
    };
    const Case cases[] = {
        {"quota_exceeded", "quota_exceeded"},
        {"a", "a"},
        {"e2e_9", "e2e_9"},
        {QString("a").repeated(64), QString("a").repeated(64)},
        {QString("a").repeated(65), "unknown"},
        {"", "unknown"},
        {"Quota", "unknown"},
        {"9lives", "unknown"},
        {"_x", "unknown"},
        {"bad\n2024-01-01T00:00:00Z Logged out", "unknown"},
        {"bad\r", "unknown"},
        {"quota-exceeded", "unknown"},
        {"quöta", "unknown"},
        {"quota ", "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceTranscription::loggableCode(c.code), c.logged) << c.code.toStdString();
}

TEST(SystemMicrophoneTest, OpenSettingsStartsTheSoundSettingsProgram) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // The search path is narrowed to an empty folder, so a mixer installed on the machine can't be
    // found and the first two checks hold everywhere. It is put back once the program has been
    // started.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    EXPECT_FALSE(SystemMicrophone::settingsCommand());
    EXPECT_FALSE(SystemMicrophone::openSettings());

    // A stand-in for the mixer that notes how it was started.
    const QString marker = bin.filePath("started");
    QFile script(bin.filePath("pavucontrol"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script names its shell by full path and echo is built into the shell, so it runs with
    // the narrowed PATH too. It appends its arguments, so a second start would show as a second
    // line.
    script.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(marker) + "'\n");
    // Closing writes the text out, and Linux refuses to run a file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The same call failed a moment ago, so a failed search must not be remembered: PATH is looked
    // through again.
    const auto command = SystemMicrophone::settingsCommand();
    ASSERT_TRUE(command);
    EXPECT_EQ(*command, (QStringList{bin.filePath("pavucontrol"), "--tab=4"}));
    EXPECT_TRUE(SystemMicrophone::openSettings());
    qputenv("PATH", oldPath);
    // openSettings() does not wait for the program to do its work, so the marker can appear later.
    EXPECT_TRUE(tevra::test::waitUntil([&] { return QFile::exists(marker); }, 5000));
    QFile seen(marker);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), "--tab=4\n");
}

TEST(SystemMicrophoneTest, RequestAnswersLaterOnTheMainThread) {
    SystemMicrophone mic;
    std::optional<bool> answer;
    mic.request([&](bool granted) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        answer = granted;
    });
    // The answer must not come from inside request(): a caller may still be setting up what its
    // callback uses.
    EXPECT_FALSE(answer);
    ASSERT_TRUE(tevra::test::waitUntil([&] { return answer.has_value(); }, 5000));
    // Whether access is granted depends on the machine, so the test only asks that the answer and
    // status() agree.
    EXPECT_EQ(*answer, mic.status() == MicrophoneAccess::allowed);
}

} // namespace
