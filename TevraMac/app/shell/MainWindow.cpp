/*
 * Builds the menus and the root view, and turns menu actions into signals instead of acting on
 * them, so whoever owns the window decides what they do. Closing ends in the same quit signal as
 * the menu when the installed callback says so; otherwise the window is merely hidden.
 */
#include "MainWindow.h"

#include "AppModel.h"
#include "Shortcuts.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

namespace tevra {

MainWindow::MainWindow(AppModel* model, RootView::Parts parts, QWidget* parent) : QMainWindow(parent) {
    setObjectName(identifier());
    setWindowTitle(QStringLiteral("Tevra"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);

    QMenu* app = menuBar()->addMenu(QStringLiteral("&Tevra"));
    app->setObjectName(QStringLiteral("appMenu"));
    QAction* settings = app->addAction(QStringLiteral("Settings…"));
    settings->setObjectName(QStringLiteral("menuSettings"));
    settings->setShortcut(Shortcuts::settings());
    // The shortcut works from any window of the application, not just while this one has the
    // focus.
    settings->setShortcutContext(Qt::ApplicationShortcut);
    connect(settings, &QAction::triggered, this, &MainWindow::settingsRequested);
    app->addSeparator();
    QAction* quit = app->addAction(QStringLiteral("Quit Tevra"));
    quit->setObjectName(QStringLiteral("menuQuit"));
    quit->setShortcut(Shortcuts::quit());
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    QAction* exportLogs = help->addAction(QStringLiteral("Export Diagnostics…"));
    exportLogs->setObjectName(QStringLiteral("menuExportDiagnostics"));
    connect(exportLogs, &QAction::triggered, this, &MainWindow::exportDiagnosticsRequested);

    // The model is dereferenced here, so it must not be null.
    root_ = new RootView(model, &model->account(), std::move(parts), this);
    setCentralWidget(root_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a callback the answer counts as false and the window only hides. As main() turns off
    // quitting on the last closed window, the signal is what asks for the end.
    if (quitsOnClose_ && quitsOnClose_()) {
        event->accept();
        emit quitRequested();
        return;
    }
    // Closing leaves the application running in the tray.
    event->accept();
}

} // namespace tevra
