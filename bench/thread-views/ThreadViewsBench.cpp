// The thread view at 10,000 messages of mixed markdown (code, tables, lists, long answers),
// as whole GUI frames offscreen: opening the chat to its first laid-out and drawn screen,
// scrolling through it frame by frame (each frame scrolled, laid out and drawn; the 99th
// percentile as a counter), and an answer of 50 KB streamed in 1,000 chunks. The
// reference beside each: a plain QListView of the same texts doing the same.
#include "ChatHub.h"
#include "ChatThreadView.h"
#include "ManualScheduler.h"
#include "MarkdownCache.h"
#include "ScriptedRuntime.h"
#include "ThreadScrollState.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <malloc.h>
#include <numeric>

#include <benchmark/benchmark.h>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

// Answers every waiting call of `command` and lets the views take the answer in.
void answer(ScriptedRuntime& runtime, const QString& command, const QJsonValue& value) {
    runtime.answerAll(CallResult::success(value), command);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One host string serves ChatKey, attachHost and the events sent to the hub, so they all address
// the same chat.
const QString kHost = QStringLiteral("/w/App");

// The text depends on i alone, so each run sees the same thread. thread() passes only odd i, and
// these still reach all five shapes: 1 gives a table, 3 the long answer, 5 code, 7 the list, 9 the
// short line, then the round repeats.
QString answerText(int i) {
    switch (i % 5) {
    case 0:
        // arg() fills every %1 in the text, so this one call sets both the sentence and the code.
        return QStringLiteral(
                   "Here is the change for item %1:\n\n```cpp\nint f(int x) {\n    return x * %1;\n}\n```\n\n"
                   "It keeps the old behaviour.")
            .arg(i);
    case 1:
        return QStringLiteral("| File | Lines |\n|---|--:|\n| a.cpp | %1 |\n| b.cpp | 7 |\n\nBoth compile.")
            .arg(i);
    case 2:
        return QStringLiteral(
                   "1. Read the code\n2. Change **%1** places\n- [x] tests\n\n> Note: see `main()`.")
            .arg(i);
    // The sentence is filled in first and then repeated 30 times, which makes about 1,650
    // characters in one paragraph for a one-digit i.
    case 3:
        return QString(QStringLiteral("A long answer that goes on about the design of part %1. ").arg(i))
            .repeated(30);
    default:
        return QStringLiteral("Done with %1.").arg(i);
    }
}

// Roles alternate from a user message at 0, so an even count ends on an answer. Ids are unique and
// createdAt rises by one per message, which gives the messages a definite order.
QJsonArray thread(int count) {
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        out.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
            {QStringLiteral("role"), user ? QStringLiteral("user") : QStringLiteral("assistant")},
            {QStringLiteral("text"), user ? QStringLiteral("Please do step %1.").arg(i) : answerText(i)},
            {QStringLiteral("createdAt"), 1.7e12 + i}});
    }
    return out;
}

// Members are initialised in this order before the constructor body runs, so runtime and hub exist
// when the body attaches one to the other. They go in reverse, the hub first.
struct Chat {
    std::shared_ptr<ScriptedRuntime> runtime = [] {
        // Every call waits for the benchmark's answer; answered calls are not kept.
        auto r = std::make_shared<ScriptedRuntime>();
        r->recordAnswered = false;
        return r;
    }();
    std::unique_ptr<ChatHub> hub = std::make_unique<ChatHub>(std::make_shared<ManualScheduler>());
    ChatKey key{kHost, QStringLiteral("c1")};

    explicit Chat(int count) : Chat(thread(count)) {}
    // The steps follow the calls they answer: the ready event comes before the chat list is
    // answered, and select() before the messages are. The session id in the list has to equal the
    // one in key, or the selected chat would not be the listed one.
    explicit Chat(const QJsonArray& messages) {
        hub->attachHost(kHost, kHost, true, runtime);
        hub->hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        answer(*runtime, QStringLiteral("tevra.desktop.chats"),
               QJsonObject{{QStringLiteral("chats"),
                            QJsonArray{QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("c1")},
                                                   {QStringLiteral("title"), QStringLiteral("Bench")}}}},
                           {QStringLiteral("workspace"), QJsonObject{}}});
        hub->select(key);
        // hasMore is false because the whole thread is in this one answer and no older page is
        // left to ask for.
        answer(*runtime, QStringLiteral("tevra.desktop.chatMessages"),
               QJsonObject{{QStringLiteral("messages"), messages}, {QStringLiteral("hasMore"), false}});
    }
};

// One frame: what the event loop does between frames (widgets put away are deleted),
// whatever changed laid out, then the viewport drawn.
void frame(QWidget* viewport, QImage& target) {
    // processEvents() does not by itself deliver deferred deletes to a loop that runs outside an
    // event loop, as the benchmarks do. Without this line the widgets put away would pile up from
    // frame to frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // render() draws into the image whether or not the widget is shown. The painter ends with this
    // function, before the next frame opens another on the same image.
    QPainter p(&target);
    viewport->render(&p);
}

// Takes a copy because it sorts. The index is q times the size, cut to a whole number and held to
// the last element: 3,000 frames at 0.99 give index 2970, the 30th slowest, and 1.0 gives 3000,
// held to 2999, the worst. An empty list gives 0.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The chat is filled once, outside the timing. Each iteration then makes a new scroll state and
// view, so no layout is carried over from the last one; their destruction is timed as well.
void BM_OpenThread(benchmark::State& state) {
    Chat chat(10'000);
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Without this, iterations after the first could find their messages already parsed.
        MarkdownCache::clear();
        ThreadScrollState scroll(nullptr);
        ChatThreadView view(chat.hub.get(), nullptr, chat.key, &scroll);
        view.resize(900, 700);
        view.layOutNow();
        frame(view.viewport(), target);
        benchmark::DoNotOptimize(view.builtCount());
    }
}
BENCHMARK(BM_OpenThread)->Unit(benchmark::kMillisecond);

// Only the texts are prepared outside the loop. Model and view are made anew in each iteration, as
// the thread view is in BM_OpenThread.
void BM_OpenThreadReference(benchmark::State& state) {
    QStringList texts;
    const QJsonArray messages = thread(10'000);
    for (const QJsonValue& m : messages)
        texts << m.toObject().value(QStringLiteral("text")).toString();
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QStringListModel model(texts);
        QListView view;
        view.setWordWrap(true);
        // Wrapped texts differ in height, so the list may not take one row's size for all.
        view.setUniformItemSizes(false);
        view.setModel(&model);
        view.resize(900, 700);
        view.scrollToBottom();
        frame(view.viewport(), target);
    }
}
BENCHMARK(BM_OpenThreadReference)->Unit(benchmark::kMillisecond);

// `step` is the layout between moving the bar and drawing, and it counts towards the frame. The
// caller supplies it because the thread view and the list bring their layout up to date in
// different ways.
template <typename Step>
void scrollFrames(benchmark::State& state, QWidget* viewport, QScrollBar* bar, Step step) {
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    int direction = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int next = bar->value() + direction * 48;
        // Turns round at either end, so scrolling goes on for any number of iterations. In a range
        // from 0, a bar at 40 moving up gives next = -8: the direction flips, the bar is set to 0,
        // and the next frame goes to 48. The limits are read again each frame because layout can
        // change them.
        if (next <= bar->minimum() || next >= bar->maximum())
            direction = -direction;
        bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
        step();
        frame(viewport, target);
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["max_ms"] = percentile(frames, 1.0);
}

void BM_ScrollFrames(benchmark::State& state) {
    Chat chat(10'000);
    ThreadScrollState scroll(nullptr);
    ChatThreadView view(chat.hub.get(), nullptr, chat.key, &scroll);
    view.resize(900, 700);
    view.layOutNow();
    scrollFrames(state, view.viewport(), view.verticalScrollBar(), [&] { view.layOutNow(); });
}
// A fixed count, the same as the reference's, so both percentiles rest on equally many frames.
BENCHMARK(BM_ScrollFrames)->Iterations(3000)->Unit(benchmark::kMillisecond);

void BM_ScrollFramesReference(benchmark::State& state) {
    QStringList texts;
    for (const QJsonValue& m : thread(10'000))
        texts << m.toObject().value(QStringLiteral("text")).toString();
    QStringListModel model(texts);
    QListView view;
    view.setWordWrap(true);
    view.setModel(&model);
    view.resize(900, 700);
    view.scrollToBottom();
    // The list has no call like layOutNow(), so its pending layout is run through the event loop.
    scrollFrames(state, view.viewport(), view.verticalScrollBar(), [] { QCoreApplication::processEvents(); });
}
BENCHMARK(BM_ScrollFramesReference)->Iterations(3000)->Unit(benchmark::kMillisecond);

// A 50 KB answer arriving in 1,000 chunks at the end of a 10,000-message thread, each chunk
// a live message event, laid out and drawn.
void BM_StreamAnswer(benchmark::State& state) {
    Chat chat(10'000);
    ThreadScrollState scroll(nullptr);
    ChatThreadView view(chat.hub.get(), nullptr, chat.key, &scroll);
    view.resize(900, 700);
    view.layOutNow();
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    QString full;
    // Whole answers are added until the text is long enough, then it is cut to exactly 50,000, so
    // each of the 1,000 chunks adds 50 characters.
    for (int i = 0; full.size() < 50'000; ++i)
        full += answerText(i) + QStringLiteral("\n\n");
    full.truncate(50'000);
    std::vector<double> chunks;
    int round = 0;
    for (auto _ : state) {
        // A new id per round starts a new answer; within a round the id stays, so the chunks
        // update one message instead of adding 1,000.
        const QString id = QStringLiteral("stream%1").arg(round++);
        for (int c = 1; c <= 1000; ++c) {
            const auto start = std::chrono::steady_clock::now();
            // Each event carries the whole text so far, not just the new part: 50 characters at c
            // = 1, all 50,000 at c = 1000. createdAt lies above every time given by thread(),
            // which makes this the newest message.
            const QJsonObject message{{QStringLiteral("id"), id},
                                      {QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("text"), full.left(full.size() * c / 1000)},
                                      {QStringLiteral("createdAt"), 1.8e12 + round}};
            chat.hub->desktopEvent(kHost,
                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                               {QStringLiteral("sessionId"), QStringLiteral("c1")},
                                               {QStringLiteral("message"), message}});
            QCoreApplication::processEvents();
            view.layOutNow();
            frame(view.viewport(), target);
            chunks.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["chunk_mean_ms"] =
        chunks.empty() ? 0 : std::accumulate(chunks.begin(), chunks.end(), 0.0) / double(chunks.size());
    state.counters["chunk_p99_ms"] = percentile(chunks, 0.99);
}
BENCHMARK(BM_StreamAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same 50 KB answer streamed in 1,000 chunks at 100 chunks a second into a shown
// thread of 60 or 10,000 messages, the event loop running (and painting) in between as in
// the program. cpuPercent: the process's CPU time over the wall time.
void BM_StreamAnswerCpu(benchmark::State& state) {
    Chat chat(int(state.range(0)));
    ThreadScrollState scroll(nullptr);
    ChatThreadView view(chat.hub.get(), nullptr, chat.key, &scroll);
    view.resize(900, 700);
    // Shown, unlike in BM_StreamAnswer, because here the event loop does the painting and frame()
    // is not called.
    view.show();
    view.layOutNow();
    QCoreApplication::processEvents();
    QString full;
    for (int i = 0; full.size() < 50'000; ++i)
        full += answerText(i) + QStringLiteral("\n\n");
    full.truncate(50'000);
    // This clock adds up the CPU time of all threads in the process, so cpuPercent can pass 100.
    const auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    int round = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("cpu%1").arg(round++);
        int c = 0;
        QEventLoop loop;
        QTimer tick;
        // Qt's default coarse timer may stray by some percent of its interval; the precise one
        // keeps to milliseconds, which the 10 ms pace relies on.
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Ticks 1 to 1000 each send a chunk and tick 1001 only quits, so the last chunk still
            // gets an interval in which to be laid out and painted. A round takes about ten
            // seconds at least.
            if (++c > 1000) {
                loop.quit();
                return;
            }
            const QJsonObject message{{QStringLiteral("id"), id},
                                      {QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("text"), full.left(full.size() * c / 1000)},
                                      {QStringLiteral("createdAt"), 1.8e12 + round}};
            chat.hub->desktopEvent(kHost,
                                   QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                                               {QStringLiteral("sessionId"), QStringLiteral("c1")},
                                               {QStringLiteral("message"), message}});
        });
        // Both clocks are read just before the timer starts, which leaves building and first
        // showing the thread out of the ratio.
        const double cpuStart = cpuNow();
        const auto wallStart = std::chrono::steady_clock::now();
        tick.start();
        loop.exec();
        cpu += cpuNow() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    state.counters["cpuPercent"] = wall > 0 ? 100 * cpu / wall : 0;
}
// The two lengths show whether the cost of a chunk grows with the messages above it.
BENCHMARK(BM_StreamAnswerCpu)
    ->Arg(60)
    ->Arg(10'000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same chunks through the markdown cache alone: the parse a streamed answer cannot avoid.
void BM_StreamAnswerParseOnly(benchmark::State& state) {
    QString full;
    for (int i = 0; full.size() < 50'000; ++i)
        full += answerText(i) + QStringLiteral("\n\n");
    full.truncate(50'000);
    for (auto _ : state) {
        // Emptied once a round and not between chunks, so whatever the cache can reuse from one
        // prefix for the next counts here too.
        MarkdownCache::clear();
        for (int c = 1; c <= 1000; ++c)
            benchmark::DoNotOptimize(MarkdownCache::blocks(full.left(full.size() * c / 1000)));
    }
}
BENCHMARK(BM_StreamAnswerParseOnly)->Iterations(1)->Unit(benchmark::kMillisecond);

// One huge answer in a short thread: 1 MB of one letter without a break (argument 0) or
// 10 MB of words without a line break (1). The time to the first drawn frame, then frames
// scrolled through it (their 99th percentile and worst).
void BM_OpenThreadWithHugeMessage(benchmark::State& state) {
    // The second text is 10 characters repeated 1,000,000 times. Both go in as the last message,
    // after 20 ordinary ones.
    const QString text = state.range(0) == 0 ? QString(1'000'000, QLatin1Char('A'))
                                             : QStringLiteral("word word ").repeated(1'000'000);
    QJsonArray messages = thread(20);
    messages.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("huge")},
                                {QStringLiteral("role"), QStringLiteral("assistant")},
                                {QStringLiteral("text"), text},
                                {QStringLiteral("createdAt"), 1.8e12}});
    Chat chat(messages);
    QImage target(900, 700, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    for (auto _ : state) {
        MarkdownCache::clear();
        const auto start = std::chrono::steady_clock::now();
        ThreadScrollState scroll(nullptr);
        ChatThreadView view(chat.hub.get(), nullptr, chat.key, &scroll);
        view.resize(900, 700);
        view.layOutNow();
        frame(view.viewport(), target);
        // Opening frames go into the same list as the scrolled ones: three iterations of 1 + 200
        // make 603 samples, and p99_ms is the seventh slowest of them.
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // The benchmark's own time covers the opening only; scrolled frames are timed by `at` and
        // reach just the counters.
        state.PauseTiming();
        QScrollBar* bar = view.verticalScrollBar();
        for (int i = 0; i < 200; ++i) {
            const auto at = std::chrono::steady_clock::now();
            // A turn of the event loop: what the view left for later (the rest of the text).
            QCoreApplication::processEvents();
            // One viewport height per step, so each frame brings a fresh screen of text. The bar
            // holds the value at its minimum once the top is reached.
            bar->setValue(bar->value() - 700);
            view.layOutNow();
            frame(view.viewport(), target);
            frames.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
        }
        state.ResumeTiming();
    }
    state.counters["p99_ms"] = percentile(frames, 0.99);
    state.counters["max_ms"] = percentile(frames, 1.0);
}
BENCHMARK(BM_OpenThreadWithHugeMessage)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// What the thread holds per message beyond its text, with the first screen built.
void BM_MemoryPerMessage(benchmark::State& state) {
    Chat chat(10'000);
    for (auto _ : state) {
        malloc_trim(0);
        // uordblks counts heap bytes in use by the program, so the difference is what scroll state
        // and view hold, not what the process has taken from the system.
        const size_t before = mallinfo2().uordblks;
        auto scroll = std::make_unique<ThreadScrollState>(nullptr);
        auto view = std::make_unique<ChatThreadView>(chat.hub.get(), nullptr, chat.key, scroll.get());
        view->resize(900, 700);
        view->layOutNow();
        const size_t after = mallinfo2().uordblks;
        // The divisor has to match the count given to Chat above.
        state.counters["bytes_per_message"] = double(after - before) / 10'000.0;
        // The view was given a plain pointer to the scroll state, so it goes first.
        view.reset();
    }
}
BENCHMARK(BM_MemoryPerMessage)->Iterations(1);

} // namespace

// The platform is chosen when QApplication is constructed, so the variable has to be set before
// that. The application must then exist before any benchmark makes a widget, which is why it is
// created ahead of the run and outlives it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
