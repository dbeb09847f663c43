#include "FakeReadSide.h"

#include <benchmark/benchmark.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// A window of rows of labelled buttons; every label repeats `repeat` times in a column, so
// de-duplication has candidates to compare but few real twins.
FakeRef window(int buttons, int repeat) {
    std::vector<FakeRef> rows;
    const int perRow = 20;
    for (int r = 0; r * perRow < buttons; ++r) {
        std::vector<FakeRef> cells;
        for (int c = 0; c < perRow && r * perRow + c < buttons; ++c) {
            const int i = r * perRow + c;
            cells.push_back(node(QStringLiteral("AXButton"),
                                 QStringLiteral("Action %1").arg(i % (buttons / repeat)),
                                 {double(c) * 40, double(r) * 30, 36, 24}));
        }
        rows.push_back(node(QStringLiteral("AXGroup"), QString(), {0, double(r) * 30, 800, 30}, cells));
    }
    return node(QStringLiteral("AXWindow"), QStringLiteral("Bench"), {0, 0, 1000, 100000}, rows);
}

void find(benchmark::State& s, bool withQuery, bool bulk = false) {
    FakeReadSide side;
    side.ax.bulk = bulk;
    side.ax.addApp(1, QStringLiteral("Bench"), window(int(s.range(0)), 4));
    side.state.enhancedPids.insert(1);
    QJsonObject request{{QStringLiteral("max"), 300}};
    if (withQuery)
        request.insert(QStringLiteral("query"), QStringLiteral("action 1"));
    for (auto _ : s)
        benchmark::DoNotOptimize(side.finder.doFind(request));
    s.SetItemsProcessed(s.iterations() * s.range(0));
}

void BM_FindAll(benchmark::State& s) {
    find(s, false);
}
void BM_FindQuery(benchmark::State& s) {
    find(s, true);
}
// The same finds through the walk that reads in bulk: its own cost beside the other's.
void BM_FindAllBulk(benchmark::State& s) {
    find(s, false, true);
}
void BM_FindQueryBulk(benchmark::State& s) {
    find(s, true, true);
}

} // namespace

BENCHMARK(BM_FindAll)->Arg(500)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindQuery)->Arg(500)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllBulk)->Arg(500)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindQueryBulk)->Arg(500)->Arg(3800)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
