/*
 * Runs a VoiceNoteStore against real files in a temporary directory and checks both what it
 * returns and what it leaves on disk. A note is attached under a chat and a message id, saved to
 * index.json, and read back by opening a second store on the same folder. Opening a store also
 * sweeps stale recordings, so tests plant files and ages before they call open(). The clock is
 * fixed, which makes those ages exact. The first fixture covers normal use; the second adds a log
 * and covers damaged indexes, links, refused names and interrupted writes.
 */
#include "VoiceNoteStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FileTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using namespace tevra;

namespace {

using tevra::test::modeOf;
using tevra::test::readAll;
using tevra::test::writeAll;

// Opens the file because QFile::setFileTime works on an open handle. A failing ASSERT here leaves
// only this helper: the test is marked failed but carries on.
void setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Builds a note whose file name follows from its id: note("n1", 1000) names "n1.wav". Duration and
// peaks are constant, so two results are equal when id and createdAt match. No recording is
// created; tests that need one call touch().
VoiceNote note(const char* id, double createdAt) {
    return {QString::fromUtf8(id),
            QString::fromUtf8(id) + QStringLiteral(".wav"),
            1500,
            {0.1, 0.5, 1.0},
            createdAt};
}

const ChatKey chatA{QStringLiteral("/work/a"), QStringLiteral("s1")};
const ChatKey chatB{QStringLiteral("/work/b"), QStringLiteral("s2")};
// The instant every store opened through the fixtures takes as now. touch() counts ages back from
// it, so sweep results don't depend on the day the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

class VoiceNoteStoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own empty directory,
    // which is removed when the fixture goes.
    QTemporaryDir tmp;
    // Two levels below tmp, and neither exists at first, so a test can see whether the store
    // creates the missing parents and with which mode.
    QString folder() const { return tmp.filePath(QStringLiteral("storage/voice-notes")); }
    QString index() const { return folder() + QStringLiteral("/index.json"); }
    // Each call builds a new store on the same folder, which stands for a restart: open()->notes()
    // shows what reached the disk, not what another store holds in memory. It also runs the
    // opening sweep again.
    std::unique_ptr<VoiceNoteStore> open() const {
        return std::make_unique<VoiceNoteStore>(folder(), [] { return kNow; });
    }
    void makeFolder() const { ASSERT_TRUE(QDir().mkpath(folder())); }
    // Plants a recording that is ageSeconds old at kNow. The time is set after the write, since
    // writing would move it to the present. For 90 * 86'400 the file is dated 90 days before kNow.
    void touch(const QString& name, qint64 ageSeconds) const {
        const QString path = QDir(folder()).filePath(name);
        writeAll(path, "RIFF");
        setModified(path, kNow.addSecs(-ageSeconds));
    }
    // QFileInfo::exists follows links, so this answers for a link's target. Tests about links ask
    // isSymLink() instead.
    bool has(const QString& name) const { return QFileInfo::exists(QDir(folder()).filePath(name)); }

    // Tells whether op wrote the index: the file is deleted first, so it can exist afterwards only
    // if op saved. When op saves nothing the index stays missing, and the next real change must
    // write it again from the store's memory.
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
    // Looking at the parent as well shows that neither opening nor reading created any part of the
    // path.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("storage"))));

    store->attach(note("n1", 1000), chatA, QStringLiteral("local:1"));
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(tmp.filePath(QStringLiteral("storage"))), 0700);
    EXPECT_EQ(modeOf(index()), 0600);
}

TEST_F(VoiceNoteStoreTest, IndexFormatIsSortedByCreationAndReadsBack) {
    {
        // The block ends the store's life before the file is read, so the checks below see only
        // what was saved by then.
        auto store = open();
        store->attach(note("late", 3000), chatA, QStringLiteral("u:1"));
        // Attached second and under the host that sorts last, so both insertion order and key
        // order would put "late" first. Only sorting by createdAt gives the expected array. The
        // fraction .25 shows that times are not rounded to whole numbers.
        store->attach(note("early", 1000.25), chatB, QStringLiteral("u:2"));
    }
    const QByteArray data = readAll(index());
    // The index is written as compact JSON on one line.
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
    // Loading entries does not count as a change, so a reopened store starts at revision 0 again.
    EXPECT_EQ(reloaded->revision(), 0);
    EXPECT_EQ(reloaded->note(chatB, QStringLiteral("u:2")), note("early", 1000.25));
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:1")), note("late", 3000));
    // "u:2" exists, but under chatB: chat and message id must both match.
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:2")), std::nullopt);
}

TEST_F(VoiceNoteStoreTest, LoadingAcceptsOrRefusesTheWholeIndex) {
    // A valid entry shared by several cases. Where it stands beside a bad entry, the expected
    // count of 0 rather than 1 shows that one bad entry rejects the whole index.
    const QByteArray good = R"({"key":{"hostId":"/work/a","sessionId":"s1","messageId":"m"},
        "note":{"id":"n","file":"n.wav","durationMs":10,"peaks":[],"createdAt":5}})";
    struct Case {
        QByteArray text;
        // Number of notes the store should hold after loading the text; 0 means the index was
        // refused.
        qsizetype notes;
    };
    // The version must be present, but 7 loads as well as 1. The refused texts cover a missing
    // notes array, a missing createdAt or messageId, a fractional or quoted duration, a quoted
    // peak, a root that is not an object, and text that is not JSON.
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
        // Opening alone leaves the index bytes as they were, even when they were refused.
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
    // The second entry replaced the first under the shared key. Its peak of 3 comes back
    // unchanged, so loading does not limit peaks to 1.
    EXPECT_EQ(store->note(chat, QStringLiteral("m")), (VoiceNote{"b", "b.wav", 2, {3}, 2}));
    // A change is needed to trigger the save that turns version 7 into 1.
    store->attach(note("c", 9), chat, QStringLiteral("other"));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(index())).object().value(QStringLiteral("version")),
              QJsonValue(1));
}

TEST_F(VoiceNoteStoreTest, DamagedIndexIsKeptAsideAndStopsTheSweep) {
    makeFolder();
    // The JSON parses, but the entry has neither key fields nor a note, so the index counts as
    // damaged.
    const QByteArray damaged = R"({"version":1,"notes":[{"key":{}}]})";
    writeAll(index(), damaged);
    // At 90 days and with no loaded entry naming it, this file would be swept beside a good index.
    // It must stay, because the damaged index may have named it.
    touch(QStringLiteral("named-by-the-damaged-index.wav"), 90 * 86'400);
    auto store = open();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(has(QStringLiteral("named-by-the-damaged-index.wav")));

    store->attach(note("n", 1), chatA, QStringLiteral("m"));
    EXPECT_EQ(readAll(index() + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(modeOf(index() + QStringLiteral(".bad")), 0600);
    // The attach produced a good index holding just the new note, while the old bytes survive in
    // the kept copy.
    EXPECT_EQ(open()->notes().size(), 1);
}

TEST_F(VoiceNoteStoreTest, RevisionCountsEveryChangeOfTheNotes) {
    auto store = open();
    // Attached before the first change, so the number of signals can be compared with the revision
    // at the end.
    QSignalSpy spy(store.get(), &VoiceNoteStore::revisionChanged);
    const VoiceNote n = note("n", 1);

    store->attach(n, chatA, QStringLiteral("local:1"));
    EXPECT_EQ(store->revision(), 1);

    // No entry under the old id, or the same id: nothing happens.
    EXPECT_FALSE(saves([&] { store->rename(chatA, QStringLiteral("local:x"), QStringLiteral("u:1")); }));
    EXPECT_FALSE(saves([&] { store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("local:1")); }));
    // The message id exists under chatA only, so detaching it from chatB finds nothing, saves
    // nothing and returns no note.
    EXPECT_FALSE(saves([&] { EXPECT_EQ(store->detach(chatB, QStringLiteral("local:1")), std::nullopt); }));
    EXPECT_FALSE(saves([&] { store->removeChat(chatB); }));
    EXPECT_EQ(store->revision(), 1);

    // The earlier calls left no index on disk, so the file that appears here was written in full
    // from memory.
    EXPECT_TRUE(saves([&] { store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("u:c1")); }));
    EXPECT_EQ(store->note(chatA, QStringLiteral("local:1")), std::nullopt);
    EXPECT_EQ(store->note(chatA, QStringLiteral("u:c1")), n);
    EXPECT_EQ(store->revision(), 2);

    // detach hands back the removed note, which lets a caller attach it elsewhere or discard its
    // recording.
    EXPECT_TRUE(saves([&] { EXPECT_EQ(store->detach(chatA, QStringLiteral("u:c1")), n); }));
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(store->revision(), 3);

    // There are no notes left at this point, yet wipe still raises the revision, from 3 to 4.
    store->wipe();
    EXPECT_EQ(store->revision(), 4);
    // One signal per revision, each change reported once; the last one carries the new value, 4.
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy.last().at(0).toLongLong(), 4);
}

TEST_F(VoiceNoteStoreTest, RenameOntoAnOccupiedIdReplacesThatNote) {
    auto store = open();
    store->attach(note("old", 1), chatA, QStringLiteral("u:1"));
    store->attach(note("new", 2), chatA, QStringLiteral("local:1"));
    // The moved note wins over the one already under "u:1", so two entries become one.
    store->rename(chatA, QStringLiteral("local:1"), QStringLiteral("u:1"));
    EXPECT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->note(chatA, QStringLiteral("u:1")), note("new", 2));
}

TEST_F(VoiceNoteStoreTest, RecordingsGoOnlyWhenNoEntryHoldsTheirNote) {
    makeFolder();
    // The recordings are planted before the store opens and nothing names them yet. Their age of 0
    // is what keeps the opening sweep from deleting them.
    touch(QStringLiteral("shared.wav"), 0);
    touch(QStringLiteral("mine.wav"), 0);
    auto store = open();
    store->attach(note("shared", 1), chatA, QStringLiteral("m1"));
    store->attach(note("mine", 2), chatA, QStringLiteral("m2"));
    // The same note is now held by two chats, so its recording has to outlive the removal of
    // either one.
    store->attach(note("shared", 1), chatB, QStringLiteral("m9"));

    store->discard(note("mine", 2)); // still held
    EXPECT_TRUE(has(QStringLiteral("mine.wav")));

    const qint64 before = store->revision();
    store->removeChat(chatA);
    // chatA held two entries, but removing the chat is a single change: the revision rises by 1,
    // not 2.
    EXPECT_EQ(store->revision(), before + 1);
    EXPECT_FALSE(has(QStringLiteral("mine.wav")));
    EXPECT_TRUE(has(QStringLiteral("shared.wav")));
    EXPECT_EQ(open()->notes().keys(), (QList<VoiceNoteStore::Key>{{chatB.hostId, chatB.sessionId, "m9"}}));

    // This drops the last entry holding "shared", so its recording goes too.
    store->removeChat(chatB);
    EXPECT_FALSE(has(QStringLiteral("shared.wav")));
    EXPECT_TRUE(open()->notes().isEmpty());

    store->discard(note("never-recorded", 3)); // no file: no error
    touch(QStringLiteral("detached.wav"), 0);
    store->attach(note("detached", 4), chatA, QStringLiteral("m"));
    // detach removes the entry but leaves the recording. Deleting the file takes a separate
    // discard, which works now that no entry holds the note.
    store->detach(chatA, QStringLiteral("m"));
    EXPECT_TRUE(has(QStringLiteral("detached.wav")));
    store->discard(note("detached", 4));
    EXPECT_FALSE(has(QStringLiteral("detached.wav")));
}

TEST_F(VoiceNoteStoreTest, RecordingPathStaysInsideTheFolder) {
    auto store = open();
    VoiceNote n = note("n", 1);
    // Only the part after the last slash is used, so both "../../elsewhere/n.wav" and an absolute
    // path end up directly in the folder.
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
    // The entry says "sub/ref.wav" while the file on disk is "ref.wav". The sweep must compare
    // last path segments, or it would delete a recording still in use.
    writeAll(index(), R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s","messageId":"m"},
        "note":{"id":"ref","file":"sub/ref.wav","durationMs":1,"peaks":[],"createdAt":1}}]})");
    // Makes the index itself far older than the swept files, so its survival cannot be put down to
    // a recent date.
    setModified(index(), kNow.addSecs(-400 * 86'400));
    // 25 hours is stale and 23 hours is not, so the cut-off lies between them. The suffix must be
    // exactly ".wav" in lower case: "CAPS.WAV", "old.Wav" and "wav" stay whatever their age, while
    // the hidden file is swept.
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

    // The same store object stays usable after wipe and creates the folder again, with its private
    // mode.
    store->attach(note("b", 2), chatB, QStringLiteral("m2"));
    EXPECT_EQ(modeOf(folder()), 0700);
    // Hidden files are listed too, so a leftover temporary file would fail this check, as would a
    // return of "a.wav".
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

    // url() returns an optional, empty for a refused name; "a.wav" is accepted, so value() holds a
    // path.
    const QString wav = store->url(note("a", 1)).value();
    writeAll(wav, "RIFF");
    // Sets a known wider mode first, so the 0600 below can only come from protect(), not from the
    // umask.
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
    // The prefix "TevraVoiceNotes-" has 16 characters, so mid(16) leaves the UUID: 32 hex digits
    // and 4 hyphens, 36 in all.
    const QString uuid = info.fileName().mid(16);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(first->directory(), second->directory());
    // temporary() only settles the path; the folder is not created until something is stored.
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
    // The broken note stays in memory, but the save is given up as a whole, so the index keeps its
    // earlier bytes.
    store->attach(broken, chatA, QStringLiteral("u:2"));
    EXPECT_EQ(readAll(index()), good);

    // Once the broken note is gone the index is written again.
    store->detach(chatA, QStringLiteral("u:2"));
    store->attach(note("n3", 3000), chatB, QStringLiteral("u:3"));
    auto reloaded = open();
    EXPECT_EQ(reloaded->note(chatA, QStringLiteral("u:1")), note("n1", 1000));
    EXPECT_EQ(reloaded->note(chatB, QStringLiteral("u:3")), note("n3", 3000));
    // The file never held anything unreadable, so there was nothing to keep aside.
    EXPECT_FALSE(QFileInfo::exists(index() + QStringLiteral(".bad")));
}

namespace {

// Adds a log to the base fixture, so tests can check what the store reports when it cannot load,
// save or sweep.
class VoiceNoteStoreFailureTest : public VoiceNoteStoreTest {
protected:
    // Collects the messages of every store a test opens with log(), in order. Tests that compare
    // exact text after an earlier store has run clear it first.
    QStringList lines;
    // The callback captures the fixture. Stores are locals of the test body, so they are gone
    // before the fixture and its list are.
    tevra::StoreLog log() {
        return [this](const QString& line) { lines.append(line); };
    }
    std::unique_ptr<VoiceNoteStore> openLogged() {
        return std::make_unique<VoiceNoteStore>(
            folder(), [] { return kNow; }, log());
    }
    // Builds an index with one valid entry naming the file, followed by an entry with an empty
    // key. The second makes the whole index damaged, so the store loads nothing although the text
    // plainly names a recording.
    static QByteArray indexNaming(const char* file) {
        return QByteArray(
                   R"({"version":1,"notes":[{"key":{"hostId":"h","sessionId":"s","messageId":"m"},"note":{"id":"n","file":")") +
               file + R"(","durationMs":1,"peaks":[],"createdAt":1}},{"key":{}}]})";
    }
};

// The first save after a damaged index cleared the damage, and the next launch swept every
// recording that index named: they exist only on this computer.
TEST_F(VoiceNoteStoreFailureTest, RecordingsThatAKeptIndexMayNameAreNeverSwept) {
    makeFolder();
    writeAll(index(), indexNaming("only-copy.wav"));
    touch(QStringLiteral("only-copy.wav"), 90 * 86'400);
    // The store lives only for this statement, standing for one run that opens the damaged index,
    // saves over it and ends.
    openLogged()->attach(note("new", 5), chatA, QStringLiteral("u:1"));
    ASSERT_EQ(readAll(index() + ".bad"), indexNaming("only-copy.wav"));

    lines.clear();
    // The index is good again and does not name the old recording. Only the presence of the ".bad"
    // file holds the sweep back.
    auto nextLaunch = openLogged();
    EXPECT_TRUE(has(QStringLiteral("only-copy.wav")));
    EXPECT_EQ(nextLaunch->notes().size(), 1);
    EXPECT_EQ(lines, QStringList{"Old recordings in " + folder() +
                                 " are not swept while the damaged index kept as " + index() +
                                 ".bad may still name them."});

    // Once the kept index is gone (looked at, or removed with the folder at logout), the
    // sweep runs again.
    QFile::remove(index() + ".bad");
    // Opening is enough: with the kept copy gone, the 90-day-old recording no index names is
    // deleted.
    openLogged();
    EXPECT_FALSE(has(QStringLiteral("only-copy.wav")));
}

TEST_F(VoiceNoteStoreFailureTest, DamagedIndexThatCannotBeKeptAsideIsNotReplaced) {
    makeFolder();
    writeAll(index(), indexNaming("only-copy.wav"));
    touch(QStringLiteral("only-copy.wav"), 90 * 86'400);
    tevra::test::blockKeptCopy(index());
    auto store = openLogged();
    ASSERT_EQ(lines.size(), 1);
    // Entries are counted from 0, so "entry 1" is the second one, the entry with the empty key.
    EXPECT_TRUE(lines[0].startsWith(index() + " is damaged (entry 1 of \"notes\" "))
        << lines[0].toStdString();
    // Saving now would destroy the last copy of the damaged bytes, so the store leaves the file
    // alone and logs the refusal.
    store->attach(note("new", 5), chatA, QStringLiteral("u:1"));
    EXPECT_EQ(readAll(index()), indexNaming("only-copy.wav"));
    EXPECT_TRUE(lines.last().startsWith("Did not save " + index())) << lines.last().toStdString();

    // The damaged index is still in place, so a further opening also leaves the recording alone.
    openLogged();
    EXPECT_TRUE(has(QStringLiteral("only-copy.wav")));
}

TEST_F(VoiceNoteStoreFailureTest, UnreadableIndexIsKeptAsideAndStopsTheSweep) {
    makeFolder();
    tevra::test::plantUnreadableFile(index());
    touch(QStringLiteral("maybe-named.wav"), 90 * 86'400);
    auto store = openLogged();
    EXPECT_TRUE(has(QStringLiteral("maybe-named.wav")));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Could not read " + index() + ": Input/output error."))
        << lines[0].toStdString();
    store->attach(note("new", 5), chatA, QStringLiteral("u:1"));
    // The index was a link, and the kept copy is a link to the same target: it was put aside as it
    // stood, without reading its content.
    EXPECT_EQ(tevra::test::linkTarget(index() + ".bad"), QStringLiteral("/proc/self/mem"));
    openLogged();
    EXPECT_TRUE(has(QStringLiteral("maybe-named.wav")));
}

// A name from "index.json" used to be joined to the folder as it was: ":x" made a Qt
// resource path, and "index.json" let a discard delete the index.
TEST_F(VoiceNoteStoreFailureTest, OnlyTheStoresOwnNamesMakePaths) {
    makeFolder();
    auto store = openLogged();
    store->attach(note("kept", 1), chatA, QStringLiteral("m"));
    touch(QStringLiteral("kept.wav"), 0);
    // What counts is the part after the last slash. "sub/:x.wav" fails on its colon, "x.wav/" and
    // "sub/.." on an empty or dotted last part, ".wav" for having nothing before the suffix, and
    // the others on a space, a semicolon, an accented letter or the wrong suffix.
    const char* refused[] = {"",           ".",           "..",        ":x.wav",   "sub/:x.wav",
                             "index.json", ".hidden.wav", "a b.wav",   "x.WAV",    "x.wav/",
                             "sub/..",     ".wav",        "x.wav.bad", "x;rm.wav", "\u00e9.wav"};
    for (const char* name : refused) {
        VoiceNote odd = note("odd", 2);
        odd.file = QString::fromUtf8(name);
        EXPECT_EQ(store->url(odd), std::nullopt) << name;
        // Discarding a note with a refused name must do nothing; the checks after the loop would
        // notice a lost index, recording or folder.
        store->discard(odd);
    }
    EXPECT_TRUE(has(QStringLiteral("index.json")));
    EXPECT_TRUE(has(QStringLiteral("kept.wav")));
    EXPECT_TRUE(QFileInfo(folder()).isDir());

    const char* accepted[] = {"a.wav", "0f8e4c2a-1b3d-4e5f-a6b7-c8d9e0f1a2b3.wav", "A_b-9.wav", "../x/y.wav",
                              "qrc:/x.wav"};
    for (const char* name : accepted) {
        VoiceNote good = note("good", 2);
        good.file = QString::fromUtf8(name);
        // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "qrc:/x.wav"
        // becomes "x.wav", which drops the colon before the name is judged.
        const QString last = good.file.mid(good.file.lastIndexOf('/') + 1);
        EXPECT_EQ(store->url(good), folder() + "/" + last) << name;
    }

    // Only regular files are deleted: a link keeps what it leads to, and itself.
    const QString outside = tmp.filePath(QStringLiteral("outside.wav"));
    writeAll(outside, "RIFF");
    ASSERT_TRUE(QFile::link(outside, QDir(folder()).filePath(QStringLiteral("linked.wav"))));
    VoiceNote linked = note("linked", 3);
    // "linked.wav" is an acceptable name and no entry holds the note, so it is the file's type
    // alone that stops the deletion.
    store->discard(linked);
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("linked.wav"))).isSymLink());
    EXPECT_EQ(readAll(outside), "RIFF");
}

TEST_F(VoiceNoteStoreFailureTest, SweepDeletesOnlyRegularFiles) {
    makeFolder();
    const QString outside = tmp.filePath(QStringLiteral("outside.wav"));
    writeAll(outside, "RIFF");
    // Seen through the link, the recording is 90 days old. The age therefore doesn't explain why
    // it stays; being a link does.
    setModified(outside, kNow.addSecs(-90 * 86'400));
    ASSERT_TRUE(QFile::link(outside, QDir(folder()).filePath(QStringLiteral("old-link.wav"))));
    touch(QStringLiteral("old.wav"), 90 * 86'400);
    openLogged();
    EXPECT_FALSE(has(QStringLiteral("old.wav")));
    EXPECT_TRUE(QFileInfo(QDir(folder()).filePath(QStringLiteral("old-link.wav"))).isSymLink());
    EXPECT_EQ(readAll(outside), "RIFF");
}

TEST_F(VoiceNoteStoreFailureTest, RecordingsAreWrittenPrivateFromTheStart) {
    auto store = openLogged();
    // A umask of 0 masks nothing, so the modes checked below are those the store asked for rather
    // than a gift of the user's settings.
    tevra::test::withUmask(0, [&] {
        EXPECT_TRUE(store->writeRecording(QStringLiteral("n1.wav"), "RIFF...."));
        store->attach(note("n1", 1), chatA, QStringLiteral("m"));
    });
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(QDir(folder()).filePath(QStringLiteral("n1.wav"))), 0600);
    EXPECT_EQ(modeOf(index()), 0600);
    EXPECT_EQ(readAll(QDir(folder()).filePath(QStringLiteral("n1.wav"))), "RIFF....");
    // Unlike url(), which reduces "../x/y.wav" to its last part, writeRecording refuses a name
    // containing a path. The listing below confirms that no "escape.wav" appeared inside the
    // folder either.
    for (const char* name : {"../escape.wav", ":x.wav", "index.json", ""})
        EXPECT_FALSE(store->writeRecording(QString::fromUtf8(name), "RIFF")) << name;
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("storage/escape.wav"))));
    EXPECT_EQ(tevra::test::entries(folder()), (QStringList{"index.json", "n1.wav"}));
}

TEST_F(VoiceNoteStoreFailureTest, TemporariesOfInterruptedWritesGoWhenTheStoreOpens) {
    makeFolder();
    const QString ownIndex = tevra::test::leaveInterruptedWrite(index());
    const QString ownRecording =
        tevra::test::leaveInterruptedWrite(QDir(folder()).filePath(QStringLiteral("0f8e4c2a-1b3d.wav")));
    // The leftover of "notes.txt" belongs to neither the index nor a recording, so opening the
    // store must not touch it.
    const QString notOurs =
        tevra::test::leaveInterruptedWrite(QDir(folder()).filePath(QStringLiteral("notes.txt")));
    openLogged();
    EXPECT_FALSE(QFileInfo::exists(ownIndex));
    EXPECT_FALSE(QFileInfo::exists(ownRecording));
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    // Recordings are cleaned up before the index, and each kind gets its own message with a count.
    EXPECT_EQ(lines, (QStringList{"Removed 1 unfinished recording in " + folder() + ".",
                                  "Removed 1 unfinished temporary file of " + index() + "."}));
}

// The throw-away store lives in the shared temporary folder: its folder is used only while
// it is a private folder of this user, and nothing is written or deleted through a link.
TEST_F(VoiceNoteStoreFailureTest, TemporaryStoreUsesOnlyAPrivateFolder) {
    {
        auto store = VoiceNoteStore::temporary(log());
        tevra::test::withUmask(0, [&] { store->attach(note("a", 1), chatA, QStringLiteral("m")); });
        EXPECT_EQ(modeOf(store->directory()), 0700);
        EXPECT_TRUE(QFileInfo::exists(store->directory() + "/index.json"));
        store->wipe();
        EXPECT_FALSE(QFileInfo::exists(store->directory()));
    }

    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    writeAll(outside + "/precious.wav", "RIFF");
    {
        auto store = VoiceNoteStore::temporary(log());
        // The path is fixed when the store is made but the folder is not, which leaves room to put
        // something else there first.
        ASSERT_TRUE(QFile::link(outside, store->directory())); // planted where the folder will be
        EXPECT_FALSE(store->ensureDirectory());
        store->attach(note("b", 1), chatA, QStringLiteral("m"));
        EXPECT_FALSE(store->writeRecording(QStringLiteral("b.wav"), "RIFF"));
        EXPECT_EQ(tevra::test::entries(outside), QStringList{"precious.wav"});
        // attach reports no failure to its caller, so the log is where a refused save shows.
        EXPECT_TRUE(lines.last().startsWith("Could not save " + store->directory()))
            << lines.last().toStdString();
        // Wiping removes the link itself and does not follow it, so the folder it led to keeps its
        // file.
        store->wipe();
        EXPECT_FALSE(QFileInfo(store->directory()).isSymLink());
        EXPECT_EQ(readAll(outside + "/precious.wav"), "RIFF");
    }
    {
        auto store = VoiceNoteStore::temporary(log());
        // A real folder this time, but open to everyone. The mode is set with chmod because mkdir
        // is subject to the umask. A store on a chosen folder accepts an existing 0755, whereas
        // the temporary one refuses this folder.
        ASSERT_TRUE(QDir().mkdir(store->directory()));
        ASSERT_EQ(::chmod(QFile::encodeName(store->directory()).constData(), 0777), 0);
        EXPECT_FALSE(store->ensureDirectory());
        store->attach(note("c", 1), chatA, QStringLiteral("m"));
        EXPECT_TRUE(tevra::test::entries(store->directory()).isEmpty());
        // This folder lies in the system's temporary directory, outside tmp, so the test has to
        // remove it itself.
        QDir(store->directory()).removeRecursively();
    }
}

} // namespace
