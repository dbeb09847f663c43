/*
 * Checks on a real X display that closing the main window leaves the application running in the
 * tray and that the tray menu reopens it. Run offscreen, the test starts its own executable again
 * with the xcb platform and passes on that copy's result. The copy starts a tray host, waits for
 * Qt to see it, and only then launches the application delegate, which needs the tray to be
 * present.
 */
#include "DelegateSupport.h"
#include "ExecutableTestSupport.h"
#include "MainWindow.h"
#include "PrimaryHost.h"
#include "StatusTray.h"

#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

using namespace tevra;
using namespace tevra::test;

// Skips without a display or a tray host, so a pass on such a machine says nothing about the tray.
TEST(TrayTest, WithATrayClosingTheWindowKeepsTevraRunningInIt) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display (run under scripts/headless-session)";
    // The tests run offscreen, which has no tray: this one runs again in a copy on X.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        // The platform plugin is fixed once the application object exists, so another platform
        // needs another process. The copy sees xcb and goes past this block, which ends the
        // recursion.
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        copy.setProcessEnvironment(env);
        // One stream for both outputs, so the text below holds the test report together with any
        // Qt warnings.
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=TrayTest.WithATrayClosingTheWindowKeepsTevraRunningInIt")});
        ASSERT_TRUE(copy.waitForFinished(90000));
        const QString out = QString::fromLocal8Bit(copy.readAll());
        // A skipped test also exits with 0, so this comes before the exit code check; otherwise
        // the outer test would report a pass.
        if (out.contains(QStringLiteral("[  SKIPPED ]")))
            GTEST_SKIP() << out.section(QStringLiteral("Skipped"), 1).left(200).trimmed().toStdString();
        EXPECT_EQ(copy.exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: a filter that matches no test, as after renaming this
        // one, also exits with 0.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty())
        GTEST_SKIP() << "no tray host (trayer) installed";
    QProcess host;
    host.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                        QStringLiteral("24")});
    ASSERT_TRUE(host.waitForStarted(5000));
    // Declared before the harness and the delegate, so it is destroyed after them and the tray
    // host outlives the icon.
    StopProcess stop{host};
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));

    AppHarness h;
    auto delegate = makeDelegate(h);
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()));
    ASSERT_NE(delegate->tray(), nullptr);
    EXPECT_TRUE(delegate->tray()->icon()->isVisible());
    // No ready is ever raised in this test, so the state stays at starting until the end.
    EXPECT_EQ(delegate->tray()->toolTip(), QStringLiteral("Tevra — Starting…"));

    delegate->mainWindow()->close();
    QApplication::processEvents();
    EXPECT_FALSE(delegate->mainWindow()->isVisible());
    // Hiding the window is not enough: the hosts must keep running, or phones would lose the
    // computer when the window closes.
    EXPECT_EQ(h.primary->stops, 0) << "closing the window stopped the hosts";
    EXPECT_TRUE(delegate->model().host().runtimeState().isStarting());
    EXPECT_TRUE(delegate->tray()->icon()->isVisible());

    // The tray's "Open Tevra" brings the window back.
    delegate->tray()->menu()->actions().at(2)->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()));
}
