// Staging and packing the diagnostics, the export through the model, and the chat data a
// logout removes.

#include "DiagnosticsExport.h"
#include "AppTestSupport.h"
#include "Diagnostics.h"
#include "LocalChatData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Missing parent folders are made first, since opening a file does not create them. A failed
// ASSERT returns from this helper only, so the calling test goes on and fails at its own checks.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a wrong
// content. Decoding as UTF-8 turns invalid bytes into U+FFFD, which the test of the cut log relies
// on.
QString readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The entries of a zip file with their contents, as libzip reads them back.
QMap<QString, QByteArray> unzip(const QString& path) {
    QMap<QString, QByteArray> out;
    int error = 0;
    // ZIP_CHECKCONS makes libzip apply stricter consistency checks and refuse an archive that
    // fails them, so a successful open already says something about the export. ASSERT cannot be
    // used in a function that returns a value, hence ADD_FAILURE and an empty map.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        ADD_FAILURE() << "zip_open failed with " << error;
        return out;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0)
            continue;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        // Folder entries have no data, so they skip the read and go into the map with empty
        // contents. That lets a test look for a name such as "host-logs/".
        if (st.size > 0) {
            zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
            if (file) {
                zip_fread(file, data.data(), st.size);
                zip_fclose(file);
            }
        }
        out.insert(QString::fromUtf8(st.name), data);
    }
    zip_close(archive);
    return out;
}

// Parameters, not captures: they live in the coroutine's frame for as long as it runs.
QCoro::Task<> runExport(AppModel* model, QString path, std::optional<std::optional<QString>>* result) {
    auto task = model->diagnostics().exportDiagnostics(path);
    *result = co_await std::move(task);
}

} // namespace

TEST(DiagnosticsExport, StagesTheTailOfHostLogsRedacted) {
    QTemporaryDir dir;
    const QString host = dir.path() + "/host";
    // 20 MiB whose kept part begins in the middle of a two-byte character.
    QByteArray big = QByteArray(20 * 1024 * 1024, 'a') + "\ntoken=s3cr3t-value\n";
    // Everything from this offset on is kept. The two bytes set around it form one character, with
    // the first just outside the kept part and the second just inside, so the tail starts with a
    // lone continuation byte.
    const qsizetype cut = big.size() - DiagnosticsExport::kHostLogTail;
    big[cut - 1] = char(0xC3);
    big[cut] = char(0xA9);
    writeFile(host + "/logs/big.log", big);
    writeFile(host + "/logs/sub/dir/run.log", "password: hunter22\nplain line");
    writeFile(host + "/logs/sub/notes.txt", "not a log");
    // The link's name ends in .log like a real log, so only its being a link can keep it out of
    // the list below. notes.txt is left out by its suffix.
    ASSERT_TRUE(QFile::link("/etc/hostname", host + "/logs/linked.log"));
    const QString out = dir.path() + "/stage";
    const auto staged = DiagnosticsExport::stage({"2024-01-01T00:00:00Z one", "2024-01-01T00:00:01Z two"},
                                                 host, {{"b", "2"}, {"a", "1"}}, out, std::nullopt);
    ASSERT_FALSE(staged.error) << staged.error->toStdString();
    EXPECT_EQ(staged.written,
              (QStringList{"about.txt", "app.log", "host-logs/big.log", "host-logs/sub/dir/run.log"}));
    EXPECT_EQ(readFile(out + "/app.log"), "2024-01-01T00:00:00Z one\n2024-01-01T00:00:01Z two\n");
    EXPECT_EQ(readFile(out + "/about.txt"), "a: 1\nb: 2\n");
    EXPECT_EQ(readFile(out + "/host-logs/sub/dir/run.log"), "password: [REDACTED]\nplain line");
    const QString tail = readFile(out + "/host-logs/big.log");
    EXPECT_TRUE(tail.startsWith(QChar(0xFFFD))) << "the cut character becomes the replacement character";
    EXPECT_TRUE(tail.endsWith("\ntoken=[REDACTED]\n"));
    // One replacement character for the lone byte, and "s3cr3t-value" now the shorter marker.
    EXPECT_EQ(tail.size(), DiagnosticsExport::kHostLogTail - 2);
}

TEST(DiagnosticsExport, AHugeHostLogIsNotReadWhole) {
    QTemporaryDir dir;
    const QString log = dir.path() + "/host/logs/huge.log";
    writeFile(log, "");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // 64 GiB, nearly all of it a hole: only a reader that seeks to the end copes.
    if (!f.resize(qint64(64) << 30))
        GTEST_SKIP() << "this file system has no room for a sparse 64 GiB file";
    // Writing past the hole puts the only real data at the very end. The file is closed before
    // staging so that the line has left Qt's buffer. The hole reads as zero bytes, each counted as
    // one character, so the staged length equals the limit exactly.
    ASSERT_TRUE(f.seek(f.size()));
    f.write("last line\n");
    f.close();
    const auto staged =
        DiagnosticsExport::stage({}, dir.path() + "/host", {}, dir.path() + "/stage", std::nullopt);
    ASSERT_FALSE(staged.error);
    const QString tail = readFile(dir.path() + "/stage/host-logs/huge.log");
    EXPECT_EQ(tail.size(), DiagnosticsExport::kHostLogTail);
    EXPECT_TRUE(tail.endsWith("last line\n"));
}

TEST(DiagnosticsExport, StagesTheFiveNewestHangReports) {
    QTemporaryDir dir;
    const QString hangs = dir.path() + "/hangs";
    // Seven reports are written in date order, so 01 and 02 are the ones to drop, and the five
    // kept are listed from oldest to newest. The host folder passed below does not exist, which
    // must not count as an error.
    for (int i = 1; i <= 7; ++i)
        writeFile(hangs + QString("/hang-2024-01-0%1-000000.txt").arg(i), "secret=abcdef\n");
    writeFile(hangs + "/other.txt", "x");
    const auto staged =
        DiagnosticsExport::stage({}, dir.path() + "/no-host", {}, dir.path() + "/stage", hangs);
    ASSERT_FALSE(staged.error);
    QStringList hangFiles = staged.written.filter("hangs/");
    EXPECT_EQ(hangFiles, (QStringList{"hangs/hang-2024-01-03-000000.txt", "hangs/hang-2024-01-04-000000.txt",
                                      "hangs/hang-2024-01-05-000000.txt", "hangs/hang-2024-01-06-000000.txt",
                                      "hangs/hang-2024-01-07-000000.txt"}));
    EXPECT_EQ(readFile(dir.path() + "/stage/hangs/hang-2024-01-07-000000.txt"), "secret=[REDACTED]\n");
    // Even without any log lines app.log is written, holding a single newline.
    EXPECT_EQ(readFile(dir.path() + "/stage/app.log"), "\n");
}

TEST(DiagnosticsExport, StagingFailureIsReported) {
    QTemporaryDir dir;
    // A regular file in place of a parent folder makes creating the stage fail whatever rights the
    // test runs with, which removed permissions would not do for root.
    writeFile(dir.path() + "/blocked", "a file where the folder should be");
    const auto staged =
        DiagnosticsExport::stage({}, dir.path(), {}, dir.path() + "/blocked/stage", std::nullopt);
    ASSERT_TRUE(staged.error);
    EXPECT_TRUE(staged.written.isEmpty());
    EXPECT_TRUE(DiagnosticsExport::zip(dir.path() + "/missing", dir.path() + "/x.zip")
                    ->startsWith("The logs could not be compressed ("));
}

TEST(DiagnosticsExport, ModelExportWritesAZipWithOneTopFolder) {
    AppHarness h;
    AppModel& m = h.make();
    writeFile(h.profile.hostDataURL + "/logs/host.log", "host says hi\n");
    writeFile(h.profile.storageURL + "/hangs/hang-2024-05-01-101010.txt", "sampled\n");
    m.diagnostics().append("bearer abcdefghijkl was used");
    const QString zipPath = h.dir.path() + "/out/Tevra Diagnostics.zip";
    QDir().mkpath(h.dir.path() + "/out");
    // The target already holds something that is not a zip. The export must replace it, since
    // leftovers of it would make the archive unreadable in the checks below.
    writeFile(zipPath, "an older export");

    // The outer optional is filled when the export has finished, the inner one holds the error
    // text and is empty on success. Waiting therefore looks at the outer and the outcome at the
    // inner.
    std::optional<std::optional<QString>> result;
    // The returned task is dropped at once. A QCoro task starts when it is called and runs on
    // without its handle, so waitUntil() only has to wait for the result.
    runExport(&m, zipPath, &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_FALSE(*result) << (*result)->toStdString();
    EXPECT_EQ(h.lastLog(), "Diagnostics exported");

    const QMap<QString, QByteArray> entries = unzip(zipPath);
    ASSERT_FALSE(entries.isEmpty());
    // The map is sorted by name, so any entry will do to find the top folder; the loop below then
    // checks that every entry lies under it. The name holds the date and time, with a dot in place
    // of the colon.
    const QString top = entries.firstKey().section('/', 0, 0);
    EXPECT_TRUE(
        QRegularExpression("^Tevra Diagnostics \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d$").match(top).hasMatch())
        << top.toStdString();
    for (const QString& name : entries.keys())
        EXPECT_TRUE(name.startsWith(top + "/")) << name.toStdString();
    EXPECT_TRUE(entries.contains(top + "/host-logs/"));
    EXPECT_TRUE(entries.contains(top + "/hangs/"));
    EXPECT_EQ(entries.value(top + "/host-logs/host.log"), "host says hi\n");
    EXPECT_EQ(entries.value(top + "/hangs/hang-2024-05-01-101010.txt"), "sampled\n");
    EXPECT_TRUE(entries.value(top + "/app.log").contains("bearer [REDACTED] was used"));
    const QStringList about =
        QString::fromUtf8(entries.value(top + "/about.txt")).split('\n', Qt::SkipEmptyParts);
    QStringList keys;
    for (const QString& line : about)
        keys.append(line.section(": ", 0, 0));
    EXPECT_EQ(keys,
              (QStringList{"account", "app", "build", "folders", "remoteWorkspaces", "system", "version"}));
    EXPECT_TRUE(about.contains("account: unknown"));
    EXPECT_TRUE(about.contains("folders: 1"));
    EXPECT_TRUE(about.contains("app: Tevra"));
    EXPECT_TRUE(QDir(h.dir.path() + "/tmp").isEmpty()) << "the staging folder is gone";

    // Folders are the owner's only, as the files are.
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    ASSERT_TRUE(archive);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        ASSERT_EQ(zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &system, &attributes), 0);
        EXPECT_EQ(system, ZIP_OPSYS_UNIX) << name.toStdString();
        // For entries marked as Unix, the upper 16 bits of the attributes hold the file mode.
        // 040700 is a folder open to its owner only, and 0100600 a regular file that only its
        // owner can read and write.
        EXPECT_EQ(attributes >> 16, name.endsWith('/') ? 040700u : 0100600u) << name.toStdString();
    }
    zip_close(archive);
}

TEST(DiagnosticsExport, ModelExportFailureIsLoggedAndReturned) {
    AppHarness h;
    AppModel& m = h.make();
    std::optional<std::optional<QString>> result;
    // Staging succeeds here and only writing the archive fails, as its folder does not exist. The
    // error must be both returned and logged, and the staging folder has to be removed on this
    // path too.
    runExport(&m, h.dir.path() + "/no/such/folder/x.zip", &result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
    ASSERT_TRUE(*result);
    EXPECT_TRUE((*result)->startsWith("The logs could not be compressed ("));
    EXPECT_EQ(h.lastLog(), "Diagnostics export failed: " + **result);
    EXPECT_TRUE(QDir(h.dir.path() + "/tmp").isEmpty());
}

TEST(LocalChatData, WipesWhatIsThereAndOnlyThat) {
    QTemporaryDir dir;
    const QString host = dir.path() + "/host";
    EXPECT_TRUE(LocalChatData::wipe(host).isEmpty());
    writeFile(host + "/globalStorage/desktop-account/a.json", "{}");
    writeFile(dir.path() + "/outside/keep.txt", "mine");
    // One of the two chat folders is a link to a folder outside. Wiping has to remove the link
    // itself and not descend into it, or keep.txt would be deleted.
    ASSERT_TRUE(QFile::link(dir.path() + "/outside", host + "/globalStorage/desktop-chats"));
    EXPECT_EQ(LocalChatData::wipe(host), (QStringList{"desktop-chats", "desktop-account"}));
    EXPECT_FALSE(QFileInfo::exists(host + "/globalStorage/desktop-account"));
    // isSymLink() looks at the link itself, while exists() follows it, so this also notices a link
    // that was left behind with its target gone.
    EXPECT_FALSE(QFileInfo(host + "/globalStorage/desktop-chats").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/outside/keep.txt")) << "a link's target is left alone";
}
