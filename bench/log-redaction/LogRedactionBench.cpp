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

// One line of 1 MB made of one piece repeated: ordinary log text as the reference, then the
// pieces that make the rules work hardest (many starts of a token, secret words everywhere,
// quotes that never close).
static QString repeated(const char* piece) {
    const QString unit = QString::fromUtf8(piece);
    QString line;
    line.reserve(1 << 20);
    while (line.size() < (1 << 20))
        line += unit;
    return line;
}

static void BM_RedactLongLine(benchmark::State& state, const char* piece) {
    const QString line = repeated(piece);
    for (auto _ : state)
        benchmark::DoNotOptimize(LogRedactor::redact(line));
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK_CAPTURE(BM_RedactLongLine, reference_log_text, "chat 7f3a1c delivered 3 messages in 12 ms; ")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, token_starts, "eyJ-")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, token_segments, "eyJaaaaaa.aaaaaa.aaaaa-.")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, secret_words, "passwordpassword")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, key_characters, "x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, open_quotes, "token=\"x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RedactLongLine, short_keys, "\"k\":\"")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
