/*
 * Checks that InvitationLedger's answers in memory and its JSON file agree: invitation end times
 * by host and phone, revocations by phone, and hosts that still owe a revoke-all. A typical test
 * plants or omits the file, opens a ledger, which loads it, makes changes through the ledger, then
 * reads the raw bytes or opens a second ledger on the same path. Planting must come before
 * opening, because later changes work from what was loaded. The later tests add a captured log and
 * make reads, kept copies or writes fail, to show what stays on disk and what is reported.
 */
#include "InvitationLedger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "FileTestSupport.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

using tevra::InvitationLedger;
using Revocation = InvitationLedger::Revocation;

namespace {

using tevra::test::modeOf;
using tevra::test::readAll;
using tevra::test::writeAll;

// GoogleTest builds a new fixture for each test, so each one starts with its own empty folder. No
// ledger is opened here, because many tests must plant a file or change modes before loading
// happens.
class InvitationLedgerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Builds a name without creating anything, so a ledger opened on it starts from a missing file
    // unless the test wrote one.
    QString path() const { return dir.filePath(QStringLiteral("invitations.json")); }
    // Parses what is on disk, not what a ledger holds in memory. Text that is not a JSON object
    // gives an empty object, so later lookups fail their expectations instead of crashing.
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readAll(path())).object(); }

    // Runs `op` with the file removed first; true when the op wrote the file again.
    template <typename Op> bool writes(Op op) {
        // With the file gone, its existence afterwards is the signal, which also catches a rewrite
        // with identical bytes. The ledger must be open already, since one opened inside `op`
        // would load nothing. After a false result the file stays missing.
        QFile::remove(path());
        op();
        return QFileInfo::exists(path());
    }
};

TEST_F(InvitationLedgerTest, MissingFileStartsEmptyAndCreatesNothingUntilFirstWrite) {
    // Two folder levels are missing, so the first write has to create both.
    const QString nested = dir.filePath(QStringLiteral("a/b/invitations.json"));
    InvitationLedger ledger(nested);
    EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("h"), QStringLiteral("d")));
    EXPECT_TRUE(ledger.revoked().isEmpty());
    // Neither call has anything to change, so neither may bring the folders into being.
    ledger.prune(1000);
    ledger.setRevocation(QStringLiteral("d"), std::nullopt);
    // Checking the outermost folder is enough: without it neither the inner folder nor the file
    // can exist.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a"))));

    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 5000);
    EXPECT_EQ(modeOf(nested), 0600);
    // Both new levels are checked, because setting the mode on the innermost folder alone would
    // leave the outer one open to others.
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a/b"))), 0700);
}

TEST_F(InvitationLedgerTest, ExistingFolderKeepsItsMode) {
    // QTemporaryDir makes its folder 0700, the mode the ledger gives its own folders. Changing it
    // to 0750 first makes an unwanted mode change visible.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0750), 0);
    InvitationLedger ledger(path());
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 5000);
    EXPECT_EQ(modeOf(dir.path()), 0750);
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(InvitationLedgerTest, RoundTripAndFileFormat) {
    {
        // The inner scope ends this ledger before the checks, so what follows can come from the
        // file alone.
        InvitationLedger ledger(path());
        // Larger than 32 bits and with a fraction, yet exact as a double, so a loss through
        // integer or float storage would show in the equality checks.
        ledger.recordInvitation(QStringLiteral("/work/a"), QStringLiteral("phone-1"), 1700000000123.5);
        ledger.recordInvitation(QStringLiteral("/work/a"), QStringLiteral("phone-2"), 10);
        ledger.recordInvitation(QStringLiteral("/work/a"), QStringLiteral("phone-2"), 20); // overwrites
        ledger.recordInvitation(QStringLiteral("/work/b"), QStringLiteral("phone-1"), 30);
        // The pending hosts are deliberately not in sorted order: "/work/b" must still come before
        // "/work/a" after saving and loading.
        ledger.setRevocation(QStringLiteral("phone-9"),
                             Revocation{{QStringLiteral("/work/b"), QStringLiteral("/work/a")}, false, 42});
        ledger.setRevocation(QStringLiteral("phone-8"), Revocation{{}, true, 7});
    }
    const QJsonObject root = fileObject();
    // An exact key list also shows that "revokeAllOwed" is left out while no host owes one.
    EXPECT_EQ(root.keys(), (QStringList{QStringLiteral("invited"), QStringLiteral("revoked")}));
    const QJsonObject invited = root.value(QStringLiteral("invited")).toObject();
    EXPECT_EQ(invited.value(QStringLiteral("/work/a")).toObject().value(QStringLiteral("phone-1")).toDouble(),
              1700000000123.5);
    EXPECT_EQ(invited.value(QStringLiteral("/work/a")).toObject().value(QStringLiteral("phone-2")).toDouble(),
              20);
    const QJsonObject revocation =
        root.value(QStringLiteral("revoked")).toObject().value(QStringLiteral("phone-9")).toObject();
    EXPECT_EQ(revocation.value(QStringLiteral("pending")).toArray(),
              (QJsonArray{QStringLiteral("/work/b"), QStringLiteral("/work/a")}));
    // Compared as a QJsonValue because toBool() would also return false for a missing or wrongly
    // typed member.
    EXPECT_EQ(revocation.value(QStringLiteral("settled")), QJsonValue(false));
    EXPECT_EQ(revocation.value(QStringLiteral("at")).toDouble(), 42);
    // The file is written in compact form; Qt's indented form would contain line breaks.
    EXPECT_FALSE(readAll(path()).contains('\n'));

    InvitationLedger reloaded(path());
    EXPECT_EQ(reloaded.invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-1")), 1700000000123.5);
    EXPECT_EQ(reloaded.invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-2")), 20);
    EXPECT_EQ(reloaded.invitedUntil(QStringLiteral("/work/b"), QStringLiteral("phone-1")), 30);
    // Both host and phone must match: phone-2 was invited to "/work/a", and that gives it nothing
    // at "/work/b".
    EXPECT_FALSE(reloaded.invitedUntil(QStringLiteral("/work/b"), QStringLiteral("phone-2")));
    ASSERT_EQ(reloaded.revoked().size(), 2);
    EXPECT_EQ(reloaded.revoked().value(QStringLiteral("phone-9")),
              (Revocation{{QStringLiteral("/work/b"), QStringLiteral("/work/a")}, false, 42}));
    EXPECT_EQ(reloaded.revoked().value(QStringLiteral("phone-8")), (Revocation{{}, true, 7}));
}

TEST_F(InvitationLedgerTest, ExtraMembersAreIgnoredAndWholeNumbersReadAsDoubles) {
    // Unknown members appear at two levels, "note" inside a revocation and "other" at the root.
    // Neither makes the file count as damaged, so a file with added fields still loads.
    writeAll(
        path(),
        R"({"invited":{"h":{"d":1700000000000}},"revoked":{"x":{"pending":["h"],"settled":false,"at":5,"note":1}},"other":[]})");
    InvitationLedger ledger(path());
    EXPECT_EQ(ledger.invitedUntil(QStringLiteral("h"), QStringLiteral("d")), 1700000000000.0);
    EXPECT_EQ(ledger.revoked().value(QStringLiteral("x")), (Revocation{{QStringLiteral("h")}, false, 5}));
}

TEST_F(InvitationLedgerTest, HostsOwingARevokeAllAreKeptAndFilesWithoutThemStillRead) {
    // "revokeAllOwed" may be absent, unlike "invited" and "revoked", whose absence makes the file
    // damaged.
    writeAll(path(), R"({"invited":{},"revoked":{}})");
    {
        InvitationLedger ledger(path());
        EXPECT_TRUE(ledger.revokeAllOwed().isEmpty());
        // Adding "/b" before "/a" shows that the order of adding is kept, not sorted. The second
        // "/a" is a duplicate and must not add an entry.
        ledger.setRevokeAllOwed(QStringLiteral("/b"), true);
        ledger.setRevokeAllOwed(QStringLiteral("/a"), true);
        ledger.setRevokeAllOwed(QStringLiteral("/a"), true);
    }
    InvitationLedger ledger(path());
    EXPECT_EQ(ledger.revokeAllOwed(), (QStringList{QStringLiteral("/b"), QStringLiteral("/a")}));
    // A host leaves the list in two ways: by being forgotten, or by having its flag cleared. Once
    // both are gone the key is dropped, not written as an empty array.
    ledger.forget(QStringLiteral("/b"));
    ledger.setRevokeAllOwed(QStringLiteral("/a"), false);
    EXPECT_EQ(readAll(path()), QByteArray(R"({"invited":{},"revoked":{}})")) << "nothing owed, no key";
}

TEST_F(InvitationLedgerTest, DamagedFileStartsEmptyAndIsKeptAsideBeforeTheFirstWrite) {
    // Loading is all or nothing. Several cases hold a valid invitation for "h" and "d" beside a
    // broken revocation, and the lookup must still find nothing. A wrong type counts as damage
    // just as a missing member does: "1" is not a time and 1 is not a boolean.
    const char* cases[] = {
        "not json",
        "[]",
        R"({"invited":{}})",
        R"({"revoked":{}})",
        R"({"invited":{"h":{"d":1}},"revoked":{"x":{"pending":[],"settled":true}}})",
        R"({"invited":{"h":{"d":1}},"revoked":{"x":{"pending":[],"at":1}}})",
        R"({"invited":{"h":{"d":1}},"revoked":{"x":{"settled":true,"at":1}}})",
        R"({"invited":{"h":{"d":"1"}},"revoked":{}})",
        R"({"invited":{"h":[]},"revoked":{}})",
        R"({"invited":{"h":{"d":1}},"revoked":{"x":{"pending":[3],"settled":true,"at":1}}})",
        R"({"invited":{"h":{"d":1}},"revoked":{"x":{"pending":[],"settled":1,"at":1}}})",
        R"({"invited":[],"revoked":{}})",
        R"({"invited":{},"revoked":{},"revokeAllOwed":"h"})",
        R"({"invited":{},"revoked":{},"revokeAllOwed":[1]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // Removes the previous case's copy, so a copy found below must come from this case.
        QFile::remove(path() + QStringLiteral(".bad"));
        writeAll(path(), text);
        InvitationLedger ledger(path());
        EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("h"), QStringLiteral("d")));
        EXPECT_TRUE(ledger.revoked().isEmpty());
        EXPECT_EQ(readAll(path()), QByteArray(text)); // untouched by loading

        // The first change after loading damage first puts the old bytes aside, then replaces the
        // file.
        ledger.recordInvitation(QStringLiteral("h2"), QStringLiteral("d2"), 9);
        EXPECT_EQ(readAll(path() + QStringLiteral(".bad")), QByteArray(text));
        EXPECT_EQ(modeOf(path() + QStringLiteral(".bad")), 0600);
        // A fresh ledger reads the file back, which proves that the replacement is valid and not
        // just present in memory.
        EXPECT_EQ(InvitationLedger(path()).invitedUntil(QStringLiteral("h2"), QStringLiteral("d2")), 9);

        // Only the first write after loading keeps a copy.
        ledger.recordInvitation(QStringLiteral("h3"), QStringLiteral("d3"), 9);
        // By now the main file holds good JSON, so copying again would overwrite the damaged text
        // with the ledger's own output.
        EXPECT_EQ(readAll(path() + QStringLiteral(".bad")), QByteArray(text));
    }
}

TEST_F(InvitationLedgerTest, GoodFileLeavesNoCopy) {
    // Two separate ledgers are needed: the second loads an existing good file and then replaces
    // it, which must not be treated like replacing a damaged one.
    InvitationLedger(path()).recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 1);
    InvitationLedger(path()).recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 2);
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".bad")));
}

TEST_F(InvitationLedgerTest, PruneDropsEndedInvitationsAndOldSettledRevocations) {
    const double now = 10'000'000'000.0;
    // 30 days in milliseconds: 30 * 86,400,000 = 2,592,000,000.
    const double month = 2'592'000'000.0;
    // Planted by hand, since a host with no phones cannot be made through recordInvitation. The
    // times sit on the boundaries. An end equal to now is dropped and now + 1 stays. A settled
    // revocation at now - month (7,408,000,000) stays, and one a millisecond older goes. The
    // unsettled one is twelve months old, which gives a negative time, and stays because age does
    // not count until it is settled.
    writeAll(
        path(),
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("invited"),
                 QJsonObject{{QStringLiteral("h1"), QJsonObject{{QStringLiteral("ends-now"), now},
                                                                {QStringLiteral("ends-later"), now + 1}}},
                             {QStringLiteral("h2"), QJsonObject{{QStringLiteral("old"), now - 1}}},
                             {QStringLiteral("empty"), QJsonObject{}}}},
                {QStringLiteral("revoked"),
                 QJsonObject{
                     {QStringLiteral("settled-month"), QJsonObject{{QStringLiteral("pending"), QJsonArray{}},
                                                                   {QStringLiteral("settled"), true},
                                                                   {QStringLiteral("at"), now - month}}},
                     {QStringLiteral("settled-older"), QJsonObject{{QStringLiteral("pending"), QJsonArray{}},
                                                                   {QStringLiteral("settled"), true},
                                                                   {QStringLiteral("at"), now - month - 1}}},
                     {QStringLiteral("unsettled-year"),
                      QJsonObject{{QStringLiteral("pending"), QJsonArray{QStringLiteral("h1")}},
                                  {QStringLiteral("settled"), false},
                                  {QStringLiteral("at"), now - 12 * month}}}}}})
            .toJson());
    InvitationLedger ledger(path());
    EXPECT_TRUE(writes([&] { ledger.prune(now); }));

    EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("h1"), QStringLiteral("ends-now")));
    EXPECT_EQ(ledger.invitedUntil(QStringLiteral("h1"), QStringLiteral("ends-later")), now + 1);
    EXPECT_EQ(ledger.revoked().keys(),
              (QStringList{QStringLiteral("settled-month"), QStringLiteral("unsettled-year")}));
    const QJsonObject invited = fileObject().value(QStringLiteral("invited")).toObject();
    EXPECT_FALSE(invited.contains(QStringLiteral("h2")));   // emptied by pruning: removed
    EXPECT_TRUE(invited.contains(QStringLiteral("empty"))); // already empty, lost nothing: kept

    // The same time again finds nothing to drop, so nothing is written. The host that was already
    // empty does not count as a change.
    EXPECT_FALSE(writes([&] { ledger.prune(now); }));
}

TEST_F(InvitationLedgerTest, ForgetDropsTheHostFromInvitationsAndPendingLists) {
    InvitationLedger ledger(path());
    ledger.recordInvitation(QStringLiteral("gone"), QStringLiteral("d"), 50);
    ledger.recordInvitation(QStringLiteral("kept"), QStringLiteral("d"), 60);
    // "gone" is listed twice, and forgetting must remove both entries, not just the first.
    ledger.setRevocation(
        QStringLiteral("two-hosts"),
        Revocation{{QStringLiteral("gone"), QStringLiteral("kept"), QStringLiteral("gone")}, false, 1});
    // Its only pending host is the one to be forgotten. The list becomes empty, so forget also
    // marks the revocation settled, while its time stays 2.
    ledger.setRevocation(QStringLiteral("one-host"), Revocation{{QStringLiteral("gone")}, false, 2});
    ledger.setRevocation(QStringLiteral("elsewhere"), Revocation{{QStringLiteral("kept")}, false, 3});

    EXPECT_TRUE(writes([&] { ledger.forget(QStringLiteral("gone")); }));
    EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("gone"), QStringLiteral("d")));
    EXPECT_EQ(ledger.invitedUntil(QStringLiteral("kept"), QStringLiteral("d")), 60);
    EXPECT_EQ(ledger.revoked().value(QStringLiteral("two-hosts")),
              (Revocation{{QStringLiteral("kept")}, false, 1}));
    EXPECT_EQ(ledger.revoked().value(QStringLiteral("one-host")), (Revocation{{}, true, 2}));
    EXPECT_EQ(ledger.revoked().value(QStringLiteral("elsewhere")),
              (Revocation{{QStringLiteral("kept")}, false, 3}));

    // forget writes even when the host is unknown, unlike prune and setRevocation, which skip the
    // write when nothing changes.
    EXPECT_TRUE(writes([&] { ledger.forget(QStringLiteral("nowhere")); }));
    EXPECT_EQ(InvitationLedger(path()).revoked(), ledger.revoked());
}

TEST_F(InvitationLedgerTest, SetRevocationWritesOnlyOnChange) {
    InvitationLedger ledger(path());
    // Same hosts, flag and time in a different order. Order is part of equality, so going from one
    // to the other counts as a change.
    const Revocation ab{{QStringLiteral("a"), QStringLiteral("b")}, false, 5};
    const Revocation ba{{QStringLiteral("b"), QStringLiteral("a")}, false, 5};

    EXPECT_FALSE(writes([&] { ledger.setRevocation(QStringLiteral("d"), std::nullopt); }));
    EXPECT_TRUE(writes([&] { ledger.setRevocation(QStringLiteral("d"), ab); }));
    // The file was written by the step before and is removed again here, yet no write follows: the
    // comparison is with the value in memory, not with the disk.
    EXPECT_FALSE(writes([&] { ledger.setRevocation(QStringLiteral("d"), ab); }));
    EXPECT_TRUE(writes([&] { ledger.setRevocation(QStringLiteral("d"), ba); }));
    EXPECT_EQ(ledger.revoked().value(QStringLiteral("d")), ba);
    // Here the settled flag alone differs, and in the next step the time alone. Each must be
    // enough to cause a write.
    EXPECT_TRUE(writes([&] { ledger.setRevocation(QStringLiteral("d"), Revocation{ba.pending, true, 5}); }));
    EXPECT_TRUE(writes([&] { ledger.setRevocation(QStringLiteral("d"), Revocation{ba.pending, true, 6}); }));
    EXPECT_TRUE(writes([&] { ledger.setRevocation(QStringLiteral("d"), std::nullopt); }));
    EXPECT_TRUE(ledger.revoked().isEmpty());
    EXPECT_TRUE(InvitationLedger(path()).revoked().isEmpty());
}

TEST_F(InvitationLedgerTest, ClearLeavesAFileWithTwoEmptyMaps) {
    InvitationLedger ledger(path());
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 5);
    ledger.setRevocation(QStringLiteral("d"), Revocation{{QStringLiteral("h")}, false, 1});
    ledger.clear();
    EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("h"), QStringLiteral("d")));
    EXPECT_TRUE(ledger.revoked().isEmpty());
    // Comparing the whole object also rules out leftover keys. Clearing writes an empty ledger and
    // does not delete the file.
    EXPECT_EQ(fileObject(), (QJsonObject{{QStringLiteral("invited"), QJsonObject{}},
                                         {QStringLiteral("revoked"), QJsonObject{}}}));
    EXPECT_EQ(modeOf(path()), 0600);
}

TEST_F(InvitationLedgerTest, ClearAlsoRemovesTheCopyOfADamagedFile) {
    writeAll(path(), "{");
    InvitationLedger ledger(path());
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 5);
    // Without this the final check could pass simply because no copy was ever made.
    ASSERT_TRUE(QFileInfo::exists(path() + QStringLiteral(".bad")));
    ledger.clear();
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".bad")));
}

TEST_F(InvitationLedgerTest, InMemoryLedgerWorksWithoutTouchingTheDisk) {
    // The working directory belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    const QString before = QDir::currentPath();
    // Any file written under a relative name would now land in the fixture's folder, where the
    // listing below would find it.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        InvitationLedger ledger;
        EXPECT_FALSE(ledger.url());
        ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 5);
        ledger.setRevocation(QStringLiteral("d"), Revocation{{QStringLiteral("h")}, false, 1});
        EXPECT_EQ(ledger.invitedUntil(QStringLiteral("h"), QStringLiteral("d")), 5);
        ledger.forget(QStringLiteral("h"));
        EXPECT_EQ(ledger.revoked().value(QStringLiteral("d")), (Revocation{{}, true, 1}));
        // Forgetting the host settled the revocation at time 1, and 1e13 is far more than a month
        // later, so pruning drops it.
        ledger.prune(1e13);
        EXPECT_TRUE(ledger.revoked().isEmpty());
        ledger.clear();
    }
    // Hidden entries are included so that a leftover temporary with a leading dot would be seen
    // too.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QDir::setCurrent(before);
}

} // namespace

// Qt would write NaN and infinity as null, and such a file would read back as damaged:
// every invitation in it would be lost at the next launch.
TEST_F(InvitationLedgerTest, TimesWithoutJsonFormAreNeverWrittenAndNaNEndsArePruned) {
    InvitationLedger ledger(path());
    ledger.recordInvitation(QStringLiteral("/work/a"), QStringLiteral("phone-1"), 5000);
    // The last bytes written while all times were finite, kept to compare with the file after the
    // two changes that cannot be saved.
    const QByteArray good = readAll(path());
    ledger.recordInvitation(QStringLiteral("/work/a"), QStringLiteral("phone-2"), std::nan(""));
    ledger.setRevocation(QStringLiteral("phone-3"), Revocation{{}, true, INFINITY});
    // The whole save is held back, not just the bad entry. Memory has both new values, while the
    // file keeps its earlier content.
    EXPECT_EQ(readAll(path()), good);
    EXPECT_EQ(InvitationLedger(path()).invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-1")),
              5000);

    // An end that is not greater than now goes, NaN included; the infinite revocation
    // time still blocks the write until it is replaced.
    ledger.prune(1000);
    // Any comparison with NaN is false, so keeping an end only if it is greater than now drops
    // NaN, while dropping it if it is at or below now would have kept it.
    EXPECT_FALSE(ledger.invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-2")));
    // This replaces the last value without a JSON form, so the ledger can be saved again, phone-1
    // included.
    ledger.setRevocation(QStringLiteral("phone-3"), Revocation{{}, true, 900});
    InvitationLedger reloaded(path());
    EXPECT_EQ(reloaded.invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-1")), 5000);
    EXPECT_FALSE(reloaded.invitedUntil(QStringLiteral("/work/a"), QStringLiteral("phone-2")));
    EXPECT_EQ(reloaded.revoked().value(QStringLiteral("phone-3")), (Revocation{{}, true, 900}));
    EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".bad")));
}

namespace {

using tevra::test::blockKeptCopy;
using tevra::test::linkTarget;
using tevra::test::plantUnreadableFile;
using tevra::test::unblockKeptCopy;

// Adds a captured log, so tests can check what was reported and how often as well as what reached
// the disk.
class LedgerFailureTest : public InvitationLedgerTest {
protected:
    QStringList lines;
    // The callback points back to this fixture, so ledgers using it must not outlive it. Those in
    // the tests are locals and end first.
    tevra::StoreLog log() {
        return [this](const QString& line) { lines.append(line); };
    }
    // Loading happens in the constructor, so lines about a damaged or unreadable file are already
    // in `lines` when this returns.
    std::unique_ptr<InvitationLedger> open() { return std::make_unique<InvitationLedger>(path(), log()); }
};

// The copy of a damaged file was made and its result ignored: when it could not be written
// the damaged file was replaced all the same.
TEST_F(LedgerFailureTest, DamagedFileThatCannotBeKeptAsideIsNotReplaced) {
    // The phone name is a marker: the loop at the end checks that no log line repeats content from
    // the file.
    const QByteArray damaged = R"({"invited":{"/work/a":{"phone-secret-7731":12}}})";
    writeAll(path(), damaged);
    blockKeptCopy(path());
    auto ledger = open();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(path() + " is damaged (\"revoked\" is missing"))
        << lines[0].toStdString();

    // Both changes are refused on disk but stay in memory, to be saved by a later write.
    ledger->recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 9);
    ledger->recordInvitation(QStringLiteral("h"), QStringLiteral("e"), 9);
    EXPECT_EQ(readAll(path()), damaged);
    ASSERT_EQ(lines.size(), 2); // the refusal once, not at every change
    EXPECT_TRUE(lines[1].startsWith("Did not save " + path())) << lines[1].toStdString();

    // Once the copy can be made, the next change keeps it and writes the file.
    unblockKeptCopy(path());
    ledger->recordInvitation(QStringLiteral("h"), QStringLiteral("f"), 9);
    EXPECT_EQ(readAll(path() + ".bad"), damaged);
    // "d" was recorded while saving was refused. Finding it here shows that a write saves the
    // whole ledger, not just the latest change.
    EXPECT_EQ(InvitationLedger(path()).invitedUntil(QStringLiteral("h"), QStringLiteral("d")), 9);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], "Kept " + path() + " as " + path() + ".bad before replacing it.");
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains("phone-secret-7731")) << line.toStdString();
}

// A file that exists but could not be read was taken for an empty ledger and replaced.
TEST_F(LedgerFailureTest, UnreadableFileIsKeptAsideOrLeftAlone) {
    // Leaves a link to /proc/self/mem at the path. On Linux that opens but fails when read from
    // the start, which gives the input/output error expected below, even for root.
    plantUnreadableFile(path());
    auto ledger = open();
    EXPECT_TRUE(ledger->revoked().isEmpty());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "Could not read " + path() +
                            ": Input/output error. Starting without it; it stays in place and is kept aside "
                            "before anything replaces it.");

    blockKeptCopy(path());
    ledger->recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 9);
    // The link still has its old target, so the refused save neither replaced it nor wrote through
    // it.
    EXPECT_EQ(linkTarget(path()), QStringLiteral("/proc/self/mem"));
    EXPECT_TRUE(lines.last().startsWith("Did not save " + path())) << lines.last().toStdString();

    unblockKeptCopy(path());
    ledger->recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 10);
    // The content cannot be read, so what is kept aside is the link itself, with the same target.
    EXPECT_EQ(linkTarget(path() + ".bad"), QStringLiteral("/proc/self/mem"));
    EXPECT_EQ(InvitationLedger(path()).invitedUntil(QStringLiteral("h"), QStringLiteral("d")), 10);
}

TEST_F(LedgerFailureTest, TemporariesOfInterruptedWritesGoWhenTheLedgerOpens) {
    // A good file must exist first, to show that the cleanup leaves it alone. This ledger has no
    // log, so `lines` stays empty.
    InvitationLedger(path()).recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 9);
    QStringList own;
    for (int i = 0; i < 3; ++i)
        own.append(tevra::test::leaveInterruptedWrite(path()));
    // Writing the kept copy can be interrupted too, so its temporaries are cleaned up along with
    // the ledger's own.
    own.append(tevra::test::leaveInterruptedWrite(path() + ".bad"));
    // Another store's temporary in the same folder must survive, as that store may still be using
    // it.
    const QString other = tevra::test::leaveInterruptedWrite(dir.filePath("chat-controls.json"));
    // Begins like a hidden file derived from the ledger's name but is not a temporary, so matching
    // on that beginning alone would delete it.
    writeAll(dir.filePath(".invitations.json.notes"), "not ours");

    auto ledger = open();
    for (const QString& temporary : own)
        EXPECT_FALSE(QFileInfo::exists(temporary)) << temporary.toStdString();
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(".invitations.json.notes")));
    EXPECT_EQ(ledger->invitedUntil(QStringLiteral("h"), QStringLiteral("d")), 9);
    // Three temporaries of the ledger and one of its kept copy make 4, reported together in one
    // line.
    EXPECT_EQ(lines, QStringList{"Removed 4 unfinished temporary files of " + path() + "."});
}

TEST_F(LedgerFailureTest, FailedWritesAreLoggedOncePerRun) {
    const QString nested = dir.filePath(QStringLiteral("blocker/invitations.json"));
    // A regular file stands where the folder must go, so creating the folder fails whatever the
    // permissions are.
    writeAll(dir.filePath(QStringLiteral("blocker")), "a file where the folder should be");
    InvitationLedger ledger(nested, log());
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 9);
    // The second failure adds no line, but its invitation stays in memory for a later save.
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("e"), 9);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Could not save " + nested)) << lines[0].toStdString();

    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    // No retry happens by itself here: the next change triggers the save, and that also writes "e"
    // from the failed attempt. The recovery is not logged.
    ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("f"), 9);
    EXPECT_EQ(InvitationLedger(nested).invitedUntil(QStringLiteral("h"), QStringLiteral("e")), 9);
    EXPECT_EQ(lines.size(), 1);
}

TEST_F(LedgerFailureTest, FilesAre0600AndFoldersAre0700WhateverTheUmask) {
    const QString nested = dir.filePath(QStringLiteral("storage/invitations.json"));
    // A umask of 0 removes no permission bits, so the strict modes below must come from the ledger
    // itself and not from the environment.
    tevra::test::withUmask(0, [&] {
        InvitationLedger ledger(nested);
        ledger.recordInvitation(QStringLiteral("h"), QStringLiteral("d"), 9);
    });
    EXPECT_EQ(modeOf(nested), 0600);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("storage"))), 0700);
}

} // namespace
