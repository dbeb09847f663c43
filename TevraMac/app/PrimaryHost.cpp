/*
 * Holds what the feature models share about the main host and signals its changes. New settings
 * take one of two routes: setSettings and save only publish them, while apply and saveAndRestart
 * also emit settingsApplied to ask for a restart. Both saving methods write to the store first, so
 * a failed write leaves the published settings as they were. The free function at the end stops a
 * list of runtimes in parallel and blocks its caller meanwhile.
 */
#include "PrimaryHost.h"

#include "FolderPath.h"
#include "NativeSettingsStore.h"
#include "Published.h"
#include "RuntimeCall.h"

#include <thread>
#include <vector>

namespace tevra {

PrimaryHost::PrimaryHost(std::shared_ptr<RuntimeControlling> supervisor,
                         std::unique_ptr<NativeSettingsStore> store, NativeSettings settings, QObject* parent)
    : QObject(parent), supervisor_(std::move(supervisor)), store_(std::move(store)),
      settings_(std::move(settings)) {}

// Defined here because the header only declares NativeSettingsStore, and destroying the unique_ptr
// needs the complete type.
PrimaryHost::~PrimaryHost() = default;

void PrimaryHost::setRuntimeState(const RuntimeState& state) {
    publishField(this, runtimeState_, state, &PrimaryHost::runtimeStateChanged);
}

void PrimaryHost::setCoreStatus(const QString& text) {
    publishField(this, coreStatus_, text, &PrimaryHost::coreStatusChanged);
}

void PrimaryHost::setSettings(const NativeSettings& settings) {
    if (settings_ == settings)
        return;
    settings_ = settings;
    emit settingsChanged();
}

QString PrimaryHost::hostId() const {
    return settings_.workspacePath.isEmpty() ? QString() : FolderPath::normalize(settings_.workspacePath);
}

void PrimaryHost::request(const QString& method, const QJsonObject& params) {
    supervisor_->sendRequest(method, params);
}

QCoro::Task<CallResult> PrimaryHost::call(QString command, QJsonArray args, double timeoutSeconds) {
    // Only the runtime is kept: nothing of the host object is touched after the wait.
    auto call = runtimeCall(supervisor_, std::move(command), std::move(args), timeoutSeconds);
    co_return co_await call;
}

bool PrimaryHost::save(const NativeSettings& next) {
    // A failure is only returned, not signalled; a caller that wants saveFailed emitted calls
    // reportSaveFailure.
    if (!store_->save(next, false))
        return false;
    setSettings(next);
    return true;
}

void PrimaryHost::apply(const NativeSettings& next) {
    setSettings(next);
    emit settingsApplied();
}

void PrimaryHost::reportSaveFailure() {
    emit saveFailed(store_->lastError().value_or(QStringLiteral("Could not save settings. Try again.")));
}

bool PrimaryHost::saveAndRestart(const NativeSettings& next, bool updateRelayToken) {
    if (!store_->save(next, updateRelayToken)) {
        reportSaveFailure();
        return false;
    }
    apply(next);
    return true;
}

void stopConcurrently(const QList<std::shared_ptr<RuntimeControlling>>& runtimes) {
    std::vector<std::thread> stops;
    stops.reserve(static_cast<size_t>(runtimes.size()));
    for (const auto& runtime : runtimes)
        stops.emplace_back([runtime] { runtime->stop(); });
    // Each thread must be joined, since destroying a joinable std::thread terminates the program.
    // Stops of 2, 5 and 1 seconds take about 5 together, not 8.
    for (std::thread& t : stops)
        t.join();
}

} // namespace tevra
