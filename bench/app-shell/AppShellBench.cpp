// Cold start of the application shell: from making the delegate (profile, model, stores) to
// the first paint of the main window. The host is a runtime that starts at once and never
// becomes ready, so host readiness stays out of the figure.

#include "AppDelegate.h"
#include "MainWindow.h"
#include "MemoryNativeSecrets.h"
#include "NativeSettingsStore.h"
#include "PermissionController.h"
#include "RuntimeControlling.h"
#include "ScriptedRuntime.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>

using namespace tevra;

namespace {

// A host that never answers: the window is measured without host readiness.
using IdleRuntime = tevra::test::ScriptedRuntime;

// Notes the first paint of the widget it watches.
class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

void BM_ColdStartToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        AppProfile profile;
        profile.appName = QStringLiteral("Tevra");
        profile.storageURL = dir.path() + QStringLiteral("/store");
        profile.hostDataURL = profile.storageURL + QStringLiteral("/host");
        profile.keychainService = QStringLiteral("bench");
        QDir().mkpath(profile.storageURL);
        QSettings prefs(dir.path() + QStringLiteral("/prefs.ini"), QSettings::IniFormat);
        prefs.setValue(QStringLiteral("tevra.account.lastLoggedIn"), true); // the chats page at once

        const auto begin = std::chrono::steady_clock::now();
        AppDelegateOptions options;
        options.profile = profile;
        options.defaults = &prefs;
        options.watchSleep = false;
        options.startWatchdog = false;
        options.model.supervisor = std::make_shared<IdleRuntime>();
        options.model.settingsStore = std::make_unique<NativeSettingsStore>(
            profile.storageURL + QStringLiteral("/native-settings.json"),
            std::make_shared<MemoryNativeSecrets>());
        options.model.permissions = new PermissionController(
            []() -> QCoro::Task<PermissionSnapshot> { co_return PermissionSnapshot{}; },
            [](PermissionKind) -> QCoro::Task<PermissionRequestResult> {
                co_return PermissionRequestResult{};
            },
            [](PermissionKind) {});
        options.model.runtimeFactory = [](const NativeSettings&, bool) {
            return std::shared_ptr<RuntimeControlling>(std::make_shared<IdleRuntime>());
        };
        options.model.defaultFolderHome = dir.path() + QStringLiteral("/home");
        AppDelegate delegate(std::move(options));
        FirstPaint paint;
        delegate.applicationDidFinishLaunching();
        delegate.mainWindow()->installEventFilter(&paint);
        while (!paint.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        delegate.model().shutdown();
    }
}
BENCHMARK(BM_ColdStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
