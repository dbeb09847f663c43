#pragma once

#include "NativeSettings.h"
#include "NavigationPage.h"
#include "RuntimeControlling.h"
#include "RuntimeState.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tevra {

class NativeSettingsStore;

// The primary host (the main folder's, which also serves the account) as the feature models
// share it: its runtime, its state, the saved settings it runs with and the requests it takes.
// Main thread only.
class PrimaryHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(RuntimeState runtimeState READ runtimeState NOTIFY runtimeStateChanged)
    Q_PROPERTY(QString coreStatus READ coreStatus NOTIFY coreStatusChanged)

public:
    PrimaryHost(std::shared_ptr<RuntimeControlling> supervisor, std::unique_ptr<NativeSettingsStore> store,
                NativeSettings settings, QObject* parent = nullptr);
    ~PrimaryHost() override;

    const RuntimeState& runtimeState() const { return runtimeState_; }
    void setRuntimeState(const RuntimeState& state);
    // The host's own status line.
    const QString& coreStatus() const { return coreStatus_; }
    void setCoreStatus(const QString& text);

    const std::shared_ptr<RuntimeControlling>& supervisor() const { return supervisor_; }
    NativeSettingsStore& store() const { return *store_; }
    const NativeSettings& settings() const { return settings_; }
    // Takes settings in without saving them (a relay token read again, a saved change).
    void setSettings(const NativeSettings& settings);
    bool hasFolder() const { return !settings_.workspacePath.isEmpty(); }
    // The chat hub's id of the main folder; empty without one.
    QString hostId() const;

    void request(const QString& method, const QJsonObject& params = {});
    // A command on the host; resumes on the main thread with its reply or error.
    QCoro::Task<CallResult> call(QString command, QJsonArray args, double timeoutSeconds);

    // Saves the settings and has the hosts restart with them (settingsApplied); on a failed
    // save nothing changes and saveFailed says why. True when saved.
    bool saveAndRestart(const NativeSettings& next, bool updateRelayToken);
    // Saves without restarting; false (and nothing changes) when the save failed.
    bool save(const NativeSettings& next);
    // Settings saved already take effect: the hosts restart with them.
    void apply(const NativeSettings& next);
    // Says why the last save failed (saveFailed).
    void reportSaveFailure();

    // What the views ask of the hosts and the settings window; the application model answers.
    void start() { emit startRequested(); }
    void resume() { emit resumeRequested(); }
    // Stops, then starts (a stop first puts a failed host into stopped, so the start runs).
    void restart() { emit restartRequested(); }
    // Opens the settings window on `page` (absent: the page already selected).
    void showSettings(std::optional<NavigationPage> page) { emit settingsRequested(page); }

signals:
    void runtimeStateChanged();
    // The settings changed (saved, or taken in).
    void settingsChanged();
    void startRequested();
    void resumeRequested();
    void restartRequested();
    void settingsRequested(std::optional<NavigationPage> page);
    void coreStatusChanged();
    // The saved settings are to take effect: the hosts restart with them.
    void settingsApplied();
    void saveFailed(const QString& message);

private:
    RuntimeState runtimeState_ = RuntimeState::stopped();
    QString coreStatus_;
    std::shared_ptr<RuntimeControlling> supervisor_;
    std::unique_ptr<NativeSettingsStore> store_;
    NativeSettings settings_;
};

// Stops every runtime at once and returns when all have stopped: each orderly stop waits on
// its own host, so together they take as long as the slowest.
void stopConcurrently(const QList<std::shared_ptr<RuntimeControlling>>& runtimes);

} // namespace tevra
