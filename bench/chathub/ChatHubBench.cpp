// Merging a 10,000-chat list reply into a hub that already holds those chats, and
// applying 1,000 live messages to an open thread of 5,000 messages.
#include "ChatHub.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace tevra;

namespace {

class ManualScheduler : public ChatScheduling {
public:
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC); }
    std::shared_ptr<ChatScheduledWork> schedule(double, std::function<void()>) override {
        return std::make_shared<ChatScheduledWork>(nullptr);
    }
};

// Holds each call until the benchmark answers it.
class HeldRuntime : public RuntimeControlling {
public:
    std::optional<AppError> start() override { return std::nullopt; }
    void stop() override {}
    void sendNotification(const QString&) override {}
    void sendRequest(const QString&, const QJsonObject&) override {}
    void call(const QString&, const QJsonArray&, double, CallCompletion completion) override {
        held.append(std::move(completion));
    }
    void apply(const NativeSettings&) override {}
    void answerPrompt(const QString&, const std::optional<QJsonValue>&) override {}

    void answerAll(const QJsonValue& value) {
        auto calls = std::move(held);
        held.clear();
        for (auto& c : calls)
            c(CallResult::success(value));
        QCoreApplication::processEvents();
    }

    QList<CallCompletion> held;
};

const QString kHost = QStringLiteral("/bench/App");

double peakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QJsonObject listReply(int count) {
    QJsonArray chats;
    for (int i = 0; i < count; ++i) {
        chats.append(QJsonObject{
            {QStringLiteral("sessionId"), QStringLiteral("session-%1").arg(i)},
            {QStringLiteral("title"), QStringLiteral("Chat number %1").arg(i)},
            {QStringLiteral("agentType"), i % 3 == 0 ? QStringLiteral("codex") : QStringLiteral("claude")},
            {QStringLiteral("createdAt"), 1'600'000'000'000.0 + i},
            {QStringLiteral("lastMessageAt"), 1'650'000'000'000.0 + (i * 7919 % count)},
            {QStringLiteral("preview"), QStringLiteral("The last thing said in chat %1").arg(i)},
            {QStringLiteral("messageCount"), i % 200}});
    }
    return QJsonObject{
        {QStringLiteral("chats"), chats},
        {QStringLiteral("storeId"), QStringLiteral("store")},
        {QStringLiteral("persistent"), true},
        {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("name"), QStringLiteral("App")}}}};
}

void BM_MergeChatListSteadyState(benchmark::State& state) {
    const int count = int(state.range(0));
    ChatHub hub(nullptr, std::make_shared<ManualScheduler>());
    auto runtime = std::make_shared<HeldRuntime>();
    hub.attachHost(kHost, kHost, true, runtime);
    hub.hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    const QJsonValue reply = listReply(count);
    runtime->answerAll(reply);
    if (hub.connection(kHost)->chats.size() != count)
        state.SkipWithError("the list did not load");
    for (auto _ : state) {
        hub.refreshChats(kHost);
        runtime->answerAll(reply);
    }
    state.counters["chats"] = count;
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_MergeChatListSteadyState)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_LiveMessagesIntoOpenThread(benchmark::State& state) {
    const int threadSize = int(state.range(0));
    const int live = int(state.range(1));
    ChatHub hub(nullptr, std::make_shared<ManualScheduler>());
    auto runtime = std::make_shared<HeldRuntime>();
    hub.attachHost(kHost, kHost, true, runtime);
    hub.hostEvent(kHost, RuntimeEvent{QStringLiteral("runtime.ready"), {}});
    runtime->answerAll(QJsonObject{{QStringLiteral("chats"), QJsonArray{QJsonObject{{"sessionId", "s"}}}},
                                   {QStringLiteral("storeId"), QStringLiteral("store")}});
    QJsonArray page;
    for (int i = 0; i < threadSize; ++i)
        page.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
            {QStringLiteral("role"), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user")},
            {QStringLiteral("text"), QStringLiteral("Message %1 with some words in it").arg(i)},
            {QStringLiteral("createdAt"), 1000.0 * i}});
    QList<QJsonObject> events;
    for (int i = 0; i < live; ++i)
        events.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("chat_message")},
                        {QStringLiteral("sessionId"), QStringLiteral("s")},
                        {QStringLiteral("message"),
                         QJsonObject{{QStringLiteral("id"), QStringLiteral("live%1").arg(i)},
                                     {QStringLiteral("role"), QStringLiteral("assistant")},
                                     {QStringLiteral("text"), QStringLiteral("A live answer %1").arg(i)},
                                     {QStringLiteral("createdAt"), 1000.0 * (threadSize + i)}}}});
    const QJsonValue reply =
        QJsonObject{{QStringLiteral("messages"), page}, {QStringLiteral("hasMore"), false}};
    const QJsonObject history{{QStringLiteral("type"), QStringLiteral("chats_changed")},
                              {QStringLiteral("history"), true},
                              {QStringLiteral("sessionId"), QStringLiteral("s")}};
    for (auto _ : state) {
        state.PauseTiming();
        // A history change of a chat that is not shown drops its cached thread: each round
        // starts from the same 5,000 messages.
        hub.select(std::nullopt);
        hub.desktopEvent(kHost, history);
        hub.select(ChatKey{kHost, QStringLiteral("s")});
        runtime->answerAll(reply);
        if (!hub.thread() || hub.thread()->messages.size() != threadSize) {
            state.SkipWithError("the thread did not load");
            break;
        }
        state.ResumeTiming();
        for (const QJsonObject& e : events)
            hub.desktopEvent(kHost, e);
    }
    state.SetItemsProcessed(state.iterations() * live);
    state.counters["perMessageUs"] = benchmark::Counter(
        double(state.iterations() * live), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peakRssMiB"] = peakRssMiB();
}
BENCHMARK(BM_LiveMessagesIntoOpenThread)->Args({5'000, 1'000})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
