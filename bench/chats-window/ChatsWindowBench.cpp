// The chat list column's work at 10,000 and at 100,000 chats in two folders (the argument), as one frame of
// the GUI thread each (the mean, and the 99th percentile and worst frame as counters): a list reply merged
// and shown (its reading, done on the host link's thread, left out), a live message, selecting while live
// messages arrive, switching the filter, one search keystroke and one scroll step drawn. References in the
// same run: the hub's own merge without the view, and a plain QListView of 10,000 text rows drawing a scroll
// step.
#include "ChatHub.h"
#include "ChatList.h"
#include "ChatListView.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

using tevra::test::ScriptedRuntime;

// Answers every waiting call on a thread of its own, as the host link does: what the hub does
// with a reply where it arrives happens there; the main thread's share is queued to it.
void answerOffMain(ScriptedRuntime& runtime, const QJsonValue& value) {
    const QList<CallCompletion> calls = runtime.takeOpen();
    std::thread link([&calls, value] {
        for (const auto& c : calls)
            c(CallResult::success(value));
    });
    link.join();
}

void answerAll(ScriptedRuntime& runtime, const QJsonValue& value) {
    answerOffMain(runtime, value);
    QCoreApplication::processEvents();
}

// A host whose calls all wait for the benchmark's answer; it keeps no answered call.
std::shared_ptr<ScriptedRuntime> heldRuntime() {
    auto runtime = std::make_shared<ScriptedRuntime>();
    runtime->recordAnswered = false;
    return runtime;
}

const QString kMain = QStringLiteral("/bench/App");
const QString kExtra = QStringLiteral("/bench/Site");

QJsonObject listReply(const QString& prefix, int count, double shift = 0) {
    QJsonArray chats;
    for (int i = 0; i < count; ++i) {
        chats.append(QJsonObject{
            {QStringLiteral("sessionId"), prefix + QString::number(i)},
            {QStringLiteral("title"), QStringLiteral("Chat number %1 about the release").arg(i)},
            {QStringLiteral("agentType"), i % 3 == 0 ? QStringLiteral("codex") : QStringLiteral("claude")},
            {QStringLiteral("createdAt"), 1'600'000'000'000.0 + i},
            {QStringLiteral("lastMessageAt"), 1'699'000'000'000.0 + (i * 7919 % count) * 1000.0 + shift},
            {QStringLiteral("preview"),
             QStringLiteral("The last thing said in chat %1, with more words").arg(i)},
            {QStringLiteral("working"), i % 97 == 0},
            {QStringLiteral("statusText"), i % 97 == 0 ? QStringLiteral("Running tests") : QString()},
            {QStringLiteral("messageCount"), i % 200}});
    }
    return QJsonObject{{QStringLiteral("chats"), chats},
                       {QStringLiteral("storeId"), QStringLiteral("store-") + prefix},
                       {QStringLiteral("persistent"), true},
                       {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("name"), prefix}}}};
}

// A hub with two ready folders holding 10,000 chats between them, and the list column's
// list on screen in a window of the usual size.
struct Fixture {
    explicit Fixture(int total)
        : hub(std::make_shared<ManualScheduler>()), mainCount(total * 7 / 10), extraCount(total - mainCount),
          mainReply(listReply(QStringLiteral("a-"), mainCount)),
          extraReply(listReply(QStringLiteral("b-"), extraCount)) {
        hub.attachHost(kMain, kMain, true, main);
        hub.attachHost(kExtra, kExtra, false, extra);
        hub.hostEvent(kMain, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        hub.hostEvent(kExtra, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        answerAll(*main, mainReply);
        answerAll(*extra, extraReply);
        list = std::make_unique<ChatList>(&hub, ChatFilter::all(), false, ChatList::Actions{});
        list->resize(300, 760);
        list->show();
        list->rebuildNow();
        QCoreApplication::processEvents();
    }
    ChatHub hub;
    std::shared_ptr<ScriptedRuntime> main = heldRuntime();
    std::shared_ptr<ScriptedRuntime> extra = heldRuntime();
    int mainCount;
    int extraCount;
    QJsonObject mainReply;
    QJsonObject extraReply;
    std::unique_ptr<ChatList> list;
};

// One turn of the GUI thread after an event: the hub's queued work, the list's coalesced
// rebuild and the paint of what changed.
void frame() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

std::map<int, Fixture*> shared;

// Each frame's own time, so the worst frames are reported beside the mean.
class Frames {
public:
    void begin() { start_ = std::chrono::steady_clock::now(); }
    void end() {
        times_.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count());
    }
    void report(benchmark::State& state, const std::string& prefix = std::string()) {
        if (times_.empty())
            return;
        std::sort(times_.begin(), times_.end());
        state.counters[prefix + "p99_ms"] =
            times_[std::min(times_.size() - 1, size_t(0.99 * double(times_.size())))];
        state.counters[prefix + "max_ms"] = times_.back();
    }

private:
    std::chrono::steady_clock::time_point start_;
    std::vector<double> times_;
};

// One fixture per number of chats, made once.
Fixture& fixture(const benchmark::State& state) {
    Fixture*& f = shared[int(state.range(0))];
    if (!f)
        f = new Fixture(int(state.range(0)));
    return *f;
}

void drawViewport(QListView* view, QImage& frame) {
    QPainter p(&frame);
    view->viewport()->render(&p);
}

// A list reply for one folder arrives (every chat unchanged but one newer) and the list
// shows the merged result.
void BM_RefreshMerge(benchmark::State& state) {
    Fixture& f = fixture(state);
    Frames frames;
    double shift = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shift += 1;
        QJsonObject reply = f.mainReply;
        QJsonArray chats = reply.value(QStringLiteral("chats")).toArray();
        QJsonObject first = chats[0].toObject();
        first.insert(QStringLiteral("lastMessageAt"), 1'700'000'000'000.0 + shift);
        chats[0] = first;
        reply.insert(QStringLiteral("chats"), chats);
        f.hub.refreshChats(kMain);
        answerOffMain(*f.main, reply);
        state.ResumeTiming();
        frames.begin();
        frame();
        frames.end();
    }
    state.counters["rows"] = f.list->model()->rowCount();
    frames.report(state);
}
BENCHMARK(BM_RefreshMerge)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Reference: the same reply merged by the hub alone, no view.
void BM_Reference_HubMergeOnly(benchmark::State& state) {
    Fixture& f = fixture(state);
    f.list->hide();
    double shift = 1e6;
    for (auto _ : state) {
        state.PauseTiming();
        shift += 1;
        QJsonObject reply = f.mainReply;
        QJsonArray chats = reply.value(QStringLiteral("chats")).toArray();
        QJsonObject first = chats[0].toObject();
        first.insert(QStringLiteral("lastMessageAt"), 1'700'000'000'000.0 + shift);
        chats[0] = first;
        reply.insert(QStringLiteral("chats"), chats);
        f.hub.refreshChats(kMain);
        answerOffMain(*f.main, reply);
        state.ResumeTiming();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(f.hub.allChats());
    }
    f.list->show();
}
BENCHMARK(BM_Reference_HubMergeOnly)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A live message lifts a chat to the top: the hub's update and the list's.
void BM_LiveMessage(benchmark::State& state) {
    Fixture& f = fixture(state);
    Frames frames;
    // Newer every time, also across repetitions: an older message would change nothing.
    static int n = 0;
    for (auto _ : state) {
        // The frame counters cover what the mean does, the event's making included.
        frames.begin();
        ++n;
        const QJsonObject event{
            {QStringLiteral("type"), QStringLiteral("chat_message")},
            {QStringLiteral("sessionId"), QStringLiteral("b-%1").arg(n % f.extraCount)},
            {QStringLiteral("message"),
             QJsonObject{{QStringLiteral("id"), QStringLiteral("live-%1").arg(n)},
                         {QStringLiteral("role"), QStringLiteral("assistant")},
                         {QStringLiteral("text"), QStringLiteral("A new answer %1").arg(n)},
                         {QStringLiteral("createdAt"), 1'800'000'000'000.0 + n}}}};
        f.hub.desktopEvent(kExtra, event);
        frame();
        frames.end();
    }
    frames.report(state);
    const auto lifted = f.list->model()->rowCount() ? f.list->model()->row(0).view.chat.preview : QString();
    if (lifted != QStringLiteral("A new answer %1").arg(n))
        state.SkipWithError("the live message did not reach the top of the list");
}
BENCHMARK(BM_LiveMessage)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The list built again when nothing changed (the floor of every update), and the hub's
// merged list alone as its reference.
void BM_RebuildUnchanged(benchmark::State& state) {
    Fixture& f = fixture(state);
    for (auto _ : state)
        f.list->rebuildNow();
}
BENCHMARK(BM_RebuildUnchanged)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A click on a chat: the hub selects it and the list marks the new row.
void BM_SelectChat(benchmark::State& state) {
    Fixture& f = fixture(state);
    int n = 0;
    Frames frames;
    for (auto _ : state) {
        frames.begin();
        f.hub.select(ChatKey{kMain, QStringLiteral("a-%1").arg(++n % f.mainCount)});
        frame();
        frames.end();
    }
    frames.report(state);
    f.hub.select(std::nullopt);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SelectChat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// An agent answering in several chats while the user arrows down the list: live messages
// into chats picked at random (most of them not read yet), each a frame, then a Down key
// in the list, as the window takes it. No rebuild comes between.
void BM_SelectWhileLiveMessages(benchmark::State& state) {
    Fixture& f = fixture(state);
    ChatListView* view = f.list->listView();
    const int total = f.mainCount + f.extraCount;
    constexpr int kMessagesPerSelection = 4;
    // Newer than every other case's messages, also across repetitions.
    static int n = 0;
    quint32 seed = 12345;
    const auto pick = [&seed, &f, total] {
        seed = seed * 1664525u + 1013904223u;
        const int i = int((seed >> 8) % quint32(total));
        return i < f.mainCount ? std::pair{kMain, QStringLiteral("a-%1").arg(i)}
                               : std::pair{kExtra, QStringLiteral("b-%1").arg(i - f.mainCount)};
    };
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &home);
    frame();
    Frames frames;
    Frames selections; // the selection frames alone
    for (auto _ : state) {
        for (int m = 0; m < kMessagesPerSelection; ++m) {
            frames.begin();
            ++n;
            const auto [host, sessionId] = pick();
            const QJsonObject event{
                {QStringLiteral("type"), QStringLiteral("chat_message")},
                {QStringLiteral("sessionId"), sessionId},
                {QStringLiteral("message"),
                 QJsonObject{{QStringLiteral("id"), QStringLiteral("busy-%1").arg(n)},
                             {QStringLiteral("role"), QStringLiteral("assistant")},
                             {QStringLiteral("text"), QStringLiteral("Still working %1").arg(n)},
                             {QStringLiteral("createdAt"), 1'900'000'000'000.0 + n}}}};
            f.hub.desktopEvent(host, event);
            frame();
            frames.end();
        }
        frames.begin();
        selections.begin();
        const std::optional<int> before = f.list->model()->selectedRow();
        QCoreApplication::sendEvent(view,
                                    before && *before + 1 >= f.list->model()->rowCount() ? &home : &down);
        frame();
        frames.end();
        selections.end();
    }
    frames.report(state);
    selections.report(state, "select_");
    state.counters["unread"] = double(f.hub.unread().size());
    if (!f.hub.selection())
        state.SkipWithError("the list's keys selected no chat");
    f.hub.select(std::nullopt);
    QCoreApplication::processEvents();
}
BENCHMARK(BM_SelectWhileLiveMessages)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_Reference_HubAllChats(benchmark::State& state) {
    Fixture& f = fixture(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.hub.allChats());
}
BENCHMARK(BM_Reference_HubAllChats)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_FilterSwitch(benchmark::State& state) {
    Fixture& f = fixture(state);
    bool one = false;
    Frames frames;
    for (auto _ : state) {
        one = !one;
        frames.begin();
        f.list->setFilter(one ? ChatFilter::connection(kMain) : ChatFilter::all());
        frame();
        frames.end();
    }
    frames.report(state);
    f.list->setFilter(ChatFilter::all());
}
BENCHMARK(BM_FilterSwitch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One more character typed into the search field, and the list narrowed.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture& f = fixture(state);
    const QString query = QStringLiteral("chat 12");
    int i = 0;
    Frames frames;
    for (auto _ : state) {
        const int len = 1 + (i++ % int(query.size()));
        frames.begin();
        f.hub.setSearchText(query.left(len));
        frame();
        frames.end();
    }
    frames.report(state);
    f.hub.setSearchText(QString());
    f.list->rebuildNow();
}
BENCHMARK(BM_SearchKeystroke)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One wheel step down the list and the frame drawn.
void BM_ScrollFrame(benchmark::State& state) {
    Fixture& f = fixture(state);
    ChatListView* view = f.list->listView();
    QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    Frames frames;
    for (auto _ : state) {
        frames.begin();
        bar->setValue(
            bar->value() + 3 * bar->singleStep() > bar->maximum() ? 0 : bar->value() + 3 * bar->singleStep());
        drawViewport(view, frame);
        frames.end();
    }
    state.counters["rows"] = f.list->model()->rowCount();
    frames.report(state);
}
BENCHMARK(BM_ScrollFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The reference lists: as many one-line texts with the default delegate, on screen.
struct PlainList {
    explicit PlainList(int count) {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QStringLiteral("Chat number %1 about the release").arg(i);
        model.setStringList(texts);
        view.setModel(&model);
        view.setUniformItemSizes(true);
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(300, 760);
        view.show();
        QCoreApplication::processEvents();
    }
    QStringListModel model;
    QListView view;
};

// Frames of a list that jumps far every frame, to another place each time (Page Down, a
// chat selected elsewhere brought into sight): a page of rows not drawn lately.
void jumpFrames(benchmark::State& state, QAbstractItemView* view) {
    QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view->verticalScrollBar();
    std::uint32_t seed = 1;
    Frames frames;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        frames.begin();
        bar->setValue(int(seed % std::uint32_t(bar->maximum() + 1)));
        QPainter p(&frame);
        view->viewport()->render(&p);
        p.end();
        frames.end();
    }
    frames.report(state);
    bar->setValue(0);
}

void BM_JumpFrame(benchmark::State& state) {
    jumpFrames(state, fixture(state).list->listView());
}
BENCHMARK(BM_JumpFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Reference for it: the plain list below, jumping the same way.
void BM_Reference_PlainListJumpFrame(benchmark::State& state) {
    PlainList plain(int(state.range(0)));
    QListView& view = plain.view;
    jumpFrames(state, &view);
}
BENCHMARK(BM_Reference_PlainListJumpFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// Reference: a plain list of as many one-line texts with the default delegate.
void BM_Reference_PlainListScrollFrame(benchmark::State& state) {
    PlainList plain(int(state.range(0)));
    QListView& view = plain.view;
    QImage frame(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    Frames frames;
    for (auto _ : state) {
        frames.begin();
        bar->setValue(bar->value() + 78 > bar->maximum() ? 0 : bar->value() + 78);
        drawViewport(&view, frame);
        frames.end();
    }
    frames.report(state);
}
BENCHMARK(BM_Reference_PlainListScrollFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [count, f] : shared)
        delete f;
    return 0;
}
