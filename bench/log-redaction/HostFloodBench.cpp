// A host that writes its standard error as fast as it can (1 KB lines) through the real
// supervisor into the diagnostics log, as the application wires it, beside the reference of
// the same lines redacted on the main thread. Each case reports the main thread's longest
// wait (a 10 ms timer's worst gap), the time until the last line was in the log, and how
// many lines the notes still in the log say were dropped.

#include "ChatStoreKeyProvider.h"
#include "DiagnosticsLog.h"
#include "FloodHost.h"
#include "MemoryNativeSecrets.h"
#include "RuntimeSupervisor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace tevra;

namespace {

enum class Sink { poster, mainThreadRedaction };

void flood(benchmark::State& state, Sink sink) {
    const int megabytes = static_cast<int>(state.range(0));
    double worstGap = 0;
    double dropped = 0;
    for (auto _ : state) {
        QTemporaryDir root;
        AppProfile profile;
        profile.appName = QStringLiteral("Tevra");
        profile.storageURL = root.path() + QStringLiteral("/store");
        profile.hostDataURL = profile.storageURL + QStringLiteral("/host");
        RuntimeSupervisor::Options options;
        options.layout =
            test::floodLayout(root.path() + QStringLiteral("/flood"),
                              RuntimeLayout{QStringLiteral(TEVRA_BENCH_BUILD_DIR "/resources")}, megabytes);
        options.stopWaits = {0.2, 0.2, 0.2, 1.0};
        NativeSettings settings;
        auto keys = std::make_shared<ChatStoreKeyProvider>(std::make_shared<MemoryNativeSecrets>());
        auto supervisor = std::make_shared<RuntimeSupervisor>(profile, settings, true, keys, false, options);
        DiagnosticsLog log;
        if (sink == Sink::poster) {
            supervisor->setOnLog(log.poster());
        } else {
            QObject* context = &log;
            supervisor->setOnLog([context, &log](const QString& line) {
                QMetaObject::invokeMethod(
                    context, [&log, line] { log.append(line); }, Qt::QueuedConnection);
            });
        }
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] { gap = std::max(gap, sinceTick.restart()); });
        QElapsedTimer took;
        took.start();
        if (supervisor->start()) {
            state.SkipWithError("the flood host did not start");
            return;
        }
        sinceTick.start();
        timer.start();
        const auto done = [&] {
            const QStringList lines = log.lines();
            return !lines.isEmpty() && lines.last().endsWith(QStringLiteral(" flood done"));
        };
        while (!done() && took.elapsed() < 600'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        state.SetIterationTime(double(took.elapsed()) / 1000.0);
        timer.stop();
        worstGap = std::max(worstGap, double(gap));
        static const QRegularExpression note(QStringLiteral("\u2026 (\\d+) lines dropped$"));
        for (const QString& line : log.lines())
            if (const auto m = note.match(line); m.hasMatch())
                dropped += m.captured(1).toDouble();
        supervisor->stop();
    }
    state.counters["worst_main_wait_ms"] = worstGap;
    state.counters["drops_noted"] = benchmark::Counter(dropped, benchmark::Counter::kAvgIterations);
}

void BM_HostStderrFlood(benchmark::State& state) {
    flood(state, Sink::poster);
}

// The reference: every line redacted where the main thread appends it.
void BM_HostStderrFloodRedactedOnTheMainThread(benchmark::State& state) {
    flood(state, Sink::mainThreadRedaction);
}

} // namespace

BENCHMARK(BM_HostStderrFlood)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_HostStderrFloodRedactedOnTheMainThread)
    ->Arg(10)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
