/*
 * Runs the built program as a real process and judges it from outside: by its output and exit
 * status, its accessibility tree, its child processes in /proc and the files it leaves behind. One
 * test asks for the permission status only, one starts the full application twice in the same
 * scratch home, and one installs the build to a temporary prefix and runs it from there. Whatever
 * takes time to appear is polled against a deadline. Tests that need a display skip themselves
 * when there is none.
 */
#include "ExecutableTestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace tevra::test;

namespace {

// The kernel separates the arguments in cmdline with NUL bytes; they become spaces so that the
// whole line can be searched as text. A process that has already ended gives an empty string,
// which matches nothing, so callers can poll without a special case.
QString commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll().replace('\0', ' '));
}

} // namespace

TEST(TevraExecutableTest, ProbeSwitchPrintsOneJsonLineWithoutAWindowOrADisplay) {
    ScratchHome home;
    QProcess p;
    p.setProcessEnvironment(home.env(false));
    p.start(QStringLiteral(TEVRA_EXE), {QStringLiteral("--tevra-permission-status")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    // Trimming takes off the final newline, which would otherwise give a second, empty element.
    // Any other line on standard output makes the count differ from 1.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1);
    QJsonParseError error{};
    const QJsonObject answer = QJsonDocument::fromJson(lines.first(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines.first().toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("accessibility")));
    EXPECT_TRUE(answer.contains(QStringLiteral("screenRecording")));
    // No storage folder was made: nothing of the application ran.
    EXPECT_FALSE(QDir(home.home() + QStringLiteral("/data/Tevra")).exists());
}

TEST(TevraExecutableTest, WindowControlsAreFoundOverAtSpiAndASecondStartHandsOver) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under scripts/headless-session)";
    ScratchHome home;
    const QProcessEnvironment env = home.env(true);
    ToolProcess tool(env);
    // The helper's first line says whether it can use the accessibility bus. It has to be read
    // before any request, or it would be taken for the reply to the first one.
    const QJsonObject ready = QJsonDocument::fromJson(tool.readLine()).object();
    if (ready.value(QStringLiteral("trusted")) != QJsonValue(true))
        GTEST_SKIP() << "the accessibility bus does not answer (run under scripts/headless-session)";

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(TEVRA_EXE), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const qint64 pid = app.processId();
    StopProcess stop{app};

    // The window's rail, search field and compose button, by role and accessible name.
    QStringList found;
    QDeadlineTimer deadline(60000);
    const QStringList wanted = {QStringLiteral("All chats"), QStringLiteral("Search"),
                                QStringLiteral("New chat"), QStringLiteral("Settings")};
    // Labels have the form "role:name". Matching the end from the colon on ignores the role but
    // still needs the full name: "button:New chat" satisfies "New chat", while "button:Start New
    // chat" would not. The roles are checked separately below.
    auto hasAll = [&] {
        for (const QString& w : wanted) {
            bool seen = false;
            for (const QString& f : found)
                seen = seen || f.endsWith(u':' + w);
            if (!seen)
                return false;
        }
        return true;
    };
    // The window and its tree take a while to appear, so each round fetches the labels afresh and
    // replaces the earlier ones. The loop ends as soon as all four are there or after 60 seconds,
    // and the assertion then prints the last set seen.
    while (!deadline.hasExpired()) {
        const QJsonObject reply = tool.request({{"op", "ui_find"}, {"app", "Tevra"}, {"max", 200}}, 20000);
        found = labelsOf(reply);
        if (hasAll())
            break;
        QThread::msleep(300);
    }
    ASSERT_TRUE(hasAll()) << found.join(QStringLiteral(", ")).toStdString();
    // Roles as a screen reader gets them: the rail items are toggles, the rest plain.
    for (const QString& expected : {QStringLiteral("tab:All chats"), QStringLiteral("button:Settings"),
                                    QStringLiteral("button:New chat"), QStringLiteral("textfield:Search")})
        EXPECT_TRUE(found.contains(expected))
            << expected.toStdString() << " in " << found.join(QStringLiteral(", ")).toStdString();

    // The stand-in host runs for the default folder: node with the host's entry.
    bool host = false;
    deadline = QDeadlineTimer(30000);
    // The children are listed again in every round, since the host may not have been started yet
    // when the window is already up.
    while (!host && !deadline.hasExpired()) {
        for (qint64 child : children(pid))
            host = host || commandLine(child).contains(QStringLiteral("host/main.js"));
        if (!host)
            QThread::msleep(200);
    }
    EXPECT_TRUE(host) << "no stand-in host among the children of " << pid;
    EXPECT_TRUE(QDir(home.home() + QStringLiteral("/data/Tevra")).exists());

    // A second start hands over to the first and ends; the first keeps running.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TEVRA_EXE), {});
    // An instance that did not hand over would keep running, so finishing within the time limit is
    // itself part of the check.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("already running")));
    EXPECT_EQ(app.state(), QProcess::Running);

    // Asked to end, the application stops its host and exits cleanly.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
    // On Unix terminate() sends SIGTERM, and a process killed by a signal is reported as
    // CrashExit. NormalExit therefore shows that the application handled the request and left by
    // itself.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}

TEST(TevraExecutableTest, InstalledProgramFindsItsResources) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under scripts/headless-session)";
    QTemporaryDir prefix;
    QProcess install;
    // Errors are merged into the output so that readAll in the assertion below shows why an
    // install failed.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TEVRA_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(TEVRA_TEST_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString root = prefix.path();
    const QString exe = root + QStringLiteral("/bin/tevra");
    ASSERT_TRUE(QFileInfo(exe).isExecutable());
    // The desktop input helper that hosts start is installed beside it, and answers.
    QProcess input;
    input.start(root + QStringLiteral("/bin/tevra-input"), {QStringLiteral("--permission-status")});
    ASSERT_TRUE(input.waitForFinished(20000)) << "the installed tevra-input did not answer";
    EXPECT_EQ(input.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(input.exitCode(), 0);
    const QJsonObject permission = QJsonDocument::fromJson(input.readAllStandardOutput()).object();
    EXPECT_EQ(permission.value(QStringLiteral("permission")).toString(), QStringLiteral("accessibility"));
    // Whether access is granted depends on the session the test runs in, so only the type of the
    // value is checked.
    EXPECT_TRUE(permission.value(QStringLiteral("granted")).isBool());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/tevra/runtime/host/main.js")).isFile());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/tevra/runtime/bin/node")).isExecutable());
    // The About page's licence documents.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/tevra/LICENSE.txt")).isFile());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/tevra/THIRD_PARTY_NOTICES.txt")).isFile());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/icons/hicolor/scalable/apps/app.tevra.desktop.svg"))
                    .isFile());
    // The entry's name is the one the program gives the desktop (setDesktopFileName).
    QFile entry(root + QStringLiteral("/share/applications/app.tevra.desktop.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The newlines on both sides tie the match to a whole line, so "TryExec=tevra" or
    // "Exec=tevra-input" would not pass for it.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=tevra\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=app.tevra.desktop\n")));

    // Started from elsewhere, it runs the host out of its own share/tevra.
    ScratchHome home;
    QProcess app;
    app.setProcessEnvironment(home.env(true));
    // A working directory outside the build tree and the prefix keeps relative paths from finding
    // the resources by chance.
    app.setWorkingDirectory(home.home());
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(exe, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // The full path is needed here. The shorter "host/main.js" used for the uninstalled program
    // would also match a host started from the build tree, and the test would pass without the
    // installed files being used.
    const QString hostEntry = root + QStringLiteral("/share/tevra/runtime/host/main.js");
    bool host = false;
    QDeadlineTimer deadline(30000);
    while (!host && !deadline.hasExpired()) {
        for (qint64 child : children(app.processId()))
            host = host || commandLine(child).contains(hostEntry);
        if (!host)
            QThread::msleep(200);
    }
    EXPECT_TRUE(host) << "the installed host did not start";
    // Ends the application while the temporary prefix it runs from still exists; the folder is
    // removed when the test returns.
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
}
