/*
 * Builds an AppModel whose surroundings the test controls: scripted runtimes, secrets in memory, a
 * manual scheduler and a temporary storage folder. A test prepares files and flags on AppHarness,
 * calls make(), starts the model and then raises runtime events. After each event it lets the
 * event loop run before looking at the model, its log or the recorded runtimes. startReady() does
 * the usual sequence in one call.
 */
#pragma once

// A runtime the test drives by hand, and an application model built around such runtimes
// in a scratch storage folder.

#include "AccountModel.h"
#include "AccountTestSupport.h"
#include "AgentsModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatStoreKeyProvider.h"
#include "Diagnostics.h"
#include "FoldersModel.h"
#include "LogoutFlow.h"
#include "MemoryNativeSecrets.h"
#include "NativeKeychainError.h"
#include "NativeSettingsStore.h"
#include "PermissionController.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "ScriptedRuntime.h"
#include "TerminalsModel.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <mutex>

namespace tevra::test {

using FakeRuntime = ScriptedRuntime;

// A secret store whose reads fail, as a locked keychain's do.
class LockedSecrets : public MemoryNativeSecrets {
public:
    // The flags are read on each call, so a test can lock and unlock the store while a model is
    // using it. A refused call throws before it reaches the stored values, which therefore
    // survive.
    std::optional<QString> get(const QString& key) override {
        if (locked)
            throw NativeKeychainError{QStringLiteral("read"), NativeKeychainError::kInteractionNotAllowed};
        return MemoryNativeSecrets::get(key);
    }
    void remove(const QString& key) override {
        if (removeFails)
            throw NativeKeychainError{QStringLiteral("remove"), NativeKeychainError::kInternal};
        MemoryNativeSecrets::remove(key);
    }
    bool locked = false;
    bool removeFails = false;
};

// A model over fake runtimes in its own storage folder.
class AppHarness {
public:
    // Prepares paths and preferences but no model, so that a test can still write settings or set
    // flags before make().
    AppHarness() {
        profile.appName = QStringLiteral("Tevra");
        profile.storageURL = dir.path() + QStringLiteral("/store");
        profile.hostDataURL = profile.storageURL + QStringLiteral("/host");
        profile.keychainService = QStringLiteral("test");
        // QFile does not create missing folders, so writeSettings() depends on this one being
        // there.
        QDir().mkpath(profile.storageURL);
        prefs = std::make_unique<QSettings>(dir.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
    }
    // The model holds a plain pointer to prefs and callbacks that use this harness, so it must go
    // while they still exist.
    ~AppHarness() { model.reset(); }

    QString folder(const QString& name) const {
        const QString path = dir.path() + QStringLiteral("/") + name;
        QDir().mkpath(path);
        return path;
    }
    QString settingsPath() const { return profile.storageURL + QStringLiteral("/native-settings.json"); }
    // Writes the file directly, not through NativeSettingsStore, so a model made afterwards finds
    // it like settings left by an earlier run.
    void writeSettings(const NativeSettings& s) const {
        QFile f(settingsPath());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact));
    }
    // Every settings save fails, while a load finds no file: the storage folder is a file.
    void blockStorageFolder() const {
        // The folder must be gone before a file can take its path. Settings saved earlier are
        // deleted with it.
        QDir(profile.storageURL).removeRecursively();
        QFile f(profile.storageURL);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // From now on every settings save fails (the file's place is taken by a folder).
    void breakSettingsSaves() const {
        // A folder cannot be made where a file stands, so the settings file is removed first and
        // its content is lost. The inner folder keeps the new one from being empty, so it cannot
        // simply be removed as an empty folder.
        QFile::remove(settingsPath());
        QDir().mkpath(settingsPath() + QStringLiteral("/blocked"));
    }

    // A second call builds another model over the same storage, secrets and primary runtime. The
    // previous model is destroyed only after the new one has been built, and references to it are
    // then invalid.
    AppModel& make(std::optional<QString> home = std::nullopt) {
        AppModel::Options options;
        options.supervisor = primary;
        options.settingsStore = std::make_unique<NativeSettingsStore>(settingsPath(), secrets);
        // The check reads permissionSnapshot each time it runs, so a test can change the field
        // between checks. Requests return a default result and do not touch the desktop.
        options.permissions = new PermissionController(
            [this]() -> QCoro::Task<PermissionSnapshot> { co_return permissionSnapshot; },
            [](PermissionKind) -> QCoro::Task<PermissionRequestResult> {
                co_return PermissionRequestResult{};
            },
            [](PermissionKind) {});
        // Each call adds one entry to both lists, so fleetRuntimes and fleetSettings match by
        // index: entry 0 of one was created with entry 0 of the other.
        options.runtimeFactory = [this](const NativeSettings& s, bool localServer) {
            auto runtime = std::make_shared<FakeRuntime>();
            fleetRuntimes.append(runtime);
            fleetSettings.append(s);
            EXPECT_FALSE(localServer);
            return std::shared_ptr<RuntimeControlling>(runtime);
        };
        options.chatScheduler = scheduler;
        // Jobs run at once on the calling thread, so their effects are there when the call
        // returns.
        options.fleetWork = [](std::function<void()> job) { job(); };
        options.defaultFolderHome = home;
        options.temporaryFolder = dir.path() + QStringLiteral("/tmp");
        QDir().mkpath(options.temporaryFolder);
        model = std::make_unique<AppModel>(profile, keys, prefs.get(), std::move(options));
        // The model is also the context object, so the connection ends with it and a later model
        // gets its own.
        QObject::connect(model.get(), &AppModel::settingsRequested, model.get(),
                         [this](std::optional<NavigationPage> page) { requestedPages.append(page); });
        return *model;
    }

    // Lets queued events and tasks run.
    void settle(int ms = 30) {
        // Runs for the full time even if the queue is empty, because work may still be queued by a
        // timer or a task. Raising the default of 30 ms slows down each test that relies on it.
        QDeadlineTimer until(ms);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Raises an event on the primary runtime and lets the model take it.
    void primaryEvent(const QString& method, const QJsonObject& params = {}) {
        primary->raise(method, params);
        settle(5);
    }
    void ready(const QJsonObject& state = {}) { primaryEvent(QStringLiteral("runtime.ready"), state); }
    // The model made (with a main folder "main" unless told otherwise), started and its
    // primary host ready.
    void startReady(bool withFolder = true) {
        // The settings are written before make(), so the model can find its main folder from the
        // beginning. Without a folder no file is written and the model starts with none.
        if (withFolder) {
            NativeSettings s;
            s.workspacePath = folder(QStringLiteral("main"));
            writeSettings(s);
        }
        make();
        model->start();
        ready();
    }

    std::shared_ptr<FakeRuntime> fleetRuntime(const QString& folder) const {
        if (!model)
            return nullptr;
        // The result is null when the folder has no runtime, or has one that is not a FakeRuntime.
        return std::dynamic_pointer_cast<FakeRuntime>(model->fleet().runtime(folder));
    }

    // Matches the end of a line from a space on, so the last words of a message are enough: "host
    // ready" matches "12:00 primary host ready". The model must have been made.
    bool logged(const QString& text) const {
        for (const QString& line : model->diagnostics().lines())
            if (line.endsWith(QLatin1Char(' ') + text))
                return true;
        return false;
    }
    bool loggedStart(const QString& prefix) const {
        // The first field of the line is cut off before comparing, so "12:00 Saved folder" is
        // tested as "Saved folder".
        for (const QString& line : model->diagnostics().lines())
            if (line.section(QLatin1Char(' '), 1).startsWith(prefix))
                return true;
        return false;
    }
    QString lastLog() const {
        const QStringList lines = model->diagnostics().lines();
        if (lines.isEmpty())
            return {};
        return lines.last().section(QLatin1Char(' '), 1);
    }

    // Declared first and so destroyed last: prefs writes its file when it is destroyed and still
    // needs the folder then.
    QTemporaryDir dir;
    AppProfile profile;
    std::unique_ptr<QSettings> prefs;
    std::shared_ptr<LockedSecrets> secrets = std::make_shared<LockedSecrets>();
    // Kept apart from secrets, so a test can lock the chat store's keys while the settings'
    // secrets stay readable, or the other way round.
    std::shared_ptr<LockedSecrets> keySecrets = std::make_shared<LockedSecrets>();
    std::shared_ptr<ChatStoreKeyProvider> keys = std::make_shared<ChatStoreKeyProvider>(keySecrets);
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeRuntime> primary = std::make_shared<FakeRuntime>();
    QList<std::shared_ptr<FakeRuntime>> fleetRuntimes;
    QList<NativeSettings> fleetSettings;
    PermissionSnapshot permissionSnapshot;
    QList<std::optional<NavigationPage>> requestedPages;
    std::unique_ptr<AppModel> model;
};

} // namespace tevra::test
