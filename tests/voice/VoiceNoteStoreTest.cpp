#include "VoiceNoteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace tevra;

namespace {

using tevra::test::modeOf;
using tevra::test::readAll;
using tevra::test::writeAll;

void setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

VoiceNote note(const char* id, double createdAt) {
    return {QString::fromUtf8(id),
            QString::fromUtf8(id) + QStringLiteral(".wav"),
            1500,
            {0.1, 0.5, 1.0},
            createdAt};
}

const ChatKey chatA{QStringLiteral("/work/a"), QStringLiteral("s1")};
const ChatKey chatB{QStringLiteral("/work/b"), QStringLiteral("s2")};
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

class VoiceNoteStoreTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString folder() const { return tmp.filePath(QStringLiteral("storage/voice-notes")); }
    QString index() const { return folder() + QStringLiteral("/index.json"); }
    std::unique_ptr<VoiceNoteStore> open() const {
        return std::make_unique<VoiceNoteStore>(folder(), [] { return kNow; });
    }
    void makeFolder() const { ASSERT_TRUE(QDir().mkpath(folder())); }
    void touch(const QString& name, qint64 ageSeconds) const {
        const QString path = QDir(folder()).filePath(name);
        writeAll(path, "RIFF");
        setModified(path, kNow.addSecs(-ageSeconds));
    }
    bool has(const QString& name) const { return QFileInfo::exists(QDir(folder()).filePath(name)); }

    template <typename Op> bool saves(Op op) {
        QFile::remove(index());
        op();
        return QFileInfo::exists(index());
    }
};

TEST_F(VoiceNoteStoreTest, MissingFolderCreatesNothingUntilTheFirstAttach) {
    auto store = open();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->revision(), 0);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("storage"))));

    store->attach(note("n1", 1000), chatA, QStringLiteral("local:1"));
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("storage"))), 0700);
    EXPECT_EQ(modeOf(index()), 0600);
}

TEST_F(VoiceNoteStoreTest, IndexFormatIsSortedByCreationAndReadsBack) {
    {
        auto store = open();
        store->attach(note("late", 3000), chatA, QStringLiteral("u:1"));
        store->attach(note("early", 1000.25), chatB, QStringLiteral("u:2"));
    }
    const QByteArray data = readAll(index());
    EXPECT_FALSE(data.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(root.value(QStringLiteral("version")), QJsonValue(1));
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"key":{"hostId":"/work/b","sessionId":"s2","messageId":"u:2"},
         "note":{"id":"early","file":"early.wav","durationMs":1500,"peaks":[0.1,0.5,1.0],"createdAt":1000.25}},
        {"key":{"hostId":"/work/a","sessionId":"s1","messageId":"u:1"},
         "note":{"id":"late","file":"late.wav","durationMs":1500,"peaks":[0.1,0.5,1.0],"createdAt":3000}}])")
                                    .array();
    EXPECT_EQ(root.value(QStringLiteral("notes")).toArray(), expected);

    auto reloaded = open();
    EXPECT_EQ(reloaded->revision(), 0);
    EXPECT_EQ(reloaded->note(chatB, QStringLiteral("u:2")), note("early", 1000.25));
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:1")), note("late", 3000));
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:2")), std::nullopt);
}

TEST_F(VoiceNoteStoreTest, LoadingAcceptsOrRefusesTheWholeIndex) {
    const QByteArray good = R"({"key":{"hostId":"/work/a","sessionId":"s1","messageId":"m"},
        "note":{"id":"n","file":"n.wav","durationMs":10,"peaks":[],"createdAt":5}})";
    struct Case {
        QByteArray text;
        qsizetype notes;
    };
    const Case cases[] = {
        {"{\"version\":1,\"notes\":[" + good + "]}", 1},
        {"{\"version\":7,\"notes\":[" + good + "]}", 1},
        {"{\"notes\":[" + good + "]}", 0},
        {"{\"version\":1}", 0},
        {"{\"version\":1,\"notes\":[" + good + R"(,{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
            "note":{"id":"x","file":"x.wav","durationMs":1,"peaks":[]}}]})",
         0},
        {"{\"version\":1,\"notes\":[" + good + R"(,{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
            "note":{"id":"x","file":"x.wav","durationMs":1.5,"peaks":[],"createdAt":1}}]})",
         0},
        {R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s"},
            "note":{"id":"x","file":"x.wav","durationMs":1,"peaks":[],"createdAt":1}}]})",
         0},
        {R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
            "note":{"id":"x","file":"x.wav","durationMs":1,"peaks":[0.5,"1"],"createdAt":1}}]})",
         0},
        {R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
            "note":{"id":"x","file":"x.wav","durationMs":"1","peaks":[],"createdAt":1}}]})",
         0},
        {"[]", 0},
        {"{", 0},
    };
    makeFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        writeAll(index(), c.text);
        EXPECT_EQ(open()->notes().size(), c.notes);
        EXPECT_EQ(readAll(index()), c.text);
    }
}

TEST_F(VoiceNoteStoreTest, LaterEntryWithTheSameKeyWinsAndAnyVersionIsRewrittenAsOne) {
    makeFolder();
    writeAll(index(), R"({"version":7,"notes":[
        {"key":{"hostId":"h","sessionId":"s","messageId":"m"},"note":{"id":"a","file":"a.wav","durationMs":1,"peaks":[],"createdAt":1}},
        {"key":{"hostId":"h","sessionId":"s","messageId":"m"},"note":{"id":"b","file":"b.wav","durationMs":2,"peaks":[3],"createdAt":2}}]})");
    auto store = open();
    const ChatKey chat{QStringLiteral("h"), QStringLiteral("s")};
    EXPECT_EQ(store->note(chat, QStringLiteral("m")), (VoiceNote{"b", "b.wav", 2, {3}, 2}));
    store->attach(note("c", 9), chat, QStringLiteral("other"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(index())).object().value(QStringLiteral("version")),
              QJsonValue(1));
}

TEST_F(VoiceNoteStoreTest, DamagedIndexIsKeptAsideAndStopsTheSweep) {
    makeFolder();
    const QByteArray damaged = R"({"version":1,"notes":[{"key":{}}]})";
    writeAll(index(), damaged);
    touch(QStringLiteral("named-by-the-damaged-index.wav"), 90 * 86'400);
    auto store = open();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(has(QStringLiteral("named-by-the-damaged-index.wav")));

    store->attach(note("n", 1), chatA, QStringLiteral("m"));
    EXPECT_EQ(readAll(index() + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(modeOf(index() + QStringLiteral(".bad")), 0600);
    EXPECT_EQ(open()->notes().size(), 1);
}

TEST_F(VoiceNoteStoreTest, RevisionCountsEveryChangeOfTheNotes) {
    auto store = open();
    QSignalSpy spy(store.get(), &VoiceNoteStore::revisionChanged);
    const VoiceNote n = note("n", 1);

    store->attach(n, chatA, QStringLiteral("local:1"));
    EXPECT_EQ(store->revision(), 1);

    // No entry under the old id, or the same id: nothing happens.
    EXPECT_FALSE(saves([&] { store->rename(chatA, QStringLiteral("local:x"), QStringLiteral("u:1")); }));
    EXPECT_FALSE(saves([&] { store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("local:1")); }));
    EXPECT_FALSE(saves([&] { EXPECT_EQ(store->detach(chatB, QStringLiteral("local:1")), std::nullopt); }));
    EXPECT_FALSE(saves([&] { store->removeChat(chatB); }));
    EXPECT_EQ(store->revision(), 1);

    EXPECT_TRUE(saves([&] { store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("u:c1")); }));
    EXPECT_EQ(store->note(chatA, QStringLiteral("local:1")), std::nullopt);
    EXPECT_EQ(store->note(chatA, QStringLiteral("u:c1")), n);
    EXPECT_EQ(store->revision(), 2);

    EXPECT_TRUE(saves([&] { EXPECT_EQ(store->detach(chatA, QStringLiteral("u:c1")), n); }));
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->revision(), 3);

    store->wipe();
    EXPECT_EQ(store->revision(), 4);
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy.last().at(0).toLongLong(), 4);
}

TEST_F(VoiceNoteStoreTest, RenameOntoAnOccupiedIdReplacesThatNote) {
    auto store = open();
    store->attach(note("old", 1), chatA, QStringLiteral("u:1"));
    store->attach(note("new", 2), chatA, QStringLiteral("local:1"));
    store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("u:1"));
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->note(chatA, QStringLiteral("u:1")), note("new", 2));
}

TEST_F(VoiceNoteStoreTest, RecordingsGoOnlyWhenNoEntryHoldsTheirNote) {
    makeFolder();
    touch(QStringLiteral("shared.wav"), 0);
    touch(QStringLiteral("mine.wav"), 0);
    auto store = open();
    store->attach(note("shared", 1), chatA, QStringLiteral("m1"));
    store->attach(note("mine", 2), chatA, QStringLiteral("m2"));
    store->attach(note("shared", 1), chatB, QStringLiteral("m9"));

    store->discard(note("mine", 2)); // still held
    EXPECT_TRUE(has(QStringLiteral("mine.wav")));

    const qint64 before = store->revision();
    store->removeChat(chatA);
    EXPECT_EQ(store->revision(), before + 1);
    EXPECT_FALSE(has(QStringLiteral("mine.wav")));
    EXPECT_TRUE(has(QStringLiteral("shared.wav")));
    EXPECT_EQ(open()->notes().keys(), (QList<VoiceNoteStore::Key>{{chatB.hostId, chatB.sessionId, "m9"}}));

    store->removeChat(chatB);
    EXPECT_FALSE(has(QStringLiteral("shared.wav")));
    EXPECT_TRUE(open()->notes().isEmpty());

    store->discard(note("never-recorded", 3)); // no file: no error
    touch(QStringLiteral("detached.wav"), 0);
    store->attach(note("detached", 4), chatA, QStringLiteral("m"));
    store->detach(chatA, QStringLiteral("m"));
    EXPECT_TRUE(has(QStringLiteral("detached.wav")));
    store->discard(note("detached", 4));
    EXPECT_FALSE(has(QStringLiteral("detached.wav")));
}

TEST_F(VoiceNoteStoreTest, RecordingPathStaysInsideTheFolder) {
    auto store = open();
    VoiceNote n = note("n", 1);
    n.file = QStringLiteral("../../elsewhere/n.wav");
    EXPECT_EQ(store->url(n), QDir(folder()).filePath(QStringLiteral("n.wav")));
    n.file = QStringLiteral("/abs/path/x.wav");
    EXPECT_EQ(store->url(n), QDir(folder()).filePath(QStringLiteral("x.wav")));

    // A name that resolves to a folder must never take a folder with it.
    makeFolder();
    touch(QStringLiteral("keep.wav"), 0);
    for (const char* name : {"..", "", "."}) {
        n.file = QString::fromUtf8(name);
        n.id = QStringLiteral("odd");
        store->discard(n);
    }
    EXPECT_TRUE(has(QStringLiteral("keep.wav")));
}

TEST_F(VoiceNoteStoreTest, SweepDeletesOnlyStaleUnreferencedWavFiles) {
    makeFolder();
    writeAll(index(), R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
        "note":{"id":"ref","file":"sub/ref.wav","durationMs":1,"peaks":[],"createdAt":1}}]})");
    setModified(index(), kNow.addSecs(-400 * 86'400));
    const std::pair<const char*, qint64> files[] = {
        {"old.wav", 25 * 3600},    {"young.wav", 23 * 3600},     {"ref.wav", 400 * 86'400},
        {"CAPS.WAV", 30 * 86'400}, {"old.Wav", 30 * 86'400},     {"other.txt", 30 * 86'400},
        {"wav", 30 * 86'400},      {".hidden.wav", 30 * 86'400},
    };
    for (const auto& [name, age] : files)
        touch(QString::fromUtf8(name), age);
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("folder.wav")));

    auto store = open();
    EXPECT_FALSE(has(QStringLiteral("old.wav")));
    EXPECT_FALSE(has(QStringLiteral(".hidden.wav")));
    for (const char* kept :
         {"young.wav", "ref.wav", "CAPS.WAV", "old.Wav", "other.txt", "wav", "index.json", "folder.wav"})
        EXPECT_TRUE(has(QString::fromUtf8(kept))) << kept;
    EXPECT_EQ(store->notes().size(), 1);
}

TEST_F(VoiceNoteStoreTest, WipeRemovesTheFolderAndAttachStartsAfresh) {
    auto store = open();
    store->attach(note("a", 1), chatA, QStringLiteral("m1"));
    touch(QStringLiteral("a.wav"), 0);
    store->wipe();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder()));

    store->attach(note("b", 2), chatB, QStringLiteral("m2"));
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("index.json")});
    EXPECT_EQ(open()->notes().keys(), (QList<VoiceNoteStore::Key>{{chatB.hostId, chatB.sessionId, "m2"}}));
}

TEST_F(VoiceNoteStoreTest, EnsureDirectoryAndProtect) {
    auto store = open();
    store->ensureDirectory();
    EXPECT_EQ(modeOf(folder()), 0700);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    store->ensureDirectory();
    EXPECT_EQ(modeOf(folder()), 0755); // an existing folder keeps its mode
    store->attach(note("a", 1), chatA, QStringLiteral("m"));
    EXPECT_EQ(modeOf(folder()), 0755);

    const QString wav = store->url(note("a", 1));
    writeAll(wav, "RIFF");
    ASSERT_EQ(::chmod(QFile::encodeName(wav).constData(), 0644), 0);
    store->protect(wav);
    EXPECT_EQ(modeOf(wav), 0600);
    store->protect(QDir(folder()).filePath(QStringLiteral("missing.wav"))); // no error
}

TEST_F(VoiceNoteStoreTest, TemporaryStoreLivesInAFreshTemporaryFolder) {
    const auto first = VoiceNoteStore::temporary();
    const auto second = VoiceNoteStore::temporary();
    const QFileInfo info(first->directory());
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("TevraVoiceNotes-")));
    const QString uuid = info.fileName().mid(16);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(first->directory(), second->directory());
    EXPECT_FALSE(info.exists());
    EXPECT_TRUE(first->notes().isEmpty());
}

} // namespace

// Qt would write a NaN peak as null, and the whole index would then read back as damaged.
TEST_F(VoiceNoteStoreTest, NoteWithoutJsonFormNeverReplacesAGoodIndex) {
    auto store = open();
    store->attach(note("n1", 1000), chatA, QStringLiteral("u:1"));
    const QByteArray good = readAll(index());
    VoiceNote broken = note("n2", 2000);
    broken.peaks[1] = std::nan("");
    store->attach(broken, chatA, QStringLiteral("u:2"));
    EXPECT_EQ(readAll(index()), good);

    // Once the broken note is gone the index is written again.
    store->detach(chatA, QStringLiteral("u:2"));
    store->attach(note("n3", 3000), chatB, QStringLiteral("u:3"));
    auto reloaded = open();
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:1")), note("n1", 1000));
    EXPECT_EQ(reloaded->note(chatB, QStringLiteral("u:3")), note("n3", 3000));
    EXPECT_FALSE(QFileInfo::exists(index() + QStringLiteral(".bad")));
}
