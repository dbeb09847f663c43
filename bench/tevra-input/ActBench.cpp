// The act side at the scale agents use it: a press by query over a 3,800-element window and
// typing 1,000 characters, each beside a reference measured in the same run.
//   - over in-memory fakes: the tool's own cost (walk, ranking, the typing plan);
//   - live, when a display with the accessibility bus is there (scripts/headless-session):
//     the act fixture with 3,800 buttons under openbox, through AT-SPI and XTest.
#include "AtspiAccessibility.h"
#include "ElementActions.h"
#include "FakeEventSink.h"
#include "FakeReadSide.h"
#include "SteadyClock.h"
#include "SyntheticInput.h"
#include "XTestEventSink.h"
#include "XdgAppCatalog.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace tevra;
using namespace tevra::test;

namespace {

struct NoInput : InputDriver {
    void move(double, double) override {}
    void click(double, double, const QString&, std::int64_t) override {}
    void down(const QString&, double, double) override {}
    void up(const QString&, double, double) override {}
    void drag(double, double, double, double, const QString&) override {}
    void scroll(double, double, double, double) override {}
    void type(const QString&) override {}
    void key(const QString&, const QStringList&) override {}
};

FakeRef buttonsWindow(int buttons) {
    std::vector<FakeRef> rows;
    for (int r = 0; r * 20 < buttons; ++r) {
        std::vector<FakeRef> cells;
        for (int c = 0; c < 20 && r * 20 + c < buttons; ++c) {
            auto b = node(QStringLiteral("AXButton"), QStringLiteral("Item %1").arg(r * 20 + c),
                          {double(c) * 40, double(r) * 30, 36, 24});
            b->actions = QStringList{QStringLiteral("AXPress")};
            cells.push_back(b);
        }
        rows.push_back(node(QStringLiteral("AXGroup"), QString(), {0, double(r) * 30, 800, 30}, cells));
    }
    return node(QStringLiteral("AXWindow"), QStringLiteral("Bench"), {0, 0, 1000, 100000}, rows);
}

QString text1000(bool outsideKeymap) {
    QString t;
    for (int i = 0; i < 1000; ++i)
        t += outsideKeymap ? QChar(0x100 + i % 40) : QChar(u'a' + i % 26);
    return t;
}

void BM_FindByQueryFake(benchmark::State& s) {
    FakeReadSide side;
    side.ax.addApp(1, QStringLiteral("Bench"), buttonsWindow(int(s.range(0))));
    side.state.enhancedPids.insert(1);
    for (auto _ : s)
        benchmark::DoNotOptimize(side.finder.doFind(
            {{QStringLiteral("query"), QStringLiteral("item 3799")}, {QStringLiteral("max"), 5}}));
}

void BM_PressByQueryFake(benchmark::State& s) {
    FakeReadSide side;
    side.ax.addApp(1, QStringLiteral("Bench"), buttonsWindow(int(s.range(0))));
    side.state.enhancedPids.insert(1);
    NoInput input;
    ElementActions actions(side.reader, side.finder, input);
    for (auto _ : s)
        benchmark::DoNotOptimize(actions.doPress({{QStringLiteral("query"), QStringLiteral("item 3799")}}));
}

void BM_TypePlanFake(benchmark::State& s) {
    FakeClock clock;
    FakeEventSink sink(clock);
    sink.spares = 19;
    SyntheticInput input(sink, clock);
    const QString text = text1000(s.range(0) != 0);
    for (auto _ : s) {
        sink.log.clear();
        input.type(text);
    }
    s.SetItemsProcessed(s.iterations() * 1000);
    s.SetLabel(s.range(0) ? "outside the keymap" : "in the keymap");
}

// The live desktop: openbox and the act fixture with 3,800 buttons, started once.
struct Live {
    QProcess wm;
    QProcess fixture;
    std::unique_ptr<XdgAppCatalog> catalog;
    std::unique_ptr<AtspiAccessibility> ax;
    SteadyClock clock;
    HelperState state;
    std::unique_ptr<AxReader> reader;
    std::unique_ptr<AppResolver> resolver;
    std::unique_ptr<ElementFinder> finder;
    XTestEventSink sink;
    std::unique_ptr<SyntheticInput> input;
    std::unique_ptr<ElementActions> actions;
    QString unavailable;

    Live() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            unavailable = QStringLiteral("no display: run under scripts/headless-session");
            return;
        }
        catalog = std::make_unique<XdgAppCatalog>();
        ax = std::make_unique<AtspiAccessibility>(0.8, catalog.get());
        if (!ax->isTrusted()) {
            unavailable = QStringLiteral("the accessibility bus does not answer");
            return;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        wm.setProcessEnvironment(env);
        wm.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--sm-disable")});
        QThread::msleep(300);
        fixture.setProcessEnvironment(env);
        fixture.setStandardOutputFile(QProcess::nullDevice());
        fixture.start(QStringLiteral(TEVRA_INPUT_ACT_FIXTURE_EXE),
                      {QStringLiteral("--buttons"), QStringLiteral("3800")});
        reader = std::make_unique<AxReader>(*ax, clock, state);
        resolver = std::make_unique<AppResolver>(*reader, *catalog);
        finder = std::make_unique<ElementFinder>(*reader, *resolver);
        input = std::make_unique<SyntheticInput>(sink, clock);
        actions = std::make_unique<ElementActions>(*reader, *finder, *input);
        for (int i = 0; i < 100; ++i) {
            ax->isTrusted(); // takes in the bus's news
            const auto front = reader->focusedAppElement();
            if (front && front->pid == fixture.processId())
                return;
            QThread::msleep(200);
        }
        unavailable = QStringLiteral("the fixture did not come to the front");
    }
    ~Live() {
        fixture.kill();
        fixture.waitForFinished();
        wm.kill();
        wm.waitForFinished();
    }
    static Live& get() {
        static Live live;
        return live;
    }
};

void BM_FindByQueryLive(benchmark::State& s) {
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    for (auto _ : s)
        benchmark::DoNotOptimize(live.finder->doFind(
            {{QStringLiteral("query"), QStringLiteral("item 3")}, {QStringLiteral("max"), 5}}));
}

void BM_PressByQueryLive(benchmark::State& s) {
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    for (auto _ : s)
        benchmark::DoNotOptimize(
            live.actions->doPress({{QStringLiteral("query"), QStringLiteral("item 3")}}));
}

void BM_TypeLive(benchmark::State& s) {
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    const QString text = text1000(s.range(0) != 0);
    for (auto _ : s)
        live.input->type(text);
    s.SetItemsProcessed(s.iterations() * 1000);
    s.SetLabel(s.range(0) ? "outside the keymap" : "in the keymap");
}

// Reference: the same 1,000 key strokes with no pauses, what XTest itself costs.
void BM_KeyStrokesLiveNoPauses(benchmark::State& s) {
    Live& live = Live::get();
    if (!live.unavailable.isEmpty())
        return s.SkipWithError(live.unavailable.toUtf8().constData());
    live.sink.loadKeymap();
    const auto a = live.sink.lookup('a');
    if (!a)
        return s.SkipWithError("no key for a");
    for (auto _ : s) {
        for (int i = 0; i < 1000; ++i) {
            live.sink.key(a->keycode, true);
            live.sink.key(a->keycode, false);
        }
    }
    s.SetItemsProcessed(s.iterations() * 1000);
}

} // namespace

BENCHMARK(BM_FindByQueryFake)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressByQueryFake)->Arg(3800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypePlanFake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByQueryLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressByQueryLive)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyStrokesLiveNoPauses)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeLive)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
