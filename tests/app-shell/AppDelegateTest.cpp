/*
 * Launches the application's delegate in-process over a fake host and checks what a user would
 * meet: the main window, its menus and shortcuts, the tray item, the settings window and the
 * shutdown. The harness plays the host, and its ready messages drive the status text that the
 * delegate and the tray both show. Each delegate is built by makeDelegate and does nothing visible
 * until applicationDidFinishLaunching is called. Separate tests cover the sweep of old pasted
 * pictures at launch and the file name suggested for diagnostics.
 */
#include "AppDelegate.h"
#include "DelegateSupport.h"
#include "DiagnosticsSaveDialog.h"
#include "MainWindow.h"
#include "PasteFolder.h"
#include "PrimaryHost.h"
#include "RootView.h"
#include "SettingsView.h"
#include "SettingsWindowController.h"
#include "StatusTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <utime.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Separators become "-", so one list comparison covers the texts, their order and their grouping.
QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

TEST(AppDelegateTest, LaunchShowsTheWindowStartsTheHostAndFillsTheTray) {
    AppHarness h;
    auto delegate = makeDelegate(h);
    delegate->applicationDidFinishLaunching();
    MainWindow* window = delegate->mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tevra"));
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->minimumSize(), QSize(900, 600));
    EXPECT_EQ(window->size(), QSize(1100, 720));
    EXPECT_NE(window->rootView(), nullptr);
    EXPECT_EQ(h.primary->starts, 1);

    // Menus: the application menu and Help.
    QStringList menus;
    // The menus are joined into one list with no mark between them, so the last expected entry,
    // "Export Diagnostics…", is the Help menu following straight after "Quit Tevra".
    for (QAction* a : window->menuBar()->actions())
        menus << menuTexts(a->menu());
    EXPECT_EQ(menus, (QStringList{"New Chat", "Search Chats", "-", "Settings…", "-", "Close Window",
                                  "Quit Tevra", "Export Diagnostics…"}));
    // The keyboard commands carry the keys a Linux chat client has.
    for (const auto& [name, keys] : {std::pair{"menuNewChat", QKeySequence(Qt::CTRL | Qt::Key_N)},
                                     std::pair{"menuSearch", QKeySequence(Qt::CTRL | Qt::Key_F)},
                                     std::pair{"menuCloseWindow", QKeySequence(Qt::CTRL | Qt::Key_W)}}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->shortcut(), keys) << name;
    }
    auto* settingsAction = window->findChild<QAction*>(QStringLiteral("menuSettings"));
    ASSERT_NE(settingsAction, nullptr);
    EXPECT_EQ(settingsAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("menuQuit"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The tray item: its menu and the status text, from the first value on.
    ASSERT_NE(delegate->tray(), nullptr);
    EXPECT_EQ(menuTexts(delegate->tray()->menu()),
              (QStringList{"Starting…", "-", "Open Tevra", "Settings…", "-", "Quit Tevra"}));
    // The first tray item only shows the status, so it must stay disabled and not look like a
    // command.
    EXPECT_FALSE(delegate->tray()->infoAction()->isEnabled());
    EXPECT_EQ(delegate->statusText(), QStringLiteral("Tevra — Starting…"));
    EXPECT_EQ(delegate->tray()->toolTip(), QStringLiteral("Tevra — Starting…"));
    // Without a relay no phone can connect, and the item says so.
    h.ready();
    EXPECT_EQ(delegate->statusText(), QStringLiteral("Tevra — Phone link not connected"));
    EXPECT_EQ(delegate->tray()->infoAction()->text(), QStringLiteral("Phone link not connected"));
    // The relay is now active and connected but no phone has joined, which moves the status one
    // step on from the missing link.
    h.ready(QJsonObject{{"relay", QJsonObject{{"active", true}, {"connected", true}}}});
    EXPECT_EQ(delegate->statusText(), QStringLiteral("Tevra — Waiting for phone"));
    EXPECT_EQ(delegate->tray()->infoAction()->text(), QStringLiteral("Waiting for phone"));

    // The menu command opens the settings window without changing the page.
    EXPECT_FALSE(delegate->hasSettingsWindow());
    // The page is chosen before the command is triggered, so the window must show the page the
    // model already holds instead of one of its own.
    delegate->model().setSelection(NavigationPage::about);
    settingsAction->trigger();
    ASSERT_TRUE(delegate->hasSettingsWindow());
    QWidget* settings = delegate->settingsWindow().window();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(delegate->settingsWindow().view()->shownPage(), NavigationPage::about);

    // A page sent by the model opens the window on it.
    settings->close();
    // The checks follow with no turn of the event loop between, so the signal has to be handled
    // synchronously, selection and window alike.
    emit delegate->model().settingsRequested(NavigationPage::permissions);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(delegate->model().selection(), NavigationPage::permissions);
    EXPECT_EQ(delegate->settingsWindow().view()->shownPage(), NavigationPage::permissions);

    // With both windows open, "Open Tevra" brings the main window to the front.
    settings->activateWindow();
    // Activation is settled by the window system through events, so it is polled for; a plain
    // comparison here could run too early.
    QTRY_COMPARE(QApplication::activeWindow(), settings);
    delegate->showWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));
    // The pictures are kept for looking at. The results of mkpath and save are not checked, so a
    // failed write does not fail the test.
    QDir().mkpath(QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/app-shell/grabs"));
    window->grab().save(QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/app-shell/grabs/main-window.png"));
    settings->grab().save(QStringLiteral(TEVRA_TEST_BUILD_DIR "/tests/app-shell/grabs/settings-window.png"));

    // "Open Tevra" brings back the main window, never the settings window.
    window->hide();
    settings->hide();
    // Index 2 is "Open Tevra": the status line is 0 and the separator 1. Both windows were hidden
    // first, so whichever is visible afterwards was brought back by this command.
    delegate->tray()->menu()->actions().at(2)->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(settings->isVisible());
}

TEST(AppDelegateTest, WithoutATrayClosingTheWindowQuitsAndStopsTheHosts) {
    AppHarness h;
    auto delegate = makeDelegate(h);
    delegate->applicationDidFinishLaunching();
    h.ready();
    ASSERT_FALSE(StatusTray::isAvailable()); // the offscreen platform has no tray
    EXPECT_EQ(h.primary->stops, 0);
    delegate->mainWindow()->close();
    // At least one stop is asked for, not exactly one, because closing the window and the quit it
    // leads to may each stop the host.
    EXPECT_GE(h.primary->stops, 1);
    EXPECT_TRUE(delegate->model().host().runtimeState().isStopped());
    // A second shutdown (from the quit's aftermath) leaves the stopped host alone.
    const int stops = h.primary->stops;
    delegate->model().shutdown();
    EXPECT_TRUE(delegate->model().host().runtimeState().isStopped());
    // Allows one further stop request at most, while the state above must still read as stopped.
    EXPECT_LE(h.primary->stops, stops + 1);
}

TEST(AppDelegateTest, LaunchSweepsOldPastedPictures) {
    AppHarness h;
    QTemporaryDir runtime;
    // A runtime directory is meant to be accessible to its owner alone, so the temporary one is
    // given exactly those permissions (0700).
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    // Must come before defaultPath, whose result is expected to lie under this variable's folder.
    // The assertion on the path then makes sure that the sweep works on the temporary folder and
    // not on the user's own.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString folder = PasteFolder::defaultPath();
    ASSERT_TRUE(folder.startsWith(runtime.path())) << folder.toStdString();
    ASSERT_TRUE(PasteFolder::ensure(folder));
    const QString old = folder + QStringLiteral("/old.png");
    const QString fresh = folder + QStringLiteral("/fresh.png");
    for (const QString& f : {old, fresh}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    // 2 * 86400 is 172800 seconds. The same value goes into both the access and the modification
    // time, so the file counts as old by either one.
    const time_t twoDaysAgo = time(nullptr) - 2 * 86400;
    struct utimbuf times {
        twoDaysAgo, twoDaysAgo
    };
    ASSERT_EQ(utime(QFile::encodeName(old).constData(), &times), 0);

    auto delegate = makeDelegate(h);
    delegate->applicationDidFinishLaunching();
    // The sweep may end after launching has returned, so the old file is waited for. The fresh one
    // is looked at only then, when the sweep has already passed judgement on its neighbour.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(old); }, 5000));
    EXPECT_TRUE(QFile::exists(fresh));
    qputenv("XDG_RUNTIME_DIR", saved);
}

TEST(DiagnosticsSaveDialogTest, SuggestedName) {
    // The 59 seconds are there to show that they are cut off and not rounded up: 9:05:59 gives
    // "09.05", zero-padded and with a dot in place of the colon.
    const QDateTime at(QDate(2026, 12, 27), QTime(9, 5, 59));
    EXPECT_EQ(DiagnosticsSaveDialog::suggestedName(at),
              QStringLiteral("Tevra Diagnostics 2026-12-27 09.05.zip"));
}
