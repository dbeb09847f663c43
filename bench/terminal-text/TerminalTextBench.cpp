/*
 * Times NativeTerminalText::normalize over repeated fragments of terminal output, and sets a
 * stream fed one line at a time beside normalising the whole text again for that line. Inputs are
 * built before each timed loop, so their making is not measured, and throughput counts two bytes
 * per UTF-16 unit. The statics depend on their order in the file: ESC goes into shapes, and the
 * initialiser of registered walks shapes and registers the benchmarks before main starts.
 */
#include "NativeTerminalText.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <functional>

using namespace tevra;

namespace {

const QString ESC = QStringLiteral("\x1b");

// `piece` repeated until the text holds `bytes` UTF-16 units.
QString fill(const QString& piece, qsizetype units) {
    QString out;
    out.reserve(units + piece.size());
    // Only whole pieces are added, so the text can run over by less than one piece: 5 units of
    // "x\r" give 6. The piece must not be empty, or a positive count would never be reached.
    while (out.size() < units)
        out += piece;
    return out;
}

QString buildLog() {
    return QStringLiteral("[ 42%] Building CXX object src/CMakeFiles/app.dir/module_%1.cpp.o\n");
}

const struct Shape {
    const char* name;
    QString piece;
} shapes[] = {
    {"BuildLog", buildLog()},
    {"ColouredLog",
     ESC + "[1;32m   Compiling" + ESC + "[0m tevra v0.1.0 (" + ESC + "[4m/src/tevra" + ESC + "[24m)\r\n"},
    {"ProgressBar", "\r" + ESC + "[2K[=========>          ] 47% " + ESC + "[33m12.3 MB/s" + ESC + "[0m"},
    {"CarriageReturns", "x\r"},
    {"TitleUpdates", ESC + "]0;user@host: ~/work/project" + QChar(0x07) + "$ "},
    {"AccentedText", QString::fromUtf8("caf\u00e9 e\u0301te\u0301 \u65e5\u672c\u8a9e \U0001F600\n")},
    // The worst a few bytes can ask for.
    {"PadToMarginPerLine", ESC + "[1024Gx\n"},
    {"CursorForward", ESC + "[10000C"},
    {"CursorForwardAndWrite", ESC + "[10000Cx"},
    {"LongDownwardMoves", ESC + "[500B"},
    {"EraseAndRewriteWideLine", ESC + "[1024Gx\r" + ESC + "[K"},
    {"TabsToTheMargin", QString(130, u'\t') + "\n"},
    {"LongParameters", ESC + "[" + QString(300, u'1') + "m"},
    {"LineFeeds", "\n"},
};

void normalizeShape(benchmark::State& state, const Shape& shape) {
    const QString input = fill(shape.piece, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeTerminalText::normalize(input));
    // Uses the input's real size, not range(0), because fill() may have run over.
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size() * 2);
}

// The yardstick: one plain pass that splits the same text into lines and joins them again.
void splitLines(benchmark::State& state) {
    const QString input = fill(buildLog(), state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(input.split(u'\n').join(u'\n'));
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size() * 2);
}

// One line of a build log arriving while the scroll-back is full (the live case of the
// Terminals page): the stream's change for it, beside the whole text made again for it.
void streamLineIntoFullScrollBack(benchmark::State& state) {
    const QString full = fill(buildLog(), 2 * NativeTerminalText::maxOutputLength);
    NativeTerminalStream stream;
    stream.feed(full);
    // Takes the change caused by the initial fill, so the first timed take() answers for one line
    // only.
    benchmark::DoNotOptimize(stream.take());
    const QString line = buildLog();
    for (auto _ : state) {
        stream.feed(line);
        benchmark::DoNotOptimize(stream.take());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}

void normalizeWholeScrollBackPerLine(benchmark::State& state) {
    QString output = fill(buildLog(), 2 * NativeTerminalText::maxOutputLength);
    const QString line = buildLog();
    for (auto _ : state) {
        output += line;
        // Drops as much from the front as was added at the back. The text is made of copies of
        // this same line, so its length stays constant and it still starts at a line's beginning.
        output.remove(0, line.size());
        benchmark::DoNotOptimize(NativeTerminalText::normalize(output));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * line.size() * 2);
}

const int registered = [] {
    benchmark::RegisterBenchmark("Stream/LineIntoFullScrollBack", streamLineIntoFullScrollBack)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Reference/NormalizeWholeScrollBackPerLine", normalizeWholeScrollBackPerLine)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Reference/SplitLines", splitLines)
        ->RangeMultiplier(4)
        ->Range(256 << 10, 4 << 20)
        ->Unit(benchmark::kMillisecond);
    for (const Shape& shape : shapes) {
        // The shape goes in by reference, which holds because shapes is static and outlives the
        // run. The range gives three sizes, 256 Ki, 1 Mi and 4 Mi units, or twice that in bytes.
        benchmark::RegisterBenchmark((QStringLiteral("Normalize/") + shape.name).toUtf8().constData(),
                                     normalizeShape, std::cref(shape))
            ->RangeMultiplier(4)
            ->Range(256 << 10, 4 << 20)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
