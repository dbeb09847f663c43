/*
 * Builds the application model and its shell, and ties their lifetimes together. The constructor
 * makes the model; applicationDidFinishLaunching() then creates the window, tray item and
 * watchers, connects them, and starts the model last so its first signals find listeners. User
 * actions from window and tray come back here as signals, while model changes reach the tray
 * through a status feed. Each way out runs model_->shutdown(), and the destructor removes the
 * windows while the model still exists.
 */
#include "AppDelegate.h"

#include "ChatStoreKeyProvider.h"
#include "DiagnosticsSaveDialog.h"
#include "FoldersModel.h"
#include "MainThreadWatchdog.h"
#include "MainWindow.h"
#include "MenuBarStatusFeed.h"
#include "PasteFolder.h"
#include "PermissionController.h"
#include "SettingsWindowController.h"
#include "SleepWatcher.h"
#include "StatusTray.h"
#include "TrayIconImage.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QThreadPool>
#include <QTimer>

namespace tevra {

namespace {
constexpr double kPastedPictureAge = 86400;
// How long the main thread may stall, in seconds, as given to the watchdog.
constexpr double kStallSeconds = 4.0;
} // namespace

// Unset options fall back to the build's profile, a settings file of its own and the standard
// parts. No window is made here; that waits for applicationDidFinishLaunching().
AppDelegate::AppDelegate(AppDelegateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    const AppProfile profile = options_.profile.value_or(AppProfile::fromBuildInfo());
    QSettings* defaults = options_.defaults;
    // Settings passed in stay the caller's, while those made here are held in ownDefaults_. The
    // file is named after the last part of storageURL: a path ending in "Demo" gives "Demo". A
    // trailing slash would give an empty name.
    if (!defaults) {
        // The user's preferences, one file per storage folder name.
        ownDefaults_ =
            std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tevra"),
                                        QFileInfo(profile.storageURL).fileName());
        defaults = ownDefaults_.get();
    }
    // Moved out, so options_.model must not be read after this line; the other options stay usable
    // at launch.
    AppModelOptions modelOptions = std::move(options_.model);
    if (!modelOptions.defaultFolderHome)
        modelOptions.defaultFolderHome = QDir::homePath();
    model_ = std::make_unique<AppModel>(profile, ChatStoreKeyProvider::shared(), defaults,
                                        std::move(modelOptions));
    parts_ = options_.parts.value_or(ShellParts::standard());
}

// The order matters: the model shuts down first, then the windows built on its pointer go, all
// before model_ itself is destroyed with the members. window_ and tray_ were created without a
// parent, hence the explicit deletes.
AppDelegate::~AppDelegate() {
    if (model_)
        model_->shutdown();
    settingsWindow_.reset();
    delete window_;
    delete tray_;
    watchdog_.reset();
}

// Created on first use and kept until the destructor, so later calls show the same window.
SettingsWindowController& AppDelegate::settingsWindow() {
    if (!settingsWindow_)
        settingsWindow_ = std::make_unique<SettingsWindowController>(model_.get(), parts_.settings);
    return *settingsWindow_;
}

void AppDelegate::applicationDidFinishLaunching() {
    // A second call would create another window and tray item and connect the signals twice.
    if (launched_)
        return;
    launched_ = true;
    // Guarded pointer for the callbacks below: it turns null once the model is destroyed, where a
    // raw pointer would dangle.
    QPointer<AppModel> model = model_.get();

    if (options_.startWatchdog) {
        watchdog_ = std::make_unique<MainThreadWatchdog>(
            model_->profile().storageURL + QStringLiteral("/hangs"), kStallSeconds,
            MainThreadWatchdog::Sampler(), [model](const QString& text) {
                if (model)
                    model->diagnostics().append(text);
            });
        watchdog_->start();
    }

    window_ = new MainWindow(model_.get(), parts_.root);
    window_->setWindowIcon(TrayIconImage::applicationIcon());
    // Evaluated when asked, not now: tray_ does not exist yet at this point. Closing the window
    // quits only if no tray item could bring it back.
    window_->setQuitsOnClose([this] { return !tray_ || !StatusTray::isAvailable(); });
    connect(window_, &MainWindow::settingsRequested, this, &AppDelegate::showSettingsFromMenu);
    connect(window_, &MainWindow::quitRequested, this, &AppDelegate::quit);
    connect(window_, &MainWindow::exportDiagnosticsRequested, this, &AppDelegate::exportDiagnostics);
    model_->folders().setFolderPicker(
        [this](const FoldersModel::FolderPanel& panel) -> std::optional<QString> {
            // A hidden window is not used as parent, so the dialog then stands alone. exec() runs
            // a nested event loop, so other events are handled while the user chooses; cancelling
            // returns no folder.
            QFileDialog dialog(window_ && window_->isVisible() ? window_ : nullptr);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            dialog.setWindowTitle(panel.message.isEmpty() ? QStringLiteral("Choose a project folder")
                                                          : panel.message);
            if (!panel.prompt.isEmpty())
                dialog.setLabelText(QFileDialog::Accept, panel.prompt);
            dialog.setDirectory(QDir::homePath());
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst();
        });

    installStatusItem();

    // The two model connections below go through a guarded pointer to this object, and the second
    // also checks the window before alerting.
    QPointer<AppDelegate> self = this;
    connect(model_.get(), &AppModel::settingsRequested, this, [self](std::optional<NavigationPage> page) {
        if (self)
            self->settingsWindow().show(page);
    });
    connect(model_.get(), &AppModel::attentionRequested, this, [self] {
        if (self && self->window_)
            QApplication::alert(self->window_);
    });

    if (options_.watchSleep) {
        // A child of this object, so it is deleted in the QObject destructor, after model_ is
        // gone; its callbacks check the guarded pointer for that reason.
        sleep_ = new SleepWatcher(this);
        connect(sleep_, &SleepWatcher::willSleep, this, [model] {
            if (model)
                model->prepareForSleep();
        });
        connect(sleep_, &SleepWatcher::didWake, this, [model] {
            if (model)
                model->resumeAfterSleep();
        });
    }

    if (qApp) {
        // Permissions can be changed outside the application while it is inactive, so they are
        // read again on return.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [model](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && model)
                model->permissions().refresh(); // publishes its own result
        });
        // Covers exits that do not pass through quit(), such as one started by the system.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [model] {
            if (model)
                model->shutdown();
        });
    }

    window_->show();
    // Started after the folder picker and the signal connections are in place, so a request made
    // while starting can be served.
    model_->start();
    model_->checkPermissionsOnLaunch(); // runs on; the controller publishes what it finds
    // Runs on a pool thread so that file work does not delay launch. The lambda captures nothing
    // and so does not depend on this object's lifetime.
    QThreadPool::globalInstance()->start([] {
        PasteFolder::sweep(kPastedPictureAge, QDateTime::currentDateTime(), PasteFolder::defaultPath());
    });
}

// The tray has no parent and is deleted in the destructor, while the feed belongs to this object.
void AppDelegate::installStatusItem() {
    tray_ = new StatusTray;
    connect(tray_, &StatusTray::openRequested, this, &AppDelegate::showWindow);
    connect(tray_, &StatusTray::settingsRequested, this, &AppDelegate::showSettingsFromMenu);
    connect(tray_, &StatusTray::quitRequested, this, &AppDelegate::quit);
    feed_ = new MenuBarStatusFeed(model_.get(), this);
    QPointer<AppDelegate> self = this;
    // Subscribed before tray_->show(), so a status delivered at once is on the item before it
    // appears. The callback checks tray_ too, as the destructor deletes it before the feed.
    feed_->subscribe(this, [self](const MenuBarStatus& status) {
        if (!self || !self->tray_)
            return;
        self->statusText_ = status.itemText();
        self->tray_->setStatus(TrayIconImage::icon(status), self->statusText_, status.summary());
    });
    tray_->show();
}

void AppDelegate::showWindow() {
    // The first top-level window that is not the settings window: the main window.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The settings window is skipped by its object name, and the cast passes over menus,
        // dialogs and other top-level widgets. With no main window left, the loop ends and nothing
        // happens.
        if (w->objectName() == SettingsWindowController::identifier() || !qobject_cast<MainWindow*>(w))
            continue;
        // show() alone would leave a minimised window minimised.
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
        w->raise();
        w->activateWindow();
        return;
    }
}

void AppDelegate::showSettingsFromMenu() {
    settingsWindow().show(std::nullopt);
}

// Shuts the model down before the event loop is told to end. aboutToQuit and the destructor call
// shutdown() again, so it has to tolerate repeated calls.
void AppDelegate::quit() {
    model_->shutdown();
    QCoreApplication::quit();
}

void AppDelegate::exportDiagnostics() {
    if (window_)
        window_->activateWindow();
    // A supplied export function replaces the built-in dialog entirely.
    if (parts_.exportDiagnostics) {
        parts_.exportDiagnostics(model_.get(), window_);
        return;
    }
    DiagnosticsSaveDialog::run(&model_->diagnostics(), window_);
}

} // namespace tevra
