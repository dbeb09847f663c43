#pragma once

#include "AppDelegate.h"
#include "AppTestSupport.h"

namespace tevra::test {

// A delegate over the harness's fake primary runtime and its storage folder.
inline std::unique_ptr<AppDelegate> makeDelegate(AppHarness& h) {
    AppDelegateOptions options;
    options.profile = h.profile;
    options.defaults = h.prefs.get();
    options.watchSleep = false;
    options.startWatchdog = false;
    AppModelOptions& m = options.model;
    m.supervisor = h.primary;
    m.settingsStore = std::make_unique<NativeSettingsStore>(h.settingsPath(), h.secrets);
    m.permissions = new PermissionController(
        []() -> QCoro::Task<PermissionSnapshot> { co_return PermissionSnapshot{}; },
        [](PermissionKind) -> QCoro::Task<PermissionRequestResult> { co_return PermissionRequestResult{}; },
        [](PermissionKind) {});
    // Each runtime made is also kept in the harness, so a test can reach it later.
    m.runtimeFactory = [&h](const NativeSettings&, bool) {
        auto runtime = std::make_shared<FakeRuntime>();
        h.fleetRuntimes.append(runtime);
        return std::shared_ptr<RuntimeControlling>(runtime);
    };
    m.chatScheduler = h.scheduler;
    // Runs each job inline, so its effects are there when the call returns.
    m.fleetWork = [](std::function<void()> job) { job(); };
    m.defaultFolderHome = h.dir.path() + QStringLiteral("/home");
    m.temporaryFolder = h.dir.path() + QStringLiteral("/tmp");
    QDir().mkpath(m.temporaryFolder);
    return std::make_unique<AppDelegate>(std::move(options));
}

} // namespace tevra::test
