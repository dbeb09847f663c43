/*
 * Checks the parts that prepare a host process for launch and the parts that digest what it sends
 * back, without starting a host. On the launch side, plain inputs go through the search path, the
 * settings overrides, the environment, the agent links and the bundled-file check, and the tests
 * compare the exact strings, modes and inodes that come out. On the output side, bytes, text and
 * JSON events go through a line splitter, a scroll-back record and an event router, with cuts
 * placed at awkward points. Each test makes its own inputs and temporary folders, so the tests
 * need no order among themselves.
 */
#include "CLIPathLinks.h"
#include "DesktopEventRouter.h"
#include "HostLogSplitter.h"
#include "HostTerminalRecord.h"
#include "RuntimeEnvironment.h"
#include "RuntimeLayout.h"
#include "RuntimeSearchPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <sys/stat.h>
#include <unistd.h>

using namespace tevra;

namespace {

// Reads a link's own text. readlink() adds no terminating NUL, so the length it returns sets the
// size of the result. A path that is absent or not a link gives an empty array.
QByteArray linkTarget(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, static_cast<qsizetype>(n));
}

// Uses lstat, so a link yields its own inode and not that of its target. Comparing the number
// before and after a call tells a link left alone from one that was made anew; 0 stands for a
// failed lookup.
ino_t inode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// True for a dangling link too, where QFileInfo::exists() answers false because it follows the
// link. The link tests point at programs that need not be installed, so they depend on this.
bool isSymlink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// ASSERT_EQ returns from the function it stands in, which is why the helper returns void. A
// failure is reported, but the calling test carries on.
void symlinkTo(const QByteArray& target, const QString& link) {
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(link).constData()), 0);
}

// Creates the parent folders first, so a test can name a deep path in one step. The data is surely
// on disk only once the QFile closes at the end of the function.
void writeFile(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// MARK: - Search path

TEST(RuntimeSearchPath, TenEntriesToolsFirstAndHomeUsedAsGiven) {
    // The home is joined by plain concatenation, so its trailing slash shows up doubled, as in
    // "/home/ann//.local/bin". The whole list is compared in order, because a lookup along PATH
    // takes the first match.
    const QStringList entries = RuntimeSearchPath::value("/app/runtime/bin", "/home/ann/").split(':');
    const QStringList expected{"/app/runtime/bin",
                               "/home/ann//.local/bin",
                               "/home/ann//.npm-global/bin",
                               "/home/ann//bin",
                               "/opt/homebrew/bin",
                               "/usr/local/bin",
                               "/usr/bin",
                               "/bin",
                               "/usr/sbin",
                               "/sbin"};
    EXPECT_EQ(entries, expected);
}

// MARK: - Settings overrides

TEST(RuntimeEnvironment, SettingsOverridesTable) {
    // The folder exists for the length of the test and serves as the valid workspace; "/missing"
    // below it is never created and serves as the invalid one.
    QTemporaryDir folder;
    struct Case {
        const char* name;
        bool localServer;
        bool validFolder;
        bool relayEnabled;
        QString url;
        QString token;
        QByteArray expected; // compact JSON, "" for no overrides
    };
    // Read together, the rows give the rules: autoStart is turned off unless this is the local
    // server and its folder exists, autoStartRelay is turned off when the folder does not exist,
    // and URL and token count only with the relay on and something left after trimming.
    const Case cases[] = {
        {"extra folder, relay off", false, true, false, "", "", R"({"tevra.autoStart":false})"},
        {"primary with folder", true, true, false, "wss://r", "t", ""},
        {"primary without folder", true, false, false, "", "",
         R"({"tevra.autoStart":false,"tevra.autoStartRelay":false})"},
        {"blank url, token trimmed", true, true, true, "   ", "  tok \n", R"({"tevra.relayToken":"tok"})"},
        {"relay on, both", true, true, true, " wss://relay.example/x ", "abc",
         R"({"tevra.relayToken":"abc","tevra.relayUrl":"wss://relay.example/x"})"},
        {"relay off ignores fields", false, true, false, "wss://r", "t", R"({"tevra.autoStart":false})"},
        {"extra folder without folder", false, false, true, "wss://r", "",
         R"({"tevra.autoStart":false,"tevra.autoStartRelay":false,"tevra.relayUrl":"wss://r"})"},
    };
    for (const Case& c : cases) {
        NativeSettings s;
        s.workspacePath = c.validFolder ? folder.path() : folder.path() + "/missing";
        s.relayEnabled = c.relayEnabled;
        s.relayURL = c.url;
        s.relayToken = c.token;
        const QJsonObject overrides = RuntimeEnvironment::settingsOverrides(s, c.localServer);
        // An empty object is mapped to empty bytes here, and the optional text is dereferenced
        // only when there is something to encode. QJsonObject keeps its keys sorted, so relayToken
        // comes before relayUrl whatever the order of insertion, and comparing text is reliable.
        const QByteArray text =
            overrides.isEmpty() ? QByteArray() : *RuntimeEnvironment::overridesText(overrides);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// MARK: - Environment

namespace {

// Baseline for the environment tests: a local server with an account. The platform values differ
// from those the tests put into the application's environment, so a result shows which source was
// used. The application's environment, the links folder and the login shell are left for each test
// to fill in.
RuntimeEnvironment::Inputs inputs(const QString& workspace) {
    RuntimeEnvironment::Inputs in;
    in.settings.workspacePath = workspace;
    in.localServer = true;
    in.account = true;
    in.appName = "Tevra";
    in.runtimeBin = "/res/runtime/bin";
    in.extensionFolder = "/res/runtime/tevra-extension";
    in.dataFolder = "/store/host";
    in.port = 40123;
    in.token = QString(64, 'a');
    in.appPid = 4321;
    in.platformHome = "/home/fallback";
    in.platformUser = "fallbackuser";
    in.platformTemp = "/tmp";
    return in;
}

} // namespace

// The result is assembled from a fixed list and not copied from the application: HOME and LANG are
// taken over, PATH is computed afresh, and variables outside the list do not get through.
TEST(RuntimeEnvironment, FixedEntriesFromNothingWithPlatformFallbacks) {
    QTemporaryDir folder;
    // QFileInfo::fileName() is empty for a path that ends in "/", so this trailing slash checks
    // that the workspace name is worked out with the slash set aside.
    RuntimeEnvironment::Inputs in = inputs(folder.path() + "/");
    in.appEnvironment = {{"HOME", "/home/ann"},
                         {"LANG", "de_DE.UTF-8"},
                         {"SECRET_TOKEN", "nope"},
                         {"PATH", "/evil"},
                         {"NODE_OPTIONS", "--inspect"}};
    const auto env = RuntimeEnvironment::build(in);

    // The home inside the search path has to be the one chosen for HOME, here the application's
    // value and not the platform's fallback.
    EXPECT_EQ(env.value("PATH"), RuntimeSearchPath::value("/res/runtime/bin", "/home/ann"));
    EXPECT_EQ(env.value("HOME"), "/home/ann");
    EXPECT_EQ(env.value("USER"), "fallbackuser");
    EXPECT_EQ(env.value("LOGNAME"), "fallbackuser");
    EXPECT_EQ(env.value("SHELL"), "/bin/sh");
    EXPECT_EQ(env.value("TMPDIR"), "/tmp");
    EXPECT_EQ(env.value("LANG"), "de_DE.UTF-8");
    EXPECT_EQ(env.value("TEVRA_HOST_KIND"), "desktop");
    EXPECT_EQ(env.value("TEVRA_EXTENSION_DIR"), "/res/runtime/tevra-extension");
    EXPECT_EQ(env.value("TEVRA_DATA_DIR"), "/store/host");
    EXPECT_EQ(env.value("TEVRA_IDE_NAME"), "Tevra");
    EXPECT_EQ(env.value("TEVRA_IDE_PID"), "4321");
    EXPECT_EQ(env.value("TEVRA_JB_RPC_PORT"), "40123");
    EXPECT_EQ(env.value("TEVRA_JB_RPC_TOKEN"), QString(64, 'a'));
    EXPECT_EQ(env.value("TEVRA_DESKTOP_PRECAPTURE"), "0");
    // The folder is passed as written; its name survives the trailing "/".
    EXPECT_EQ(env.value("TEVRA_WORKSPACE"), folder.path() + "/");
    EXPECT_EQ(env.value("TEVRA_WORKSPACE_NAME"), QFileInfo(folder.path()).fileName());
    EXPECT_EQ(env.value("TEVRA_DESKTOP_ACCOUNT"), "1");
    EXPECT_FALSE(env.contains("TEVRA_SETTINGS_OVERRIDES"));
    EXPECT_FALSE(env.contains("SECRET_TOKEN"));
    EXPECT_FALSE(env.contains("NODE_OPTIONS"));
    // Seven general entries, eight fixed TEVRA ones and three for the folder, its name and the
    // account make 18. A variable that slipped in under a name not checked above would still fail
    // here.
    EXPECT_EQ(env.size(), 18);
}

// The reverse of the case above: the workspace does not exist, so both workspace entries are left
// out and the overrides appear. HOME and LANG are absent from the application's environment and
// take their fallbacks.
TEST(RuntimeEnvironment, NoFolderNoAccountWithLinksFolder) {
    RuntimeEnvironment::Inputs in = inputs("/definitely/not/here");
    in.account = false;
    in.localServer = false;
    in.linksFolder = "/store/cli-bin";
    // USER and LOGNAME get different values, so the checks below would notice if one were filled
    // in from the other.
    in.appEnvironment = {{"USER", "ann"}, {"LOGNAME", "annl"}, {"SHELL", "/bin/bash"}, {"TMPDIR", "/var/t"}};
    const auto env = RuntimeEnvironment::build(in);

    // The links folder stands before the runtime's own tools, so an agent chosen by the user is
    // found ahead of a program of the same name further along.
    EXPECT_TRUE(env.value("PATH").startsWith("/store/cli-bin:/res/runtime/bin:/home/fallback/.local/bin:"));
    EXPECT_EQ(env.value("HOME"), "/home/fallback");
    EXPECT_EQ(env.value("USER"), "ann");
    EXPECT_EQ(env.value("LOGNAME"), "annl");
    EXPECT_EQ(env.value("SHELL"), "/bin/bash");
    EXPECT_EQ(env.value("TMPDIR"), "/var/t");
    EXPECT_EQ(env.value("LANG"), "en_US.UTF-8");
    EXPECT_FALSE(env.contains("TEVRA_WORKSPACE"));
    EXPECT_FALSE(env.contains("TEVRA_WORKSPACE_NAME"));
    EXPECT_FALSE(env.contains("TEVRA_DESKTOP_ACCOUNT"));
    EXPECT_EQ(env.value("TEVRA_SETTINGS_OVERRIDES"),
              R"({"tevra.autoStart":false,"tevra.autoStartRelay":false})");
}

// The login shell first, then the application's $SHELL, then /bin/sh: never a shell the
// system may not have.
TEST(RuntimeEnvironment, ShellIsTheLoginShellThenShellVariableThenSh) {
    const struct {
        const char* name;
        QString login;
        // Tells a variable that is not set (nullopt) from one set to nothing (""). Both have to
        // end at /bin/sh, since an empty SHELL names no program.
        std::optional<QString> variable;
        QString expected;
    } cases[] = {
        {"login shell wins", "/usr/bin/fish", QString("/bin/bash"), "/usr/bin/fish"},
        {"no login shell", "", QString("/bin/bash"), "/bin/bash"},
        {"neither", "", std::nullopt, "/bin/sh"},
        {"empty variable", "", QString(""), "/bin/sh"},
    };
    for (const auto& c : cases) {
        RuntimeEnvironment::Inputs in = inputs("/definitely/not/here");
        // build() is handed a login shell that has already been chosen, so the name need not exist
        // on this machine. What qualifies as a login shell is the subject of the next test.
        in.platformShell = c.login;
        if (c.variable)
            in.appEnvironment.insert("SHELL", *c.variable);
        EXPECT_EQ(RuntimeEnvironment::build(in).value("SHELL"), c.expected) << c.name;
    }
}

// A passwd shell is accepted only as an absolute path to an executable file, and not when its name
// is "nologin" or "false". Those two are made here exactly like the accepted "fish", so only their
// names can rule them out.
TEST(RuntimeEnvironment, LoginShellOnlyWhenItLetsOneIn) {
    QTemporaryDir dir;
    // The file is closed before its permissions change, so the content is written while the owner
    // can still write. The flag decides only the execute bit; the files are otherwise alike.
    const auto make = [&](const QString& name, bool executable) {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        return path;
    };
    const QString fish = make("fish", true);
    const QString plain = make("plain", false);
    const QString nologin = make("nologin", true);
    const QString nope = make("false", true);
    QDir().mkpath(dir.path() + "/folder");
    const struct {
        const char* name;
        QByteArray shell;
        // A separate flag is needed because constData() of an empty QByteArray points at an empty
        // string and is not null. Without it, the row for an account that has no passwd entry
        // would test the empty string a second time.
        bool passwdNull;
        QString expected;
    } cases[] = {
        {"an executable", fish.toLocal8Bit(), false, fish},
        {"no passwd entry", {}, true, ""},
        {"empty", "", false, ""},
        {"relative", "fish", false, ""},
        {"missing", (dir.path() + "/zsh").toLocal8Bit(), false, ""},
        {"not executable", plain.toLocal8Bit(), false, ""},
        {"a folder", (dir.path() + "/folder").toLocal8Bit(), false, ""},
        {"nologin", nologin.toLocal8Bit(), false, ""},
        {"false", nope.toLocal8Bit(), false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeEnvironment::platformShell(c.passwdNull ? nullptr : c.shell.constData()), c.expected)
            << c.name;

    // This account's own: absent, or a program that exists.
    const QString own = RuntimeEnvironment::platformShell();
    EXPECT_TRUE(own.isEmpty() || QFileInfo(own).isExecutable()) << own.toStdString();
}

// MARK: - Agent links

class CLIPathLinksTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString folder() const { return root.path() + "/store/cli-bin"; }
    QString link(const char* name) const { return folder() + "/" + name; }
    // Lists dot entries, the form a temporary link takes before it is renamed into place, so an
    // empty list means none was left behind. QDir::System is needed because QDir leaves out links
    // with a nonexistent target without it.
    QStringList hidden() const {
        return QDir(folder()).entryList(QStringList{".*"}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                                               QDir::NoDotAndDotDot);
    }
};

// An absolute path becomes a link, while an empty or relative one counts as unset and an old link
// of that name goes away. "gemini" has an absolute path and still gets no link, so being in the
// map is not enough.
TEST_F(CLIPathLinksTest, LinksAbsolutePathsAndRemovesUnsetLinks) {
    QDir().mkpath(folder());
    symlinkTo("/old/codex", link("codex"));
    const auto outcome = CLIPathLinks::prepare({{"claude", "/opt/claude/bin/claude"},
                                                {"codex", ""},
                                                {"copilot", "relative/copilot"},
                                                {"gemini", "/bin/g"}},
                                               folder());
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.folder, folder());
    EXPECT_EQ(linkTarget(link("claude")), "/opt/claude/bin/claude"); // the target need not exist
    // Both checks are needed: exists() follows the link and would be false for the dangling old
    // one even if it were still there.
    EXPECT_FALSE(QFileInfo(link("codex")).exists() || isSymlink(link("codex")));
    EXPECT_FALSE(isSymlink(link("copilot")));
    EXPECT_FALSE(isSymlink(link("gemini")));
    EXPECT_TRUE(hidden().isEmpty());
}

TEST_F(CLIPathLinksTest, NewFoldersArePrivate) {
    ASSERT_FALSE(CLIPathLinks::prepare({{"claude", "/usr/bin/claude"}}, folder()).error);
    // Both levels are checked, since the call creates the parent as well. Permissions from a plain
    // mkpath would depend on the process's umask.
    for (const QString& path : {root.path() + "/store", folder()}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path.toStdString();
    }
}

// No usable path means no folder is returned and none is created. If the folder already exists it
// is still tidied: old links go, while a regular file under an agent's name stays as long as that
// agent is unset.
TEST_F(CLIPathLinksTest, NothingWantedCreatesNoFolderButClearsOldLinks) {
    EXPECT_FALSE(CLIPathLinks::prepare({}, folder()).folder);
    EXPECT_FALSE(QFileInfo::exists(folder()));

    QDir().mkpath(folder());
    symlinkTo("/old/claude", link("claude"));
    writeFile(link("codex"), "a regular file stays");
    // The tilde is not expanded, so "~/claude" is not absolute and is treated like an unset path.
    const auto outcome = CLIPathLinks::prepare({{"claude", "~/claude"}}, folder());
    EXPECT_FALSE(outcome.folder);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(isSymlink(link("claude")));
    EXPECT_TRUE(QFileInfo(link("codex")).isFile());
}

// A link that is already right must not be touched, which the unchanged inode proves. A wrong
// link, or a regular file in the place of a wanted agent, is replaced.
TEST_F(CLIPathLinksTest, KeepsRightLinkReplacesWrongOneAndARegularFile) {
    QDir().mkpath(folder());
    symlinkTo("/usr/bin/claude", link("claude"));
    symlinkTo("/elsewhere/codex", link("codex"));
    writeFile(link("copilot"));
    const ino_t kept = inode(link("claude"));
    // The new link exists under a temporary name while the old one is still in place, so the two
    // cannot share an inode and the later comparison is meaningful.
    const ino_t replaced = inode(link("codex"));

    const auto outcome = CLIPathLinks::prepare(
        {{"claude", "/usr/bin/claude"}, {"codex", "/usr/bin/codex"}, {"copilot", "/usr/bin/copilot"}},
        folder());
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(inode(link("claude")), kept);
    EXPECT_NE(inode(link("codex")), replaced);
    EXPECT_EQ(linkTarget(link("codex")), "/usr/bin/codex");
    EXPECT_TRUE(isSymlink(link("copilot")));
    EXPECT_EQ(linkTarget(link("copilot")), "/usr/bin/copilot");
    EXPECT_TRUE(hidden().isEmpty());
}

TEST_F(CLIPathLinksTest, FolderThatCannotBeMadeFailsWithPosixError) {
    writeFile(root.path() + "/store"); // a file where the storage folder should be
    const auto outcome = CLIPathLinks::prepare({{"claude", "/usr/bin/claude"}}, folder());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "POSIXError");
    EXPECT_FALSE(outcome.folder);
}

TEST_F(CLIPathLinksTest, RenameFailureNamesTheAgentAndErrno) {
    // A folder at the link's place cannot be replaced by rename(2).
    QDir().mkpath(link("codex") + "/inside");
    const auto outcome = CLIPathLinks::prepare({{"codex", "/usr/bin/codex"}}, folder());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "POSIXError");
    // The number is taken from the error itself, so the text is checked without fixing which errno
    // the system reports.
    EXPECT_EQ(outcome.error->description,
              QString("Could not link codex for the Tevra host (errno %1).").arg(outcome.error->code));
    EXPECT_TRUE(hidden().isEmpty()); // the temporary link is cleaned up
}

// MARK: - Layout

TEST(RuntimeLayout, ChecksRunInOrderWithTheirMessages) {
    QTemporaryDir root;
    const RuntimeLayout layout{root.path()};
    const QString runtime = root.path() + "/runtime";
    EXPECT_EQ(layout.check()->description(), "Bundled Node is missing at " + runtime + "/bin/node");

    writeFile(runtime + "/bin/node", "#!/bin/sh\n");
    EXPECT_EQ(layout.check()->description(), "Bundled Node is missing at " + runtime + "/bin/node")
        << "a file that is not executable does not count";
    QFile::setPermissions(runtime + "/bin/node", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(layout.check()->description(), "The Tevra host is missing at " + runtime + "/host/main.js");

    writeFile(runtime + "/host/main.js");
    const auto missingCore = layout.check();
    ASSERT_TRUE(missingCore);
    EXPECT_EQ(missingCore->description(), "The Tevra core is missing at " + runtime + "/tevra-extension");
    EXPECT_EQ(missingCore->toAppError().domain, "SupervisorError");

    // Writing this file also creates the folder named in the message above, and with it the last
    // check passes and no problem is returned.
    writeFile(runtime + "/tevra-extension/out/extension.js");
    EXPECT_FALSE(layout.check());
}

// MARK: - Output lines

TEST(HostLogSplitter, LinesJoinAcrossChunksAndEmptyOnesAreSkipped) {
    // feed() returns the lines completed by the new bytes and keeps the unfinished rest for the
    // next call, so one splitter must see the chunks of one stream in order.
    HostLogSplitter out;
    EXPECT_TRUE(out.feed("first par").isEmpty());
    EXPECT_EQ(out.feed("t of line\n"), QStringList{"first part of line"});
    // Only a line feed ends a line, so the carriage return of "third" stays in its text. The two
    // empty lines between are dropped, and "four" waits for its line feed.
    EXPECT_EQ(out.feed("second\n\n\nthird\r\nfour"), (QStringList{"second", "third\r"}));
    EXPECT_EQ(out.remainder(), "four");
    EXPECT_EQ(out.feed("\n"), QStringList{"four"});
    EXPECT_TRUE(out.feed("\n").isEmpty());
}

TEST(HostLogSplitter, SplitUtf8SequenceDecodesWholeAndInvalidBytesBecomeReplacement) {
    HostLogSplitter out;
    // The euro sign is three bytes and is cut after the first. Decoding each chunk by itself would
    // turn both parts into replacement characters.
    const QByteArray euro = "\xe2\x82\xac";
    EXPECT_TRUE(out.feed("price " + euro.left(1)).isEmpty());
    // The literal is split in two because "\xac5" would be read as one longer hexadecimal escape.
    EXPECT_EQ(out.feed(euro.mid(1) + "5\n"), QStringList{QString::fromUtf8("price \xe2\x82\xac"
                                                                           "5")});
    EXPECT_EQ(out.feed("bad \xff!\n"), QStringList{QString("bad ") + QChar(0xFFFD) + "!"});
}

TEST(HostLogSplitter, CutAnywhereTheLinesAreThoseOfTheWholeOutput) {
    // Valid and invalid sequences, each cut at every point: the pieces give exactly the
    // lines of the whole, and an invalid sequence never takes the byte after it along.
    const QByteArray outputs[] = {
        "\xe2\x82\na\n",                           // a sequence cut short by a line feed
        "\xc2\xc2\xa9\n",                          // a lead byte followed by a whole sequence
        "\xf0\x9f\xe2\x82\xac\n",                  // a four-byte start, then a euro sign
        "\xf0\x9f\x98\x80\n\xed\xa0\x80\n",        // an emoji; a surrogate, which is invalid
        "\xe0\x80\x80\n\xf4\x90\x80\x80\n",        // overlong; past U+10FFFF
        "\xef\xbb\xbfstart\n\xef\xbb\xbfmiddle\n", // a byte order mark, first and later
        "x\x80\x80\n\xff\xfe\n",
    };
    for (const QByteArray& whole : outputs) {
        // The reference decodes everything at once. QString::fromUtf8 drops a byte order mark at
        // the very start and keeps later ones, so the splitter has to treat the two places
        // differently as well.
        const QStringList expected = QString::fromUtf8(whole).split(u'\n', Qt::SkipEmptyParts);
        // Cuts run from 1 to size - 1, so both pieces hold at least one byte. Every cut gets a new
        // splitter, as bytes left from the previous one would spoil the result.
        for (qsizetype cut = 1; cut < whole.size(); ++cut) {
            SCOPED_TRACE(whole.toHex(' ').toStdString() + " cut at " + std::to_string(cut));
            HostLogSplitter out;
            QStringList lines = out.feed(whole.left(cut));
            lines += out.feed(whole.mid(cut));
            EXPECT_EQ(lines, expected);
        }
    }
}
TEST(HostLogSplitter, UnfinishedLineIsCappedToItsLastCharacters) {
    HostLogSplitter out;
    QString text;
    // 10000 characters arrive without a line feed, so the first 1808 are dropped and the last 8192
    // stay. The cycling letters make a cut at a neighbouring place visible.
    for (int i = 0; i < 10000; ++i)
        text.append(QChar('a' + i % 26));
    EXPECT_TRUE(out.feed(text.toUtf8()).isEmpty());
    EXPECT_EQ(out.remainder(), text.right(8192));
    // The late end is joined to what was kept, giving a line of 8195 characters; completing the
    // line does not trim it again.
    EXPECT_EQ(out.feed("END\n"), QStringList{text.right(8192) + "END"});

    // The cap counts user-perceived characters: an emoji flag is one.
    const QString flag = QString::fromUtf8("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa");
    // One flag is two code points and four UTF-16 units, so counting units would keep only half a
    // flag. Two characters here are eight units.
    EXPECT_EQ(HostLogSplitter::lastCharacters("ab" + flag + flag, 2), flag + flag);
}

TEST(HostTerminalRecord, ScrollBackIsCutOnlyPastTheByteLimit) {
    HostTerminalRecord exact{"t", {}, 0};
    // One byte below the limit plus one more lands exactly on it, which must not cut anything; the
    // second record goes two bytes past the limit and does.
    exact.append(QString(HostTerminalRecord::kMaxBytes - 1, 'x'));
    exact.append("y");
    EXPECT_EQ(exact.output.size(), HostTerminalRecord::kMaxBytes);

    HostTerminalRecord over{"t", {}, 0};
    over.append(QString(HostTerminalRecord::kMaxBytes, 'x'));
    over.append("yz");
    EXPECT_EQ(over.output.size(), HostTerminalRecord::kKeptCharacters);
    EXPECT_TRUE(over.output.endsWith("xyz"));
    // The text is ASCII, so the character count and the byte count after the cut are the same
    // number.
    EXPECT_EQ(over.outputBytes, HostTerminalRecord::kKeptCharacters);
}

TEST(HostTerminalRecord, CutLeavesRoomAndWholeCharactersInEveryScript) {
    // A write past the cap must not make every later write cut again (each cut walks the
    // kept text), and a cut never starts the scroll-back inside a character.
    const QString units[] = {
        "ls -la\r\n",
        QString::fromUtf8("\xe7\xbc\x96\xe8\xaf\x91\xe5\xae\x8c\xe6\x88\x90\xe3\x80\x82\r\n"), // Chinese
        QString::fromUtf8(
            "\xe0\xb8\x81\xe0\xb8\xb3\xe0\xb8\xa5\xe0\xb8\xb1\xe0\xb8\x87\xe0\xb8\x97\xe0\xb8\xb3"), // Thai
        QString::fromUtf8("e\xcc\x81\xcc\xa3"
                          "a\xcc\x8a"), // combining marks
        QString::fromUtf8(
            "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"), // flag, ZWJ
    };
    for (const QString& unit : units) {
        SCOPED_TRACE(unit.toStdString());
        QString chunk;
        // The chunk is filled with whole units, so a write never ends inside a character and any
        // broken one must come from a cut.
        while (chunk.size() < 600)
            chunk += unit;
        HostTerminalRecord record{"t", {}, 0};
        QString written;
        int cuts = 0;
        const qsizetype chunkBytes = chunk.toUtf8().size();
        for (qsizetype bytes = 0; bytes < 3 * HostTerminalRecord::kMaxBytes; bytes += chunkBytes) {
            const qsizetype before = record.output.size();
            record.append(chunk);
            written += chunk;
            // Without a cut the text grows by exactly the chunk, so any other size means that the
            // front was removed.
            if (record.output.size() != before + chunk.size())
                ++cuts;
        }
        // At least half of the cap's bytes are written between two cuts.
        EXPECT_LE(cuts, 5);
        EXPECT_EQ(record.outputBytes, record.output.toUtf8().size());
        EXPECT_LE(record.outputBytes, HostTerminalRecord::kMaxBytes);
        EXPECT_TRUE(written.endsWith(record.output));
        // The kept text begins where a character of the whole text begins (a little of what
        // came before is enough to tell).
        const QString around = written.right(record.output.size() + 64).left(128);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
        // The sample holds 64 UTF-16 units from before the kept text and 64 of the kept text
        // itself, so position 64 is exactly where the record starts.
        finder.setPosition(64);
        EXPECT_TRUE(finder.isAtBoundary());

        // Right after a cut, the record holds at most the kept budget.
        HostTerminalRecord fresh{"t", {}, 0};
        while (fresh.outputBytes + chunkBytes <= HostTerminalRecord::kMaxBytes)
            fresh.append(chunk);
        // The loop stops when one more chunk would pass the limit, so this append is the one that
        // cuts.
        fresh.append(chunk);
        EXPECT_LE(fresh.outputBytes, HostTerminalRecord::kKeptBytes);
        // Rounding to a whole character may give up a few bytes of the budget, but fewer than 64;
        // a larger loss would mean that too much history is thrown away.
        EXPECT_GT(fresh.outputBytes, HostTerminalRecord::kKeptBytes - 64);
    }
}

TEST(HostTerminalRecord, Utf8SizeMatchesTheEncoder) {
    QString text = QString::fromUtf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    text += QChar(0xD800); // lone surrogates are written as one byte each
    text += u'b';
    text += QChar(0xDC00);
    // The text comes to 1 + 2 + 3 + 4 bytes for the valid characters, then three single bytes: 13
    // in all.
    EXPECT_EQ(HostTerminalRecord::utf8Size(text.constData(), text.size()), text.toUtf8().size());

    // A pair split between two writes is one code point once joined (found by fuzzing).
    HostTerminalRecord record{"t", {}, 0};
    // The first write ends in half an emoji and counts 2 bytes. Adding the second write by itself
    // would give 4, while the joined text "a", emoji, "b" has 6, so the count has to be corrected
    // at the seam.
    record.append(QString(u'a') + QChar(0xD83D));
    record.append(QString(QChar(0xDE00)) + u'b');
    EXPECT_EQ(record.outputBytes, record.output.toUtf8().size());
    EXPECT_EQ(record.outputBytes, 6);
}

// MARK: - Desktop events

TEST(DesktopEventRouter, RoutingTable) {
    using Action = DesktopEventRouter::Route::Action;
    struct Case {
        QJsonObject event;
        Action action;
        QString name;
    };
    // Types are matched whole and by case: "Chat_Message" and "state_changed" are dropped although
    // similar names are known. A login event carries its provider in the name, and one that is
    // absent or not a string leaves that part empty, as in "host._login_output".
    const Case cases[] = {
        {{{"type", "state"}}, Action::RefreshState, {}},
        {{{"type", "agents"}}, Action::AgentsStatus, {}},
        {{{"type", "login_status"}, {"provider", "codex"}}, Action::RuntimeEvent, "host.codex_login_status"},
        {{{"type", "login_prompt"}, {"provider", "claude"}},
         Action::RuntimeEvent,
         "host.claude_login_prompt"},
        {{{"type", "login_output"}, {"provider", 7}}, Action::RuntimeEvent, "host._login_output"},
        {{{"type", "login_result"}}, Action::RuntimeEvent, "host._login_result"},
        {{{"type", "install_progress"}}, Action::RuntimeEvent, "host.agent_install_progress"},
        {{{"type", "install_result"}}, Action::RuntimeEvent, "host.agent_install_result"},
        {{{"type", "signout_progress"}}, Action::RuntimeEvent, "host.agent_signout_progress"},
        {{{"type", "signout_result"}}, Action::RuntimeEvent, "host.agent_signout_result"},
        {{{"type", "Chat_Message"}}, Action::Drop, {}},
        {{{"type", "state_changed"}}, Action::Drop, {}},
        {{{"type", 3}}, Action::Drop, {}},
        {{{"chat", "x"}}, Action::Drop, {}},
        {{}, Action::Drop, {}},
    };
    for (const Case& c : cases) {
        const auto route = DesktopEventRouter::route(c.event);
        EXPECT_EQ(route.action, c.action) << QJsonDocument(c.event).toJson().constData();
        EXPECT_EQ(route.eventName, c.name) << QJsonDocument(c.event).toJson().constData();
    }
    // These types are handed on under their own names for other code to interpret, unlike the
    // renamed ones in the table above.
    const QStringList passed{"chats_changed",
                             "chat_message",
                             "chat_working",
                             "chat_draft",
                             "account_link",
                             "account_state",
                             "remote_workspaces_changed",
                             "remote_chat_event",
                             "account_folder_invites_needed",
                             "account_logged_out",
                             "account_workspace_removed"};
    for (const QString& type : passed)
        EXPECT_EQ(DesktopEventRouter::route({{"type", type}}).action, Action::PassThrough)
            << type.toStdString();
}
