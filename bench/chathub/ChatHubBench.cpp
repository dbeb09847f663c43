// The chat hub at the scale users reach: chat-list replies of 10,000 chats merged into a hub
// that already holds them (nothing changed, or 10 chats changed), live messages and streamed
// chunks with 10,000 chats listed, and the memory a loaded message takes beyond its text and
// a listed chat. Every reply is parsed afresh from its JSON text, as the host link delivers it.
#include "ChatHub.h"
#include "ManualScheduler.h"
#include "ScriptedRuntime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <thread>

using namespace tevra;

namespace {

using tevra::test::ManualScheduler;

// Holds each call until the benchmark answers it.
using tevra::test::ScriptedRuntime;

// A host whose calls all wait for the benchmark's answer; it keeps no answered call.
std::shared_ptr<ScriptedRuntime> heldRuntime() {
    auto runtime = std::make_shared<ScriptedRuntime>();
    runtime->recordAnswered = false;
    return runtime;
}

void answerAll(ScriptedRuntime& runtime, const QJsonValue& value) {
    runtime.answerAll(CallResult::success(value));
    QCoreApplication::processEvents();
}

// Answers the held calls from a thread of their own, as the host link does, handing the
// reply over; the main thread's part runs at the next processEvents(). Returns the seconds
// spent on that thread.
double answerFromLinkThread(ScriptedRuntime& runtime, QJsonValue value) {
    const QList<CallCompletion> calls = runtime.takeOpen();
    QElapsedTimer timer;
    timer.start();
    std::thread link([&] {
        for (const auto& c : calls)
            c(CallResult::success(std::move(value)));
    });
    link.join();
    return double(timer.nsecsElapsed()) / 1e9;
}

const QString kHost = QStringLiteral("/bench/App");

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A reply as the host link hands it over: parsed from its text, sharing nothing.
QJsonValue fresh(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

QByteArray wire(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject summaryJson(int i, int count, int revision) {
    QJsonObject chat{
        {QStringLiteral("sessionId"), QStringLiteral("session-%1").arg(i)},
        {QStringLiteral("chatId"), QStringLiteral("session-%1").arg(i)},
        {QStringLiteral("title"), QStringLiteral("Chat number %1").arg(i)},
        {QStringLiteral("agentType"), i % 3 == 0 ? QStringLiteral("codex") : QStringLiteral("claude")},
        {QStringLiteral("createdAt"), 1'600'000'000'000.0 + i},
        {QStringLiteral("updatedAt"), 1'650'000'000'000.0 + (i * 7919 % count) + revision},
        {QStringLiteral("lastMessageAt"), 1'650'000'000'000.0 + (i * 7919 % count) + revision},
        {QStringLiteral("preview"),
         QStringLiteral("The last thing said in chat %1 (%2)").arg(i).arg(revision)},
        {QStringLiteral("working"), false},
        {QStringLiteral("statusText"), QString()},
        {QStringLiteral("messageCount"), i % 200},
        {QStringLiteral("origin"), QStringLiteral("desktop")}};
    if (i % 10 == 0)
        chat.insert(QStringLiteral("draft"),
                    QJsonObject{{QStringLiteral("text"), QStringLiteral("unsent")},
                                {QStringLiteral("updatedAt"), 1'500'000'000'000.0},
                                {QStringLiteral("origin"), QStringLiteral("desktop")}});
    return chat;
}

// `changedEvery` > 0: every such chat carries the given revision (a new message), the rest 0.
QJsonObject listReply(int count, int revision = 0, int changedEvery = 0) {
    QJsonArray chats;
    for (int i = 0; i < count; ++i)
        chats.append(summaryJson(i, count, changedEvery > 0 && i % changedEvery == 0 ? revision : 0));
    return QJsonObject{
        {QStringLiteral("chats"), chats},
        {QStringLiteral("storeId"), QStringLiteral("store")},
        {QStringLiteral("persistent"), true},
        {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("name"), QStringLiteral("App")}}}};
}

QJsonObject messageJson(int i, double at, const QString& text) {
    return QJsonObject{{QStringLiteral("id"),
                        QStringLiteral("a:%1-7a1c-4e0b-9d0f-5b1e2f3a4c5d").arg(i, 8, 10, QLatin1Char('0'))},
                       {QStringLiteral("role"), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user")},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("createdAt"), at},
                       {QStringLiteral("updatedAt"), at},
                       {QStringLiteral("origin"), i % 2 ? QStringLiteral("host") : QStringLiteral("phone")}};
}

QJsonObject pageReply(int size, double firstAt) {
    QJsonArray page;
    for (int i = 0; i < size; ++i)
        page.append(
            messageJson(i, firstAt + 1000.0 * i, QStringLiteral("Message %1 with some words in it").arg(i)));
    return QJsonObject{{QStringLiteral("messages"), page}, {QStringLiteral("hasMore"), false}};
}

QJsonObject liveEvent(const QString& sessionId, const QJsonObject& message) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                       {QStringLiteral("sessionId"), sessionId},
                       {QStringLiteral("message"), message}};
}

// A ready primary host with its chat list loaded.
struct Fixture {
    explicit Fixture(int chats) : reply(wire(listReply(chats))) {
        hub.attachHost(kHost, kHost, true, runtime);
        hub.hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        answerAll(*runtime, fresh(reply));
    }
    int listed() const { return int(hub.connection(kHost)->chats.size()); }

    ChatHub hub{nullptr, std::make_shared<ManualScheduler>()};
    std::shared_ptr<ScriptedRuntime> runtime = heldRuntime();
    QByteArray reply;
};

// The time measured is the main thread's: the reply arrives on a thread of its own, as from
// the host link, and whatever the hub does there is counted apart ("linkThreadMs").
void mergeReplies(benchmark::State& state, const QList<QByteArray>& replies) {
    const int count = int(state.range(0));
    Fixture f(count);
    if (f.listed() != count)
        state.SkipWithError("the list did not load");
    double linkSeconds = 0;
    qsizetype round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.hub.refreshChats(kHost);
        linkSeconds += answerFromLinkThread(*f.runtime, fresh(replies[round++ % replies.size()]));
        state.ResumeTiming();
        QCoreApplication::processEvents();
    }
    state.counters["chats"] = count;
    state.counters["linkThreadMs"] = linkSeconds * 1000 / double(state.iterations());
    state.counters["peakRssMiB"] = peakRssMiB();
}

void BM_MergeChatListNothingChanged(benchmark::State& state) {
    mergeReplies(state, {wire(listReply(int(state.range(0))))});
}
// Each round parses a reply of 10,000 chats while paused: a fixed count of rounds.
BENCHMARK(BM_MergeChatListNothingChanged)->Arg(10'000)->Iterations(40)->Unit(benchmark::kMillisecond);

// Every merge brings 10 chats with a new message (alternating between two revisions).
void BM_MergeChatListTenChanged(benchmark::State& state) {
    const int count = int(state.range(0));
    mergeReplies(state, {wire(listReply(count, 1, count / 10)), wire(listReply(count, 2, count / 10))});
}
BENCHMARK(BM_MergeChatListTenChanged)->Arg(10'000)->Iterations(40)->Unit(benchmark::kMillisecond);

// Live answers into the shown chat. Its chat starts at the bottom of the list, so the first
// message moves it to the top; each round starts again from the merged list.
void BM_LiveMessages(benchmark::State& state) {
    const int chats = int(state.range(0));
    const int threadSize = int(state.range(1));
    const int live = int(state.range(2));
    Fixture f(chats);
    // The chat with the oldest activity: "session-0" has the smallest lastMessageAt.
    const QString sessionId = QStringLiteral("session-0");
    const QByteArray page = wire(pageReply(threadSize, 1'000'000.0));
    QList<QJsonObject> events;
    for (int i = 0; i < live; ++i)
        events.append(
            liveEvent(sessionId, messageJson(threadSize + 2 * i + 1, 1'700'000'000'000.0 + 1000.0 * i,
                                             QStringLiteral("A live answer %1").arg(i))));
    const QJsonObject history{{QStringLiteral("type"), QStringLiteral("chats_changed")},
                              {QStringLiteral("history"), true},
                              {QStringLiteral("sessionId"), sessionId}};
    for (auto _ : state) {
        state.PauseTiming();
        // A history change of a chat that is not shown drops its cached thread: each round
        // starts from the same thread and the same list.
        f.hub.select(std::nullopt);
        f.hub.desktopEvent(kHost, history);
        f.hub.refreshChats(kHost);
        answerAll(*f.runtime, fresh(f.reply));
        f.hub.select(ChatKey{kHost, sessionId});
        answerAll(*f.runtime, fresh(page));
        if (!f.hub.thread() || f.hub.thread()->messages().size() != threadSize || f.listed() != chats) {
            state.SkipWithError("the thread did not load");
            break;
        }
        state.ResumeTiming();
        for (const QJsonObject& e : events)
            f.hub.desktopEvent(kHost, e);
    }
    state.counters["perMessageUs"] = benchmark::Counter(
        double(state.iterations() * live), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_LiveMessages)
    ->ArgNames({"chats", "thread", "live"})
    ->Args({1, 5'000, 1'000})
    ->Args({10'000, 60, 1'000})
    ->Args({10'000, 5'000, 1'000})
    ->Unit(benchmark::kMillisecond);

// One answer streamed into the shown chat in chunks of 16 characters: each chunk is a new
// revision of the same message with the whole text so far.
void BM_StreamedChunks(benchmark::State& state) {
    const int chats = int(state.range(0));
    const int chunks = int(state.range(1));
    Fixture f(chats);
    const QString sessionId = QStringLiteral("session-0");
    const QByteArray page = wire(pageReply(60, 1'000'000.0));
    const QString words = QStringLiteral("Streaming *text* with `code` and [links](http://x.y) ");
    QList<QJsonObject> events;
    QString text;
    for (int i = 0; i < chunks; ++i) {
        for (int j = 0; j < 16; ++j)
            text += words[(i * 16 + j) % words.size()];
        QJsonObject m = messageJson(1'000'001, 1'700'000'000'000.0, text);
        m.insert(QStringLiteral("updatedAt"), 1'700'000'000'000.0 + i);
        events.append(liveEvent(sessionId, m));
    }
    for (auto _ : state) {
        state.PauseTiming();
        f.hub.select(std::nullopt);
        f.hub.desktopEvent(kHost, QJsonObject{{QStringLiteral("type"), QStringLiteral("chats_changed")},
                                              {QStringLiteral("history"), true},
                                              {QStringLiteral("sessionId"), sessionId}});
        f.hub.refreshChats(kHost);
        answerAll(*f.runtime, fresh(f.reply));
        f.hub.select(ChatKey{kHost, sessionId});
        answerAll(*f.runtime, fresh(page));
        state.ResumeTiming();
        for (const QJsonObject& e : events)
            f.hub.desktopEvent(kHost, e);
    }
    state.counters["perChunkUs"] = benchmark::Counter(
        double(state.iterations() * chunks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["finalTextChars"] = double(text.size());
}
BENCHMARK(BM_StreamedChunks)
    ->ArgNames({"chats", "chunks"})
    ->Args({10'000, 250})
    ->Unit(benchmark::kMillisecond);

size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Heap a loaded thread takes per message beyond the heap of its texts (each text measured
// as a copy of its own).
void BM_MemoryPerMessage(benchmark::State& state) {
    const int size = int(state.range(0));
    double perMessage = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray page = wire(pageReply(size, 1'000'000.0));
        size_t threadBytes = 0;
        size_t textBytes = 0;
        {
            Fixture f(1);
            f.hub.select(ChatKey{kHost, QStringLiteral("session-0")});
            QJsonValue reply = fresh(page);
            QList<QString> texts;
            texts.reserve(size);
            const size_t before = heapInUse();
            for (const QJsonValue& m : reply.toObject().value(QStringLiteral("messages")).toArray())
                texts.append(m.toObject().value(QStringLiteral("text")).toString());
            const size_t withTexts = heapInUse();
            textBytes = withTexts - before;
            texts.clear();
            const size_t ready = heapInUse();
            state.ResumeTiming();
            answerAll(*f.runtime, reply);
            state.PauseTiming();
            const size_t loaded = heapInUse();
            if (!f.hub.thread() || f.hub.thread()->messages().size() != size)
                state.SkipWithError("the thread did not load");
            threadBytes = loaded - ready;
        }
        perMessage = (double(threadBytes) - double(textBytes)) / size;
        state.ResumeTiming();
    }
    state.counters["bytesPerMessageBeyondText"] = perMessage;
}
// Heap a host's loaded chat list takes per chat.
void BM_MemoryPerListedChat(benchmark::State& state) {
    const int count = int(state.range(0));
    const QByteArray reply = wire(listReply(count));
    double perChat = 0;
    for (auto _ : state) {
        const double before = double(heapInUse());
        ChatHub hub(nullptr, std::make_shared<ManualScheduler>());
        auto runtime = heldRuntime();
        hub.attachHost(kHost, kHost, true, runtime);
        hub.hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
        answerAll(*runtime, fresh(reply));
        if (hub.connection(kHost)->chats.size() != count)
            state.SkipWithError("the list did not load");
        perChat = (double(heapInUse()) - before) / count;
    }
    state.counters["bytesPerChat"] = perChat;
}
BENCHMARK(BM_MemoryPerListedChat)->Arg(10'000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MemoryPerMessage)->Arg(10'000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
