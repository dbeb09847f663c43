#pragma once

// The application model driving the real supervisor and the stand-in host (Node) in a
// scratch storage folder, with a home of its own: views read the models the host's events
// drive, exactly as in the application.

#include "AccountModel.h"
#include "AgentsModel.h"
#include "AppModel.h"
#include "ChatHub.h"
#include "ChatStoreKeyProvider.h"
#include "Diagnostics.h"
#include "FolderPath.h"
#include "FoldersModel.h"
#include "LogoutFlow.h"
#include "MemoryNativeSecrets.h"
#include "NativeSettingsStore.h"
#include "PermissionController.h"
#include "PrimaryHost.h"
#include "PromptsModel.h"
#include "RelayModel.h"
#include "RuntimeSupervisor.h"
#include "StandInHost.h"
#include "TerminalsModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace tevra::test {

class StandInApp {
public:
    StandInApp() {
        // A home and XDG folders of the test's own: nothing reaches the real user's.
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            saved.append(qMakePair(QByteArray(var), qgetenv(var)));
            const QString dir = place.root.path() + "/env/" + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            qputenv(var, QFile::encodeName(dir));
        }
        prefs = std::make_unique<QSettings>(place.root.path() + "/prefs.ini", QSettings::IniFormat);
    }

    ~StandInApp() {
        if (model)
            model->shutdown();
        model.reset();
        for (const auto& [var, value] : saved)
            qputenv(var.constData(), value);
    }

    // The model with a main folder (or none), the stand-in's controls and, when `account`
    // is given, the account the host serves ({"status": "logged_in", ...}).
    void make(bool withFolder, const QJsonObject& controls = {}) {
        NativeSettings settings;
        if (withFolder)
            settings.workspacePath = place.workspace();
        makeWith(settings, controls);
    }
    // The model over these saved settings and the stand-in's controls.
    void makeWith(const NativeSettings& settings, const QJsonObject& controls = {}) {
        place.controls(controls);
        QDir().mkpath(place.profile.storageURL);
        QFile f(place.profile.storageURL + "/native-settings.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact));
        f.close();
        build(settings);
    }

    // Quits the application and starts it again on the same storage, as a user would.
    void restart() {
        model->shutdown();
        model.reset();
        QFile f(place.profile.storageURL + "/native-settings.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::optional<NativeSettings> settings = NativeSettings::fromJson(f.readAll());
        ASSERT_TRUE(settings);
        build(*settings);
    }

    void build(const NativeSettings& settings) {
        RuntimeSupervisor::Options runtimeOptions;
        runtimeOptions.layout = standInLayout();
        AppModel::Options options;
        options.supervisor =
            std::make_shared<RuntimeSupervisor>(place.profile, settings, true, keys, true, runtimeOptions);
        options.settingsStore = std::make_unique<NativeSettingsStore>(
            place.profile.storageURL + "/native-settings.json", secrets);
        options.permissions = new PermissionController(
            []() -> QCoro::Task<PermissionSnapshot> { co_return PermissionSnapshot{}; },
            [](PermissionKind) -> QCoro::Task<PermissionRequestResult> {
                co_return PermissionRequestResult{};
            },
            [](PermissionKind) {});
        options.runtimeFactory = [profile = place.profile, keys = keys,
                                  runtimeOptions](const NativeSettings& s, bool localServer) {
            return std::shared_ptr<RuntimeControlling>(
                std::make_shared<RuntimeSupervisor>(profile, s, localServer, keys, false, runtimeOptions));
        };
        options.temporaryFolder = place.root.path() + "/tmp";
        QDir().mkpath(options.temporaryFolder);
        model = std::make_unique<AppModel>(place.profile, keys, prefs.get(), std::move(options));
        model->folders().setFolderPicker(
            [this](const FoldersModel::FolderPanel& panel) -> std::optional<QString> {
                panels.append(panel);
                return pick;
            });
    }

    bool startReady() {
        model->start();
        return waitUntil([&] { return model->host().runtimeState().isReady(); }, 20000);
    }

    ChatHub& hub() const { return model->chats(); }
    AccountModel& account() const { return model->account(); }
    QString mainId() const { return FolderPath::normalize(place.workspace()); }

    // A folder beside the main one, made on disk.
    QString folder(const QString& name) const {
        const QString path = place.root.path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }

    // A host command on the primary host, waited for on the main loop.
    CallResult command(const QString& name, const QJsonArray& args = {}) {
        return callOn(*model->host().supervisor(), name, args);
    }
    static CallResult callOn(RuntimeControlling& runtime, const QString& name, const QJsonArray& args = {}) {
        auto result = std::make_shared<std::optional<CallResult>>();
        auto mutex = std::make_shared<std::mutex>();
        runtime.call(name, args, 10, [result, mutex](CallResult r) {
            std::lock_guard g(*mutex);
            *result = std::move(r);
        });
        waitUntil(
            [&] {
                std::lock_guard g(*mutex);
                return result->has_value();
            },
            15000);
        std::lock_guard g(*mutex);
        return result->value_or(CallResult::failure(AppError{"Test", 0, {}, "no completion"}));
    }

    bool seed(const QString& sessionId, int count, const QString& title) {
        if (!command(QStringLiteral("standin.chats.seed"), {sessionId, count, title}).ok())
            return false;
        return waitUntil([&] { return hub().summary(ChatKey{mainId(), sessionId}).has_value(); }, 10000);
    }

    // The chat commands the primary host received under that name, in order.
    QList<QJsonArray> received(const QString& name) {
        QList<QJsonArray> out;
        const CallResult r = command(QStringLiteral("standin.chats.received"));
        for (const QJsonValue& v : r.value.value_or(QJsonValue()).toArray()) {
            if (v.toObject().value(QStringLiteral("command")).toString() == name)
                out.append(v.toObject().value(QStringLiteral("args")).toArray());
        }
        return out;
    }

    StandInPlace place;
    QList<QPair<QByteArray, QByteArray>> saved;
    std::unique_ptr<QSettings> prefs;
    std::shared_ptr<MemoryNativeSecrets> secrets = std::make_shared<MemoryNativeSecrets>();
    std::shared_ptr<MemoryNativeSecrets> keySecrets = std::make_shared<MemoryNativeSecrets>();
    std::shared_ptr<ChatStoreKeyProvider> keys = std::make_shared<ChatStoreKeyProvider>(keySecrets);
    std::unique_ptr<AppModel> model;
    // What the folder picker answers, and the panels it was shown.
    std::optional<QString> pick;
    QList<FoldersModel::FolderPanel> panels;
};

const QJsonObject kLoggedIn{{"account", QJsonObject{{"status", "logged_in"},
                                                    {"profile", QJsonObject{{"accountId", "acc-1"},
                                                                            {"name", "Ada Lovelace"},
                                                                            {"email", "ada@example.org"}}}}}};

} // namespace tevra::test
