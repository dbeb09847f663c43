#pragma once

#include "AppModel.h"
#include "AppProfile.h"
#include "NavigationPage.h"
#include "ShellParts.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QSettings;

namespace tevra {

class MainThreadWatchdog;
class MainWindow;
class MenuBarStatusFeed;
class SettingsWindowController;
class SleepWatcher;
class StatusTray;

// What the delegate may be given; everything left out gets its live default.
struct AppDelegateOptions {
    std::optional<AppProfile> profile; // default: from the build's information keys
    QSettings* defaults = nullptr;     // not owned; default: the user's preferences
    std::optional<ShellParts> parts;   // default: ShellParts::standard()
    AppModelOptions model;             // the model's own options (tests pass runtimes)
    bool watchSleep = true;            // logind's sleep and wake
    bool startWatchdog = true;
};

// Owns the application model for the life of the process and runs the launch: the
// watchdog, the tray item, the settings window on request, sleep and wake, the hosts, the
// permission check and the sweep of old pasted pictures. Also the menus' commands.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(AppDelegateOptions options = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; shows the main window.
    void applicationDidFinishLaunching();

    // Brings the main window (never the settings window) to the front.
    void showWindow();
    // The settings window on the page already selected.
    void showSettingsFromMenu();
    // Stops every host, then ends the application.
    void quit();
    // The Help menu's export.
    void exportDiagnostics();

    AppModel& model() const { return *model_; }
    MainWindow* mainWindow() const { return window_; }
    // Made on first use, then kept.
    SettingsWindowController& settingsWindow();
    bool hasSettingsWindow() const { return settingsWindow_ != nullptr; }
    StatusTray* tray() const { return tray_; }
    MenuBarStatusFeed* statusFeed() const { return feed_; }
    // The text the tray item shows as its tool tip: "Tevra — " and the summary.
    QString statusText() const { return statusText_; }

private:
    void installStatusItem();

    AppDelegateOptions options_;
    std::unique_ptr<QSettings> ownDefaults_;
    std::unique_ptr<AppModel> model_;
    ShellParts parts_;
    MainWindow* window_ = nullptr;
    std::unique_ptr<SettingsWindowController> settingsWindow_;
    StatusTray* tray_ = nullptr;
    MenuBarStatusFeed* feed_ = nullptr;
    SleepWatcher* sleep_ = nullptr;
    std::unique_ptr<MainThreadWatchdog> watchdog_;
    QString statusText_;
    bool launched_ = false;
};

} // namespace tevra
