#include "LogRedactor.h"

#include <QStringList>

#include <benchmark/benchmark.h>

using tevra::LogRedactor;

// Host log lines as the diagnostics export redacts them: mostly harmless, some with secrets.
static const QString kPlain = QStringLiteral("2026-03-04T05:06:07.123Z [host] chat 7f3a1c delivered 3 "
                                             "messages to device dev-lan-0001 over lan in 12 ms");
static const QString kSecret = QStringLiteral(
    R"({"method":"relay/connect","params":{"relayToken":"abc.def-123","url":"wss://relay"},"code":"ENOENT"})");

static void BM_RedactPlainLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::redact(kPlain));
    state.SetBytesProcessed(state.iterations() * kPlain.size() * 2);
}
BENCHMARK(BM_RedactPlainLine);

static void BM_RedactSecretLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::redact(kSecret));
    state.SetBytesProcessed(state.iterations() * kSecret.size() * 2);
}
BENCHMARK(BM_RedactSecretLine);

// The 500-line diagnostics log of the export's "app.log".
static void BM_RedactFullLog(benchmark::State& state) {
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines.append(i % 10 == 0 ? kSecret : kPlain);
    for (auto _ : state) {
        for (const QString& line : lines)
            benchmark::DoNotOptimize(LogRedactor::redact(line));
    }
}
BENCHMARK(BM_RedactFullLog)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
