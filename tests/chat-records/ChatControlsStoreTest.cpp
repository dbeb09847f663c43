/*
 * Exercises the store that keeps per-chat control choices in a JSON file, using real files in a
 * temporary folder. Tests change a store through its setters, then check the result in memory, in
 * the raw bytes on disk, or through a second store opened on the same path, which proves that the
 * data survived a reload. The later tests make reading or keeping a copy fail and also collect the
 * store's log lines. A file that could not be loaded has to be copied aside before a save may
 * replace it, so the order of opening, setting and unblocking matters there.
 */
#include "ChatControlsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "FileTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tevra;

namespace {

using tevra::test::modeOf;
using tevra::test::readAll;
using tevra::test::writeAll;

// Wraps even empty text in a set optional, so s("") is a chosen empty value and differs from
// std::nullopt, which means no choice.
std::optional<QString> s(const char* text) {
    return QString::fromUtf8(text);
}

ChatKey key(const char* host, const char* session) {
    return {QString::fromUtf8(host), QString::fromUtf8(session)};
}

// Each test gets its own fixture object and so its own empty folder, which QTemporaryDir deletes
// afterwards.
class ChatControlsStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("chat-controls.json")); }

    // Tells whether op saved: the file is deleted first, so its existence afterwards can only come
    // from op. The store's memory is untouched by the deletion, so a save in op writes out
    // everything the store holds, not just the latest change.
    template <typename Op> bool writes(Op op) {
        QFile::remove(path());
        op();
        return QFileInfo::exists(path());
    }
};

TEST_F(ChatControlsStoreTest, SavedFileIsSortedCompactPrivateAndReadsBack) {
    {
        // The four chats are set out of order on purpose, and the store is gone before the file is
        // read, so the checks below see only what reached the disk.
        ChatControlsStore store(path());
        store.set({std::nullopt, s("high"), std::nullopt}, key("/b", "s2"));
        store.set({s("m1"), std::nullopt, s("plan")}, key("/b", "s1"));
        store.set({s("m0"), std::nullopt, std::nullopt}, key("/a", "z"));
        store.set({std::nullopt, std::nullopt, s("")}, key("/a", "y"));
    }
    EXPECT_EQ(modeOf(path()), 0600);
    const QByteArray data = readAll(path());
    EXPECT_FALSE(data.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(data).object();
    EXPECT_EQ(root.value(QStringLiteral("version")), QJsonValue(1));
    // Entries are ordered by host, then by session. An unset control has no key at all, while the
    // chosen empty mode of /a, y is written as "" and must come back as a set value.
    const QJsonArray expected = QJsonDocument::fromJson(R"([
        {"hostId":"/a","sessionId":"y","controls":{"mode":""}},
        {"hostId":"/a","sessionId":"z","controls":{"model":"m0"}},
        {"hostId":"/b","sessionId":"s1","controls":{"model":"m1","mode":"plan"}},
        {"hostId":"/b","sessionId":"s2","controls":{"effort":"high"}}])")
                                    .array();
    EXPECT_EQ(root.value(QStringLiteral("chats")).toArray(), expected);

    ChatControlsStore reloaded(path());
    EXPECT_EQ(reloaded.all().size(), 4);
    EXPECT_EQ(reloaded.all().value(key("/b", "s1")), (ChatControls{s("m1"), std::nullopt, s("plan")}));
    EXPECT_EQ(reloaded.all().value(key("/a", "y")), (ChatControls{std::nullopt, std::nullopt, s("")}));
}

TEST_F(ChatControlsStoreTest, LoadingAcceptsOrRefusesTheWholeFile) {
    struct Case {
        const char* text;
        QHash<ChatKey, ChatControls> expected;
    };
    const ChatControls m{s("m"), std::nullopt, std::nullopt};
    // A version must be a whole number, though 2 is accepted as well as 1; a missing, text or
    // fractional one empties the result. One malformed entry discards its valid neighbours too, as
    // with "mode":1 after a good chat. Milder oddities are tolerated: a null control reads as
    // unset, an entry with empty controls is dropped, the later of two entries for one chat wins,
    // and unknown keys are ignored.
    const Case cases[] = {
        {R"({"version":2,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"m"}}]})",
         {{key("h", "s"), m}}},
        {R"({"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"m"}}]})", {}},
        {R"({"version":"1","chats":[]})", {}},
        {R"({"version":1.5,"chats":[]})", {}},
        {R"({"version":1})", {}},
        {R"({"version":1,"chats":{}})", {}},
        {R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{}},
            {"hostId":"h","sessionId":"t","controls":{"model":"m","effort":null}}]})",
         {{key("h", "t"), m}}},
        {R"({"version":1,"chats":[{"hostId":"h","sessionId":"s"},
            {"hostId":"h","sessionId":"t","controls":{"model":"m"}}]})",
         {}},
        {R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"a"}},
            {"hostId":"h","sessionId":"s","controls":{"model":"m"}}]})",
         {{key("h", "s"), m}}},
        {R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"m"}},
            {"hostId":"h","sessionId":"t","controls":{"mode":1}}]})",
         {}},
        {R"({"version":1,"chats":[{"hostId":1,"sessionId":"s","controls":{"model":"m"}}]})", {}},
        {R"({"version":1,"chats":[{"sessionId":"s","controls":{"model":"m"}}]})", {}},
        {R"({"version":1,"chats":[3]})", {}},
        {R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"m"},"x":1}],"y":2})",
         {{key("h", "s"), m}}},
        {"garbage", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeAll(path(), c.text);
        ChatControlsStore store(path());
        EXPECT_EQ(store.all(), c.expected);
        EXPECT_EQ(readAll(path()), QByteArray(c.text)); // loading never rewrites
    }
}

TEST_F(ChatControlsStoreTest, DamagedFileIsKeptAsideBeforeTheFirstSave) {
    // Valid JSON, but model is a number, so the file is refused for its content rather than its
    // syntax.
    const QByteArray damaged =
        R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":7}}]})";
    writeAll(path(), damaged);
    ChatControlsStore store(path());
    ASSERT_TRUE(store.all().isEmpty());
    store.set({s("m"), std::nullopt, std::nullopt}, key("h", "t"));
    EXPECT_EQ(readAll(path() + QStringLiteral(".bad")), damaged);
    EXPECT_EQ(modeOf(path() + QStringLiteral(".bad")), 0600);
    EXPECT_EQ(ChatControlsStore(path()).all().size(), 1);
    // By now the main file is the store's own good output. A second save must not copy that over
    // the kept original.
    store.set({s("m2"), std::nullopt, std::nullopt}, key("h", "t"));
    EXPECT_EQ(readAll(path() + QStringLiteral(".bad")), damaged);

    // Wiping removes the kept copy as well as the main file, so no old choices stay behind.
    store.wipe();
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".bad")));
}

TEST_F(ChatControlsStoreTest, WritesOnlyOnRealChange) {
    ChatControlsStore store(path());
    const ChatControls picks{s("m"), s("e"), std::nullopt};
    // Empty controls for an unknown chat change nothing, so there is nothing to save.
    EXPECT_FALSE(writes([&] { store.set({}, key("h", "s")); }));
    EXPECT_TRUE(writes([&] { store.set(picks, key("h", "s")); }));
    EXPECT_FALSE(writes([&] { store.set(picks, key("h", "s")); }));
    EXPECT_TRUE(writes([&] { store.set({s("m"), std::nullopt, std::nullopt}, key("h", "s")); }));
    // Setting empty controls removes the chat. The file is still written, with an empty chats
    // array, because otherwise the old entry would return at the next load.
    EXPECT_TRUE(writes([&] { store.set({}, key("h", "s")); }));
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path())).object().value(QStringLiteral("chats")).toArray(),
              QJsonArray{});

    EXPECT_FALSE(writes([&] { store.remove(key("h", "s")); }));
    // Puts the chat back so that the next removal has something to remove; the removal above had
    // no match and wrote nothing.
    store.set(picks, key("h", "s"));
    EXPECT_TRUE(writes([&] { store.remove(key("h", "s")); }));
    EXPECT_TRUE(store.all().isEmpty());
}

TEST_F(ChatControlsStoreTest, RemoveHostDropsOnlyThatHost) {
    ChatControlsStore store(path());
    const ChatControls picks{s("m"), std::nullopt, std::nullopt};
    store.set(picks, key("/a", "1"));
    store.set(picks, key("/a", "2"));
    // /ab begins with /a, so this entry would be lost if hosts were matched by prefix instead of
    // as a whole.
    store.set(picks, key("/ab", "1"));
    EXPECT_FALSE(writes([&] { store.removeHost(QStringLiteral("/c")); }));
    EXPECT_TRUE(writes([&] { store.removeHost(QStringLiteral("/a")); }));
    EXPECT_EQ(store.all().keys(), QList<ChatKey>{key("/ab", "1")});
    // The file was deleted just before removeHost ran, so this reload proves that the surviving
    // chat was written again and not left over from an earlier save.
    EXPECT_EQ(ChatControlsStore(path()).all().keys(), QList<ChatKey>{key("/ab", "1")});
}

TEST_F(ChatControlsStoreTest, WipeDeletesTheFileAndALaterSetCreatesItAgain) {
    const QString nested = dir.filePath(QStringLiteral("storage/chat-controls.json"));
    ChatControlsStore store(nested);
    store.set({s("m"), std::nullopt, std::nullopt}, key("h", "s"));
    ASSERT_TRUE(QFileInfo::exists(nested));
    store.wipe();
    EXPECT_TRUE(store.all().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(nested));

    // With the folder gone too, the next set has to create both folder and file, each closed to
    // other users.
    QDir(dir.filePath(QStringLiteral("storage"))).removeRecursively();
    store.wipe(); // nothing there: no error
    store.set({std::nullopt, s("low"), std::nullopt}, key("h", "t"));
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("storage"))), 0700);
    EXPECT_EQ(modeOf(nested), 0600);
    EXPECT_EQ(ChatControlsStore(nested).all().keys(), QList<ChatKey>{key("h", "t")});
}

TEST_F(ChatControlsStoreTest, StoreWithoutPathNeverTouchesTheDisk) {
    const QString before = QDir::currentPath();
    // A store that wrongly used a relative path would write into the current folder, so that is
    // pointed at the empty temporary folder, where any stray file would show up.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        ChatControlsStore store;
        EXPECT_FALSE(store.url());
        store.set({s("m"), std::nullopt, std::nullopt}, key("h", "s"));
        EXPECT_EQ(store.all().size(), 1);
        store.removeHost(QStringLiteral("h"));
        store.set({s("m"), std::nullopt, std::nullopt}, key("h", "s"));
        store.wipe();
        EXPECT_TRUE(store.all().isEmpty());
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
}

// File failures: a damaged or unreadable file is never replaced before a copy is kept,
// every failure reaches the log once by file and reason, and interrupted writes leave nothing.
class ChatControlsStoreFailureTest : public ChatControlsStoreTest {
protected:
    QStringList lines;
    // The log callback captures the fixture and appends to lines, so a store opened here must not
    // outlive the test.
    std::unique_ptr<ChatControlsStore> open() {
        return std::make_unique<ChatControlsStore>(path(),
                                                   [this](const QString& line) { lines.append(line); });
    }
};

TEST_F(ChatControlsStoreFailureTest, DamagedFileThatCannotBeKeptAsideIsNotReplaced) {
    // The trailing comma after the closing brace breaks the syntax. The distinctive model text
    // lets the test check at the end that file contents never reach the log.
    const QByteArray damaged =
        R"({"version":1,"chats":[{"hostId":"h","sessionId":"s","controls":{"model":"m-secret-41"}}]})"
        R"(,)";
    writeAll(path(), damaged);
    test::blockKeptCopy(path());
    auto store = open();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(path() + " is damaged (not JSON: ")) << lines[0].toStdString();

    // With the copy blocked, the save is refused and the damaged bytes stay where they are; the
    // refusal adds the second log line.
    store->set({s("m"), std::nullopt, std::nullopt}, key("h", "t"));
    EXPECT_EQ(readAll(path()), damaged);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Did not save " + path())) << lines[1].toStdString();

    test::unblockKeptCopy(path());
    // Uses m2 so that this is a real change whatever the refused set left in memory. The copy now
    // succeeds, and the new file replaces the damaged one.
    store->set({s("m2"), std::nullopt, std::nullopt}, key("h", "t"));
    EXPECT_EQ(readAll(path() + ".bad"), damaged);
    EXPECT_EQ(ChatControlsStore(path()).all().value(key("h", "t")).model, s("m2"));
    EXPECT_EQ(lines.size(), 3);
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("m-secret-41")) << line.toStdString();
}

TEST_F(ChatControlsStoreFailureTest, UnreadableFileIsKeptAsideOrLeftAlone) {
    // The path becomes a link to /proc/self/mem, which can be opened but fails when read from its
    // start. This gives a read error that does not depend on file permissions.
    test::plantUnreadableFile(path());
    test::blockKeptCopy(path());
    auto store = open();
    EXPECT_TRUE(store->all().isEmpty());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("Could not read " + path() + ": Input/output error."))
        << lines[0].toStdString();

    store->set({s("m"), std::nullopt, std::nullopt}, key("h", "t"));
    EXPECT_EQ(test::linkTarget(path()), QStringLiteral("/proc/self/mem"));
    test::unblockKeptCopy(path());
    store->set({s("m2"), std::nullopt, std::nullopt}, key("h", "t"));
    // The link itself was moved aside, not a copy of its contents, which could not be read.
    EXPECT_EQ(test::linkTarget(path() + ".bad"), QStringLiteral("/proc/self/mem"));
    EXPECT_EQ(ChatControlsStore(path()).all().size(), 1);
}

TEST_F(ChatControlsStoreFailureTest, TemporariesOfInterruptedWritesGoWhenTheStoreOpens) {
    const QString a = test::leaveInterruptedWrite(path());
    const QString b = test::leaveInterruptedWrite(path() + ".bad");
    // A leftover that belongs to a different file in the same folder, which opening this store
    // must not touch.
    const QString other = test::leaveInterruptedWrite(dir.filePath("invitations.json"));
    auto store = open();
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(lines, QStringList{"Removed 2 unfinished temporary files of " + path() + "."});
}

TEST_F(ChatControlsStoreFailureTest, FileIs0600WhateverTheUmask) {
    // With a umask of 0 nothing is masked off, so the 0600 below has to come from the store's own
    // choice of mode.
    test::withUmask(0, [&] { open()->set({s("m"), std::nullopt, std::nullopt}, key("h", "t")); });
    EXPECT_EQ(modeOf(path()), 0600);
    EXPECT_TRUE(lines.isEmpty());
}

} // namespace
