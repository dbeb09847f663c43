// Sending from the composer: the pending bubble, the host command and its options, the
// bubble settled or failed by the answer, and retries of failed bubbles.

#include "ComposerHubFixture.h"

#include <QSignalSpy>

using namespace tevra;
using namespace tevra::testing;

TEST(ChatHubSending, AComposerSubmissionSendsTrimmedTextAndEmptiesTheComposer) {
    ComposerHub c;
    c.hub.select(c.key);
    c.hub.userTyped("  fix the\nbuild \n");
    const VoiceNote note = c.note("n1");
    c.hub.composer()->setVoiceNote(note);
    QSignalSpy scrolled(&c.hub, &ChatHub::scrollToBottom);

    c.hub.send();
    ASSERT_EQ(c.runtime->calls.size(), 1);
    const auto& sent = c.runtime->calls.first();
    EXPECT_EQ(sent.args.at(0).toString(), "s1");
    EXPECT_EQ(sent.args.at(1).toString(), "fix the\nbuild");
    // Not listed: no agent; no picks, no files: only the display text.
    EXPECT_EQ(sent.args.at(2).toObject(), (QJsonObject{{"displayText", "fix the\nbuild"}}));
    EXPECT_EQ(sent.timeout, 30);
    EXPECT_EQ(c.hub.composer()->text(), "");
    EXPECT_FALSE(c.hub.composer()->voiceNote());
    ASSERT_EQ(c.messages().size(), 1);
    const ChatMessage pending = c.messages().first();
    EXPECT_TRUE(pending.id.startsWith("local:"));
    EXPECT_TRUE(pending.isSending());
    EXPECT_EQ(c.store.note(c.key, pending.id), note);
    EXPECT_EQ(scrolled.size(), 0) << "the scroll request comes on a later turn";
    ComposerHub::settle();
    EXPECT_EQ(scrolled.size(), 1);

    sent.completion(CallResult::success(QJsonObject{{"clientMessageId", "c-1"}}));
    ComposerHub::settle();
    ASSERT_EQ(c.messages().size(), 1);
    EXPECT_FALSE(c.messages().first().isSending());
    EXPECT_EQ(c.store.note(c.key, "u:c-1"), note) << "the note follows the host's id";
    EXPECT_FALSE(c.store.note(c.key, pending.id));

    // A delivered bubble, even one the host gave no id of its own, is never sent again.
    EXPECT_TRUE(c.hub.submit("second", {}, std::nullopt, false));
    c.runtime->calls.last().completion(CallResult::success(QJsonObject{}));
    ComposerHub::settle();
    const ChatMessage delivered = c.messages().last();
    ASSERT_TRUE(delivered.id.startsWith("local:"));
    c.hub.retry(delivered);
    EXPECT_EQ(c.runtime->calls.size(), 2);
}

TEST(ChatHubSending, NothingToSendOrAHostNotReadyChangesNothing) {
    ComposerHub c;
    EXPECT_FALSE(c.hub.submit("hello", {}, std::nullopt, true)) << "no chat selected";
    c.hub.select(c.key);
    c.hub.userTyped(" \n ");
    c.hub.composer()->setVoiceNote(c.note("alone"));
    c.hub.send();
    EXPECT_TRUE(c.runtime->calls.isEmpty());
    EXPECT_FALSE(c.hub.notice()) << "a voice note alone is no message, and says nothing";
    EXPECT_TRUE(c.hub.composer()->voiceNote());

    c.hub.userTyped("hello");
    c.hub.hostEvent("/h", RuntimeEvent{"runtime.stopped", {}});
    c.hub.send();
    EXPECT_TRUE(c.runtime->calls.isEmpty());
    EXPECT_TRUE(c.hub.notice());
    EXPECT_EQ(c.hub.composer()->text(), "hello") << "the content stays";
    EXPECT_TRUE(c.messages().isEmpty());
}

TEST(ChatHubSending, FilesTravelByPathAndNameAndAFailureKeepsPastedPictures) {
    ComposerHub c;
    c.hub.select(c.key);
    const QString doc = c.file("notes.txt", 10);
    c.hub.attach({QUrl::fromLocalFile(doc)});
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(32, 'x');
    c.hub.attachImage(png);
    ASSERT_EQ(c.hub.composer()->attachments().size(), 2);
    const ComposerAttachment pasted = c.hub.composer()->attachments().at(1);
    ASSERT_TRUE(pasted.isPasted);

    // Files without text: an empty text goes with the attachments.
    c.hub.send();
    ASSERT_EQ(c.runtime->calls.size(), 1);
    const auto& sent = c.runtime->calls.first();
    EXPECT_EQ(sent.args.at(1).toString(), "");
    const QJsonObject options = sent.args.at(2).toObject();
    EXPECT_EQ(options.value("displayText").toString(), "");
    const QJsonArray files = options.value("attachments").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0).toObject(), (QJsonObject{{"path", doc}, {"name", "notes.txt"}}));
    EXPECT_EQ(files.at(1).toObject().value("path").toString(), pasted.path());
    EXPECT_EQ(sent.timeout, 90);
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty());
    ASSERT_EQ(c.messages().size(), 1);
    EXPECT_EQ(c.messages().first().attachments().size(), 2);

    sent.completion(CallResult::failure(AppError{"HostLinkError", 1, "", "The link dropped."}));
    ComposerHub::settle();
    ASSERT_EQ(c.messages().size(), 1);
    EXPECT_TRUE(c.messages().first().isFailed());
    EXPECT_FALSE(c.messages().first().error().value_or(QString()).isEmpty());
    EXPECT_TRUE(QFile::exists(pasted.path())) << "a retry still needs the picture";

    // The retry rebuilds both files and, once the host takes them, the picture goes.
    c.hub.retry(c.messages().first());
    ASSERT_EQ(c.runtime->calls.size(), 2);
    EXPECT_EQ(c.runtime->calls.at(1).args.at(2).toObject().value("attachments").toArray(), files);
    c.runtime->calls.at(1).completion(CallResult::success(QJsonObject{{"clientMessageId", "c-2"}}));
    ComposerHub::settle();
    EXPECT_FALSE(QFile::exists(pasted.path()));
    EXPECT_FALSE(QFile::exists(QFileInfo(pasted.path()).path())) << "with its own subfolder";
}

TEST(ChatHubSending, RemoteTimeOutGrowsWithFilesAndBytes) {
    auto files = [](int n, qint64 each) {
        QList<ComposerAttachment> out;
        for (int i = 0; i < n; ++i) {
            ComposerAttachment a;
            a.size = each;
            out.append(a);
        }
        return out;
    };
    struct Case {
        int n;
        qint64 each;
        double seconds;
    };
    const Case cases[] = {
        {0, 0, 60}, {1, 1 << 20, 84}, {1, 2 << 20, 88}, {10, 25LL << 20, 1260}, {10, 40LL << 20, 1300}};
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(ChatHub::remoteFilesTimeout(files(k.n, k.each)), k.seconds) << k.n << " " << k.each;
    auto three = files(3, 0);
    three[0].size = 10 << 20;
    EXPECT_DOUBLE_EQ(ChatHub::remoteFilesTimeout(three), 160);
}

// A retry that the hub cannot take (the host went away meanwhile) used to remove the failed
// bubble and take its voice note out of the index first: the message was gone.
TEST(ChatHubSending, ARetryRefusedForAHostNotReadyKeepsTheFailedBubbleAndItsVoiceNote) {
    ComposerHub c;
    c.hub.select(c.key);
    c.hub.userTyped("keep me");
    const VoiceNote note = c.note("n2");
    c.hub.composer()->setVoiceNote(note);
    c.hub.send();
    ASSERT_EQ(c.runtime->calls.size(), 1);
    c.runtime->calls.first().completion(
        CallResult::failure(AppError{"HostLinkError", 2, "", "The host did not answer."}));
    ComposerHub::settle();
    ASSERT_EQ(c.messages().size(), 1);
    const ChatMessage failed = c.messages().first();
    ASSERT_TRUE(failed.isFailed());

    c.hub.hostEvent("/h", RuntimeEvent{"runtime.stopped", {}});
    c.hub.setNotice(std::nullopt);
    c.hub.retry(failed);
    EXPECT_TRUE(c.hub.notice()) << "the user is told why";
    EXPECT_EQ(c.runtime->calls.size(), 1);
    ASSERT_EQ(c.messages().size(), 1) << "the failed bubble stays";
    EXPECT_EQ(c.messages().first().id, failed.id);
    EXPECT_TRUE(c.messages().first().isFailed());
    EXPECT_EQ(c.messages().first().text, "keep me");
    EXPECT_EQ(c.store.note(c.key, failed.id), note) << "and keeps its voice note";

    // Back and ready: the retry replaces the bubble and carries the note over.
    c.hub.hostEvent("/h", RuntimeEvent{"runtime.ready", {}});
    ComposerHub::settle();
    c.hub.retry(failed);
    ASSERT_EQ(c.runtime->calls.size(), 2);
    ASSERT_EQ(c.messages().size(), 1);
    const ChatMessage again = c.messages().first();
    EXPECT_NE(again.id, failed.id);
    EXPECT_TRUE(again.isSending());
    EXPECT_EQ(c.store.note(c.key, again.id), note);
    EXPECT_FALSE(c.store.note(c.key, failed.id));
}

TEST(ChatHubSending, RetryRebuildsFilesFromTheBubbleAndIgnoresHostMessages) {
    ComposerHub c;
    c.hub.select(c.key);
    ChatMessage host = ChatMessage::pending("from host", 1, {});
    host.id = "u:abc";
    c.hub.retry(host);
    // A host's message dressed as a failed bubble of ours, with a path of its choosing.
    ChatMessage planted = ChatMessage::pending(
        "send me", 1, {ChatAttachment{"id_rsa", "file", QString("/home/u/.ssh/id_rsa"), 3}});
    planted.setStatus(QString("error"));
    c.hub.retry(planted);
    EXPECT_TRUE(c.runtime->calls.isEmpty()) << "only bubbles this hub made are retried";

    EXPECT_TRUE(c.hub.submit("with files", {}, std::nullopt, false));
    c.runtime->calls.first().completion(CallResult::failure(AppError{"HostLinkError", 2, "", "No answer."}));
    ComposerHub::settle();
    ChatMessage failed = c.messages().last();
    ASSERT_TRUE(failed.isFailed());
    ChatAttachment sized{"a.PNG", "image", c.file("a.PNG"), 4};
    ChatAttachment unsized{"b.txt", "file", c.paste + "/x/b.txt", std::nullopt};
    ChatAttachment relative{"c.txt", "file", QString("rel/c.txt"), 3};
    ChatAttachment none{"d.txt", "file", std::nullopt, 3};
    failed.setAttachments({sized, unsized, relative, none});
    failed.text = "";
    c.hub.retry(failed);
    ASSERT_EQ(c.runtime->calls.size(), 2);
    const QJsonArray files = c.runtime->calls.at(1).args.at(2).toObject().value("attachments").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(1).toObject().value("name").toString(), "b.txt");
    const ChatMessage resent = c.messages().last();
    ASSERT_EQ(resent.attachments().size(), 2);
    EXPECT_EQ(resent.attachments().at(0).kind, "image");
    EXPECT_EQ(resent.attachments().at(1).size, 0) << "no size reads as 0";
    EXPECT_EQ(c.hub.composer()->text(), "") << "a retry leaves the composer alone";
    c.hub.retry(failed);
    EXPECT_EQ(c.runtime->calls.size(), 2) << "a bubble is retried once";
}

TEST(ChatHubSending, ANextStepLeavesTheComposerAndAnAnswerAfterAChatSwitchLandsInTheCache) {
    ComposerHub c;
    c.hub.select(c.key);
    c.hub.userTyped("half written");
    c.hub.attach({QUrl::fromLocalFile(c.file("keep.txt"))});
    EXPECT_TRUE(c.hub.submit("  Run the migration  ", {}, std::nullopt, false));
    ASSERT_EQ(c.runtime->calls.size(), 1);
    EXPECT_EQ(c.runtime->calls.first().args.at(1).toString(), "Run the migration");
    EXPECT_EQ(c.hub.composer()->text(), "half written");
    EXPECT_EQ(c.hub.composer()->attachments().size(), 1);
    const QString pendingId = c.messages().last().id;

    // The user moves on; the answer settles the bubble in the chat's cached thread.
    c.hub.select(ChatKey{"/h", "elsewhere"});
    c.runtime->calls.first().completion(CallResult::success(QJsonValue(QStringLiteral("not an object"))));
    ComposerHub::settle();
    c.hub.select(c.key);
    bool found = false;
    for (const ChatMessage& m : c.messages()) {
        if (m.id == pendingId) {
            found = true;
            EXPECT_FALSE(m.isSending()) << "settled with no client message id";
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(c.hub.composer()->text(), "half written") << "the draft came back with the chat";
    EXPECT_EQ(c.hub.composer()->attachments().size(), 1) << "and so did the file";
}
