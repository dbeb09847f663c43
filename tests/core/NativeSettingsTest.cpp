/*
 * Checks how settings are decoded, loaded and saved, and how the default folder is adopted at
 * first launch, using real files in temporary directories. The settings live in two places, a JSON
 * file and a secret store holding the relay token, so many tests set up one side, run a load or
 * save, and then inspect both. The fake secret store exposes its values, call counters and forced
 * failure statuses, which lets a test prove that an access did not happen. State carries over
 * between calls on one store: a failed load changes what the next save does, and a failed token
 * read stays visible until a save writes the token.
 */
#include "DefaultFolder.h"
#include "FakeSecrets.h"
#include "FolderPath.h"
#include "NativeSettingsStore.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tevra;
using tevra::test::FakeSecrets;

namespace {

// QFile does not create parent directories, so a test writing below the nested folder must call
// mkpath first. A failed ASSERT here only leaves this helper; the calling test is marked as failed
// but keeps running.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file that cannot be opened reads as empty, the same as an empty file, so a comparison is only
// meaningful against content known to be non-empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The mask keeps the nine permission bits and drops the file type, so a regular file with st_mode
// 0100600 gives 0600. The result -1 cannot equal a masked mode, so a missing file fails a mode
// check. Links are followed.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

// Each test gets a fresh directory, secret store and log. The secret store is shared by pointer,
// so several stores made in one test see the same token, as successive launches would.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        secrets = std::make_shared<FakeSecrets>();
        // Neither "storage" nor "nested" exists at this point. Saving therefore has to create both
        // levels, and tests that plant a file have to create them first.
        url = dir.filePath("storage/nested/native-settings.json");
    }
    NativeSettingsStore makeStore() {
        NativeSettingsStore store(url, secrets);
        // The callback captures the fixture and not the local store, so it stays valid when the
        // store is returned by value.
        store.setLog([this](const QString& line) { logged.append(line); });
        return store;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeSecrets> secrets;
    QString url;
    QStringList logged;
};

} // namespace

TEST(NativeSettingsTest, DecodingRules) {
    struct Case {
        const char* label;
        const char* json;
        bool decodes;
    };
    // Null counts as absent, while a value of the wrong type in one of the five main keys rejects
    // the whole document. Only extraFolders and defaultFolderSetUp tolerate a wrong type.
    const Case cases[] = {
        {"empty object", "{}", true},
        {"nulls default",
         R"({"workspacePath":null,"relayEnabled":null,"relayURL":null,"relayToken":null,"cliPaths":null})",
         true},
        {"text relayEnabled", R"({"relayEnabled":"yes"})", false},
        {"numeric relayEnabled", R"({"relayEnabled":1})", false},
        {"numeric workspacePath", R"({"workspacePath":3})", false},
        {"array relayURL", R"({"relayURL":[]})", false},
        {"boolean relayToken", R"({"relayToken":true})", false},
        {"cliPaths as list", R"({"cliPaths":["a"]})", false},
        {"cliPaths with a number", R"({"cliPaths":{"claude":"/bin/c","codex":2}})", false},
        {"mistyped extras are ignored", R"({"extraFolders":"x","defaultFolderSetUp":1})", true},
        {"top-level array", "[]", false},
        {"top-level text", R"("x")", false},
        {"not JSON", "{", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NativeSettings::fromJson(QByteArray(c.json)).has_value(), c.decodes) << c.label;

    // The table only shows that this input decodes. These checks add that the ignored keys fall
    // back to their defaults.
    const auto lenient =
        NativeSettings::fromJson(QByteArray(R"({"extraFolders":"x","defaultFolderSetUp":1})"));
    ASSERT_TRUE(lenient);
    EXPECT_TRUE(lenient->extraFolders.isEmpty());
    EXPECT_FALSE(lenient->defaultFolderSetUp);
    EXPECT_EQ(*NativeSettings::fromJson(QByteArray("{}")), NativeSettings{});
}

TEST(NativeSettingsTest, ExtraFoldersAreCleaned) {
    QTemporaryDir home;
    const QString other = home.filePath("other");
    // Builds a home-relative spelling of a folder outside home: with home /home/u and a temporary
    // directory /tmp/x, this is "~/../../tmp/x/proj". It must normalise to the same path as the
    // absolute spelling.
    const QString tilde = "~/" + QDir::home().relativeFilePath(home.filePath("proj"));
    QJsonArray withNumber{tilde, home.filePath("proj") + "/", "  ", other};
    withNumber.append(5);
    QJsonObject json;
    json.insert("extraFolders", withNumber);
    // A non-text entry makes the whole list unreadable, which reads as empty.
    EXPECT_TRUE(NativeSettings::fromJson(json)->extraFolders.isEmpty());

    QJsonObject clean;
    // Four entries become two. The first two are spellings of one folder and collapse into its
    // normalised path, the blank one is dropped, and the remaining order is kept.
    clean.insert("extraFolders", QJsonArray{tilde, home.filePath("proj") + "/", "  ", other});
    const auto s = NativeSettings::fromJson(clean);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->extraFolders, (QStringList{FolderPath::normalize(home.filePath("proj")), other}));
}

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsWithoutKeychainRead) {
    NativeSettingsStore store = makeStore();
    EXPECT_EQ(store.load(), NativeSettings{});
    EXPECT_FALSE(store.loadFailed());
    // A missing file is not a failure, and it also ends the load before the secret store is asked.
    EXPECT_EQ(secrets->gets, 0);
}

TEST_F(SettingsStoreTest, WronglyTypedKeyFailsTheWholeFile) {
    QDir().mkpath(QFileInfo(url).absolutePath());
    writeFile(url, R"({"workspacePath":"/tmp","relayEnabled":"yes","relayURL":"wss://r"})");
    // The token is planted so that a load which still consulted the secret store would show up
    // twice: in the counter and as a difference from the defaults.
    secrets->values.insert("relay-token", "tok");
    NativeSettingsStore store = makeStore();
    EXPECT_EQ(store.load(), NativeSettings{});
    EXPECT_TRUE(store.loadFailed());
    EXPECT_EQ(secrets->gets, 0);
    // A damaged file is reported through loadFailed() and the log, while lastError() stays empty.
    EXPECT_EQ(store.lastError(), std::nullopt);
}

TEST_F(SettingsStoreTest, LoadTakesTokenFromKeychainNotFile) {
    QDir().mkpath(QFileInfo(url).absolutePath());
    writeFile(
        url,
        R"({"workspacePath":"/w","relayEnabled":true,"relayToken":"from-file","cliPaths":{"claude":"/c"}})");
    NativeSettingsStore store = makeStore();
    NativeSettings loaded = store.load();
    // The secret store is still empty here, so a non-empty result could only have come from the
    // file's own relayToken, which must be ignored.
    EXPECT_EQ(loaded.relayToken, "");
    EXPECT_EQ(loaded.workspacePath, "/w");
    EXPECT_TRUE(loaded.relayEnabled);
    EXPECT_EQ(loaded.cliPaths.value("claude"), "/c");

    secrets->values.insert("relay-token", "from-keychain");
    EXPECT_EQ(store.load().relayToken, "from-keychain");

    // With the token present but unreadable, the file part still loads. The failure goes into
    // relayTokenReadError() and lastError(), not into loadFailed().
    secrets->failGet = -25308;
    EXPECT_EQ(store.load().relayToken, "");
    EXPECT_FALSE(store.loadFailed());
    ASSERT_TRUE(store.relayTokenReadError());
    EXPECT_TRUE(store.relayTokenReadError()->startsWith("Could not read the relay token"));
    EXPECT_TRUE(store.relayTokenReadError()->contains("(Secret Service, status -25308)"));
    EXPECT_EQ(store.lastError(), store.relayTokenReadError());
}

TEST_F(SettingsStoreTest, SaveWritesPrivateFileWithoutToken) {
    NativeSettingsStore store = makeStore();
    NativeSettings s;
    s.workspacePath = "/w";
    s.relayEnabled = true;
    s.relayURL = "wss://relay";
    s.relayToken = "s3cret-token";
    s.cliPaths = {{"codex", "/usr/bin/codex"}};
    s.extraFolders = {"/a", "/b"};
    s.defaultFolderSetUp = true;

    // The second argument decides whether the token is written to the secret store. With false,
    // the counter must stay at zero even though the settings carry a token.
    ASSERT_TRUE(store.save(s, false));
    EXPECT_EQ(secrets->sets, 0);
    const QByteArray written = readFile(url);
    EXPECT_FALSE(written.contains("s3cret-token"));
    const QJsonObject json = QJsonDocument::fromJson(written).object();
    // The seven keys are the five main ones plus extraFolders and defaultFolderSetUp. The
    // relayToken key stays in the file, but with an empty value.
    EXPECT_EQ(json.size(), 7);
    EXPECT_EQ(json.value("relayToken"), QJsonValue(""));
    EXPECT_EQ(modeOf(url), 0600);
    // Both directory levels were created by this save, so both must be private, not just the
    // innermost one.
    EXPECT_EQ(modeOf(QFileInfo(url).absolutePath()), 0700);
    EXPECT_EQ(modeOf(dir.filePath("storage")), 0700);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(url).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"native-settings.json"});

    ASSERT_TRUE(store.save(s, true));
    EXPECT_EQ(secrets->values.value("relay-token"), "s3cret-token");
    EXPECT_FALSE(readFile(url).contains("s3cret-token"));

    // A second store has no memory of the save, so equality here proves that the file and the
    // secret store together restore every compared field, the token included.
    NativeSettings reloaded = makeStore().load();
    EXPECT_EQ(reloaded, s);

    // Saving an empty token with the flag set removes the stored item instead of storing an empty
    // string.
    s.relayToken.clear();
    ASSERT_TRUE(store.save(s, true));
    EXPECT_FALSE(secrets->values.contains("relay-token"));
}

TEST_F(SettingsStoreTest, ExistingFolderModeIsKept) {
    const QString folder = QFileInfo(url).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The private mode 0700 applies to folders the save creates itself. One that already exists
    // keeps the mode its owner gave it, here 0755.
    ASSERT_TRUE(makeStore().save(NativeSettings{}, false));
    EXPECT_EQ(modeOf(folder), 0755);
}

TEST_F(SettingsStoreTest, KeychainFailureLeavesFileAlone) {
    NativeSettingsStore store = makeStore();
    NativeSettings s;
    s.relayURL = "old";
    ASSERT_TRUE(store.save(s, false));
    const QByteArray before = readFile(url);

    // The token write fails, and the file must then be byte for byte as before. If the file were
    // replaced first, the new relayURL would end up beside the old token.
    secrets->failSet = -25293;
    s.relayURL = "new";
    s.relayToken = "t";
    EXPECT_FALSE(store.save(s, true));
    EXPECT_EQ(readFile(url), before);
    ASSERT_TRUE(store.lastError());
    EXPECT_TRUE(store.lastError()->startsWith("Could not save the relay token"));
}

TEST_F(SettingsStoreTest, ErrorFieldsFollowSaves) {
    NativeSettingsStore store = makeStore();
    // The forced failure stays set for the whole test, so the error that disappears at the end is
    // cleared by the save itself and not by a later read that worked.
    secrets->failGet = -25308;
    EXPECT_EQ(store.reloadRelayToken(), std::nullopt);
    const auto readError = store.relayTokenReadError();
    ASSERT_TRUE(readError);

    // A save that does not write the token keeps the read error visible.
    ASSERT_TRUE(store.save(NativeSettings{}, false));
    EXPECT_EQ(store.lastError(), readError);
    EXPECT_EQ(store.relayTokenReadError(), readError);

    // One that writes it clears both.
    ASSERT_TRUE(store.save(NativeSettings{}, true));
    EXPECT_EQ(store.relayTokenReadError(), std::nullopt);
    EXPECT_EQ(store.lastError(), std::nullopt);
}

TEST_F(SettingsStoreTest, UnwritableFolderFailsSave) {
    // A plain file takes the name of the first directory level, so "storage/nested" cannot be
    // created and the save has to report an error.
    writeFile(dir.filePath("storage"), "a file where a folder should be");
    NativeSettingsStore store = makeStore();
    EXPECT_FALSE(store.save(NativeSettings{}, false));
    EXPECT_TRUE(store.lastError().has_value());
}

TEST_F(SettingsStoreTest, UnreadableFileIsKeptBeforeFirstSave) {
    QDir().mkpath(QFileInfo(url).absolutePath());
    // This is well-formed JSON rejected only for the type of relayEnabled. The path in it serves
    // as a marker that must not turn up in the log.
    const QByteArray damaged = R"({"workspacePath":"/my/project","relayEnabled":"yes"})";
    writeFile(url, damaged);
    ASSERT_EQ(::chmod(QFile::encodeName(url).constData(), 0644), 0); // the copy shares no wider mode
    // An older copy already occupies the name, so the check on the kept copy also proves that it
    // is replaced by the newly damaged file.
    writeFile(url + ".bad", "an older copy");

    NativeSettingsStore store = makeStore();
    EXPECT_EQ(store.load(), NativeSettings{});
    ASSERT_TRUE(store.loadFailed());
    // The damage is logged by file and reason, never with the file's contents.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(url + " is damaged")) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains("\"relayEnabled\"")) << logged[0].toStdString();
    EXPECT_FALSE(logged[0].contains("/my/project"));

    NativeSettings s;
    s.workspacePath = "/new";
    ASSERT_TRUE(store.save(s, false));
    EXPECT_EQ(readFile(store.badFileURL()), damaged);
    EXPECT_EQ(modeOf(store.badFileURL()), 0600);
    EXPECT_EQ(NativeSettings::fromJson(readFile(url))->workspacePath, "/new");
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].contains("native-settings.json.bad"));

    // Only the first save after the failed load keeps a copy.
    s.workspacePath = "/newer";
    ASSERT_TRUE(store.save(s, false));
    EXPECT_EQ(readFile(store.badFileURL()), damaged);
    // The count stays at two because the second save has nothing left to keep. Copying again would
    // overwrite the damaged original with the good file from the first save.
    EXPECT_EQ(logged.size(), 2);
}

TEST_F(SettingsStoreTest, FileThatCannotBeReadIsNeverReplacedUnkept) {
    QDir().mkpath(QFileInfo(url).absolutePath());
    // The planted file is a link to /proc/self/mem, as the checks below show. It can be opened,
    // but reading from address zero gives an input/output error, which permission bits would not
    // achieve for root.
    test::plantUnreadableFile(url);
    NativeSettingsStore store = makeStore();
    EXPECT_EQ(store.load(), NativeSettings{});
    EXPECT_TRUE(store.loadFailed());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Could not read " + url + ": Input/output error."))
        << logged[0].toStdString();

    // When the copy cannot be kept, the save must refuse. The link still being in place afterwards
    // shows that the unreadable file was not overwritten.
    test::blockKeptCopy(url);
    EXPECT_FALSE(store.save(NativeSettings{}, false));
    EXPECT_TRUE(store.lastError().value_or("").startsWith("The unreadable settings file could not be kept"));
    EXPECT_EQ(test::linkTarget(url), "/proc/self/mem");
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].startsWith("Did not save " + url)) << logged[1].toStdString();

    test::unblockKeptCopy(url);
    NativeSettings s;
    s.workspacePath = "/new";
    ASSERT_TRUE(store.save(s, false));
    // The link itself ends up under the kept name, so keeping the file works even though its
    // contents cannot be read.
    EXPECT_EQ(test::linkTarget(store.badFileURL()), "/proc/self/mem");
    EXPECT_EQ(NativeSettings::fromJson(readFile(url))->workspacePath, "/new");
}

TEST_F(SettingsStoreTest, TemporariesOfInterruptedWritesGoAtLoad) {
    NativeSettingsStore store = makeStore();
    ASSERT_TRUE(store.save(NativeSettings{}, false));
    const QString left = test::leaveInterruptedWrite(url);
    store.load();
    EXPECT_FALSE(QFileInfo::exists(left));
    // Comparing the whole list also proves that the preceding save logged nothing and that exactly
    // one leftover was counted.
    EXPECT_EQ(logged, QStringList{"Removed 1 unfinished temporary file of " + url + "."});
}

// An extra folder's id is its normalised path; "/a/b /" used to load as "/a/b " and as
// "/a/b" after the next save and load, so the folder's host changed id at every launch.
TEST_F(SettingsStoreTest, ExtraFoldersKeepTheirIdsAcrossSaveAndLoad) {
    QDir().mkpath(QFileInfo(url).absolutePath());
    // Removing the last slash of "/srv/b /" exposes a trailing space that has to go as well. In
    // "/srv/c/.. /" the same steps expose "..", which then resolves to "/srv".
    writeFile(url, R"({"extraFolders":["/srv/b /","/srv/c/.. /","/srv/d"]})");
    NativeSettingsStore store = makeStore();
    const NativeSettings first = store.load();
    EXPECT_EQ(first.extraFolders, (QStringList{"/srv/b", "/srv", "/srv/d"}));
    ASSERT_TRUE(store.save(first, false));
    // A second pass must change nothing, because the paths written by the save are cleaned again
    // on load.
    EXPECT_EQ(store.load(), first);
}

TEST_F(SettingsStoreTest, GoodLoadKeepsNoCopy) {
    NativeSettingsStore store = makeStore();
    ASSERT_TRUE(store.save(NativeSettings{}, false));
    store.load();
    ASSERT_TRUE(store.save(NativeSettings{}, false));
    // The copy belongs only to a save that follows a failed load. After a good load, the file is
    // replaced without a copy and without a log line.
    EXPECT_FALSE(QFileInfo::exists(store.badFileURL()));
    EXPECT_TRUE(logged.isEmpty());
}

TEST(DefaultFolderTest, FirstLaunchSteps) {
    QTemporaryDir home;
    NativeSettings s;
    // The settings are changed in place, and the return value tells the caller which folder was
    // adopted, if any.
    const auto adopted = DefaultFolder::setUpOnce(s, home.path());
    const QString expected = FolderPath::normalize(home.filePath("Tevra"));
    EXPECT_EQ(adopted, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(s.workspacePath, expected);
    EXPECT_TRUE(s.defaultFolderSetUp);
    // Once done, never again.
    s.workspacePath.clear();
    // The folder still exists and the workspace is empty again, so only the defaultFolderSetUp
    // flag can stop a second adoption.
    EXPECT_EQ(DefaultFolder::setUpOnce(s, home.path()), std::nullopt);
    EXPECT_EQ(s.workspacePath, "");

    // An existing folder is adopted as it is.
    NativeSettings again;
    EXPECT_EQ(DefaultFolder::setUpOnce(again, home.path()), expected);
}

TEST(DefaultFolderTest, CasesWithoutAFolder) {
    QTemporaryDir home;
    writeFile(home.filePath("Tevra"), "a plain file");
    NativeSettings fileInTheWay;
    // A plain file under the folder's name settles the matter: nothing is adopted, the file is
    // left alone, and the flag is set so that later launches do not retry.
    EXPECT_EQ(DefaultFolder::setUpOnce(fileInTheWay, home.path()), std::nullopt);
    EXPECT_TRUE(fileInTheWay.defaultFolderSetUp);
    EXPECT_TRUE(QFileInfo(home.filePath("Tevra")).isFile());

    QTemporaryDir home2;
    NativeSettings hasExtra;
    // Settings that already list a folder need no default one. The step counts as done, and no
    // directory is created.
    hasExtra.extraFolders = {"/somewhere"};
    EXPECT_EQ(DefaultFolder::setUpOnce(hasExtra, home2.path()), std::nullopt);
    EXPECT_TRUE(hasExtra.defaultFolderSetUp);
    EXPECT_FALSE(QFileInfo::exists(home2.filePath("Tevra")));

    // A home that cannot hold the folder: nothing adopted, tried again next launch.
    NativeSettings blocked;
    // The home path runs through a plain file, so the folder cannot be created. The flag stays
    // false, unlike in the two cases above.
    EXPECT_EQ(DefaultFolder::setUpOnce(blocked, home.filePath("Tevra/inside-a-file")), std::nullopt);
    EXPECT_FALSE(blocked.defaultFolderSetUp);
}

TEST(DefaultFolderTest, LinkToAMissingFolderIsTriedAgainLater) {
    QTemporaryDir home;
    const QString target = home.filePath("drive/Tevra");
    // The link dangles because not even "drive" exists, as when a drive is not mounted. The step
    // must neither create the target through the link nor mark itself as done.
    ASSERT_TRUE(QFile::link(target, home.filePath("Tevra")));
    NativeSettings s;
    EXPECT_EQ(DefaultFolder::setUpOnce(s, home.path()), std::nullopt);
    EXPECT_FALSE(s.defaultFolderSetUp);
    EXPECT_FALSE(QFileInfo::exists(target));

    // Once the link leads to a folder, the next launch adopts it.
    ASSERT_TRUE(QDir().mkpath(target));
    EXPECT_EQ(DefaultFolder::setUpOnce(s, home.path()), FolderPath::normalize(home.filePath("Tevra")));
    EXPECT_TRUE(s.defaultFolderSetUp);
}
