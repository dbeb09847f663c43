// Admitting files into the composer: limits and their notices, pasted pictures, and files
// parked with their chat.

#include "ComposerHubFixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tevra;
using namespace tevra::testing;

// Drives a ComposerHub through attach(), attachImage() and select(), and reads the outcome back
// from the composer and from disk. Files are accepted only while a chat is selected, and leaving
// that chat moves its list into waitingFiles() under its key until it is selected again. Inside a
// test the steps build on each other: the number of attached files carries over, so moving a block
// changes the sizes and notices expected later. Notices are compared word for word.
TEST(ChatHubAttachments, AdmissionRulesAndTheirNotices) {
    ComposerHub c;
    const QString a = c.file("a.txt");
    c.hub.attach({QUrl::fromLocalFile(a)});
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty()) << "no chat selected";
    EXPECT_EQ(c.hub.composer()->focusToken(), 0);

    c.hub.select(c.key);
    // Read after select(), so the later check counts only what attach() adds: one step for the
    // whole batch, not one per URL.
    const int focus = c.hub.composer()->focusToken();
    // The same file twice, also through another form of its path, and a web address.
    c.hub.attach({QUrl::fromLocalFile(a), QUrl::fromLocalFile(c.dir.path() + "/sub/../a.txt"),
                  QUrl("https://example.com/x.png")});
    // The second path becomes a.txt once "sub/.." is taken out, so it counts as a duplicate.
    // Neither the duplicate nor the web address leaves a notice.
    ASSERT_EQ(c.hub.composer()->attachments().size(), 1);
    EXPECT_FALSE(c.hub.composer()->attachmentError());
    EXPECT_EQ(c.hub.composer()->focusToken(), focus + 1);
    const ComposerAttachment first = c.hub.composer()->attachments().first();
    EXPECT_EQ(first.name, "a.txt");
    EXPECT_EQ(first.kind, "file");
    EXPECT_EQ(first.size, 4);
    EXPECT_FALSE(first.isPasted);

    // A folder then a 30 MB file: the first text and the count of the others.
    QDir(c.dir.path()).mkdir("folder");
    // 30 << 20 is 31,457,280 bytes, above the limit of 26,214,400. Both entries are refused; the
    // folder comes first, so its text is shown and the big file is only counted.
    c.hub.attach(
        {QUrl::fromLocalFile(c.dir.path() + "/folder"), QUrl::fromLocalFile(c.file("big.mov", 30 << 20))});
    EXPECT_EQ(c.hub.composer()->attachmentError(),
              "folder is a folder: attach the files inside it. (1 more not attached)");

    // Exactly 25 MiB goes; one byte more does not. A pipe and a missing file cannot be read.
    c.hub.attach({QUrl::fromLocalFile(c.file("edge.bin", 26'214'400))});
    // 25 * 1024 * 1024 = 26,214,400, so the limit itself is still allowed. The two entries are
    // a.txt and edge.bin.
    EXPECT_EQ(c.hub.composer()->attachments().size(), 2);
    c.hub.attach({QUrl::fromLocalFile(c.file("over.bin", 26'214'401))});
    EXPECT_EQ(c.hub.composer()->attachmentError(), "over.bin is larger than 25 MB.");
    const QString fifo = c.dir.path() + "/pipe";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here.
    // Admission must turn it away without such an open, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    c.hub.attach({QUrl::fromLocalFile(fifo)});
    EXPECT_EQ(c.hub.composer()->attachmentError(), "pipe could not be read.");
    c.hub.attach({QUrl::fromLocalFile(c.dir.path() + "/gone.txt")});
    EXPECT_EQ(c.hub.composer()->attachmentError(), "gone.txt could not be read.");

    // Up to 9, then a batch of three: one goes, the next is refused, the third ignored.
    QList<QUrl> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(QUrl::fromLocalFile(c.file(QString("f%1.JPG").arg(i))));
    c.hub.attach(seven);
    // 2 + 7 = 9 leaves exactly one free place, which the next batch needs in order to hit the
    // limit at its second file.
    ASSERT_EQ(c.hub.composer()->attachments().size(), 9);
    EXPECT_FALSE(c.hub.composer()->attachmentError());
    EXPECT_EQ(c.hub.composer()->attachments().last().kind, "image");
    c.hub.attach({QUrl::fromLocalFile(c.file("x1")), QUrl::fromLocalFile(c.file("x2")),
                  QUrl::fromLocalFile(c.dir.path() + "/folder")});
    EXPECT_EQ(c.hub.composer()->attachments().size(), 10);
    // There is no "(1 more not attached)" here: once the count limit is hit, the rest of the batch
    // is not even counted.
    EXPECT_EQ(c.hub.composer()->attachmentError(), "A message takes at most 10 files.");
    // Full: a big file still gets its own text, since size comes before the count.
    c.hub.attach({QUrl::fromLocalFile(c.dir.path() + "/over.bin")});
    EXPECT_EQ(c.hub.composer()->attachmentError(), "over.bin is larger than 25 MB.");
}

TEST(ChatHubAttachments, PastedPicturesAreStoredPrivatelyAndGoWhenRemoved) {
    ComposerHub c;
    // The eight-byte PNG signature and 16 filler bytes. It is no decodable picture, so the exact
    // comparison further down also shows that the data is not decoded and encoded again.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(16, 'p');
    c.hub.attachImage(png);
    EXPECT_FALSE(QFileInfo::exists(c.paste)) << "nothing is stored without a chat";

    c.hub.select(c.key);
    // Only the first two bytes of the signature, too little to be recognised as a picture.
    c.hub.attachImage(QByteArray::fromHex("8950"));
    EXPECT_EQ(c.hub.composer()->attachmentError(), "That picture could not be attached.");
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty());

    c.hub.attachImage(png);
    ASSERT_EQ(c.hub.composer()->attachments().size(), 1);
    const ComposerAttachment pasted = c.hub.composer()->attachments().first();
    EXPECT_TRUE(pasted.isPasted);
    EXPECT_EQ(pasted.kind, "image");
    EXPECT_TRUE(pasted.name.startsWith("Screenshot ")) << pasted.name.toStdString();
    QFile f(pasted.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), png) << "PNG data is written unchanged";
    EXPECT_EQ(QFileInfo(c.paste).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    // An id that is not in the list changes nothing.
    c.hub.removeAttachment(QUuid::createUuid());
    EXPECT_EQ(c.hub.composer()->attachments().size(), 1);
    c.hub.removeAttachment(pasted.id);
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty());
    // Each pasted picture lies in a folder of its own below c.paste, and removal takes that folder
    // along with the file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(pasted.path()).path()));
    EXPECT_TRUE(QFileInfo::exists(c.paste)) << "the folder itself stays";

    // A file the user picked (not pasted) is never deleted on removal.
    const QString mine = c.file("mine.txt");
    c.hub.attach({QUrl::fromLocalFile(mine)});
    c.hub.removeAttachment(c.hub.composer()->attachments().first().id);
    EXPECT_TRUE(QFile::exists(mine));
}

TEST(ChatHubAttachments, FilesStayWithTheirChatAndGoWithIt) {
    ComposerHub c;
    c.hub.select(c.key);
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    c.hub.attachImage(png);
    c.hub.attach({QUrl::fromLocalFile(c.file("doc.txt"))});
    // Order matters for the end of the test: first() is the pasted picture, last() is the picked
    // doc.txt.
    const QList<ComposerAttachment> files = c.hub.composer()->attachments();
    ASSERT_EQ(files.size(), 2);

    const ChatKey other{"/h", "s2"};
    c.hub.select(other);
    EXPECT_TRUE(c.hub.composer()->attachments().isEmpty());
    EXPECT_EQ(c.hub.waitingFiles().value(c.key), files);
    EXPECT_FALSE(c.hub.waitingFiles().contains(other)) << "an empty list is not kept";
    c.hub.select(c.key);
    EXPECT_EQ(c.hub.composer()->attachments(), files);
    // Returning moves the list back instead of copying it, so a chat's files are held in one place
    // at a time.
    EXPECT_TRUE(c.hub.waitingFiles().isEmpty());

    // Without a voice note in the composer this call must do nothing.
    c.hub.removeVoiceNote();
    const VoiceNote note = c.note("v");
    c.hub.composer()->setVoiceNote(note);
    c.hub.removeVoiceNote();
    EXPECT_FALSE(c.hub.composer()->voiceNote());
    EXPECT_FALSE(QFile::exists(c.store.url(note).value_or(QString()))) << "the recording is discarded";

    // Logout drops every list and the pasted pictures with them.
    c.hub.select(other);
    c.hub.resetForLogout();
    EXPECT_TRUE(c.hub.waitingFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(files.first().path()));
    // doc.txt belongs to the user, so logout drops its entry but leaves the file.
    EXPECT_TRUE(QFile::exists(files.last().path()));
}

TEST(ChatHubAttachments, OnlyUserMessagesHaveVoiceNotes) {
    ComposerHub c;
    const VoiceNote note = c.note("v");
    c.store.attach(note, c.key, "u:1");
    ChatMessage user = ChatMessage::pending("hi", 1, {});
    user.id = "u:1";
    user.rowKey = "u:1";
    EXPECT_EQ(c.hub.voiceNote(c.key, user), note);
    ChatMessage byRow = user;
    byRow.id = "host-7";
    EXPECT_EQ(c.hub.voiceNote(c.key, byRow), note) << "found under its row key";
    // Both ids still match the stored note, so only the role can be the reason that nothing is
    // found.
    ChatMessage answer = user;
    answer.role = "assistant";
    EXPECT_FALSE(c.hub.voiceNote(c.key, answer));
}
