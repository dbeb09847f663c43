#pragma once

#include "NativeSettings.h"
#include "RuntimeControlling.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tevra::test {

// A host the test scripts: it records what the application asks of it, answers calls at once
// or holds them until the test answers, and raises events as a host would. By default every
// call waits for the test.
class ScriptedRuntime : public RuntimeControlling {
public:
    struct Call {
        QString command;
        QJsonArray args;
        double timeout = 0;
        CallCompletion completion; // empty once answered
        bool answered = false;
    };

    explicit ScriptedRuntime(NativeSettings initial = {}) : settings(std::move(initial)) {}
    // One that answers every call at once with `result`.
    static std::shared_ptr<ScriptedRuntime> answering(CallResult result) {
        auto runtime = std::make_shared<ScriptedRuntime>();
        runtime->answerEveryCall = std::move(result);
        return runtime;
    }

    // Where misuse of the script goes (answering a call that was never made): a test failure
    // in tests, a warning elsewhere.
    static void setMisuseReporter(std::function<void(const std::string&)> report);

    // The script. Calls of `standing` commands are answered at once with theirs; calls of
    // `holding` commands always wait; every other call gets `answerEveryCall` at once when it is
    // set, else waits.
    QHash<QString, CallResult> standing;
    QSet<QString> holding;
    std::optional<CallResult> answerEveryCall;
    // Off: `calls` keeps only the calls still waiting (those the test answers through the
    // completion it holds stay too).
    bool recordAnswered = true;

    std::optional<AppError> start() override;
    void stop() override;
    void sendNotification(const QString& method) override;
    void sendRequest(const QString& method, const QJsonObject& params) override;
    void call(const QString& command, const QJsonArray& args, double timeoutSeconds,
              CallCompletion completion) override;
    void apply(const NativeSettings& s) override;
    void answerPrompt(const QString& promptId, const std::optional<QJsonValue>& result) override;

    // Raised as the host would raise them.
    void raise(const QString& method, const QJsonObject& params = {}) {
        emitEvent(RuntimeEvent{method, params});
    }
    void raise(const RuntimeEvent& event) { emitEvent(event); }
    void desktop(const QJsonObject& event) { emitDesktopEvent(event); }
    void log(const QString& line) { emitLog(line); }
    // Someone listens to all three of its callbacks.
    bool wired() const { return onEvent() && onLog() && onDesktopEvent(); }

    // The indexes in `calls` of the waiting calls of `command`, oldest first.
    QList<int> open(const QString& command) const;
    // Answer the oldest (or newest) waiting call of `command`; false when none waits.
    bool answer(const QString& command, CallResult result);
    bool replyLatest(const QString& command, const std::optional<QJsonValue>& value = std::nullopt);
    // The same for a call the test knows waits: none waiting is misuse.
    bool reply(const QString& command, const std::optional<QJsonValue>& value = std::nullopt);
    bool fail(const QString& command, const AppError& error);
    // Answer the call at `index` of `calls`.
    void reply(int index, const std::optional<QJsonValue>& value = std::nullopt);
    void failCall(int index, const AppError& error);
    // Every waiting call (of `command`, when given) is answered with `result`, in order.
    void answerAll(const CallResult& result, const QString& command = {});
    // The completions of every waiting call, now counted as answered: for a test that answers
    // them elsewhere (another thread, as the host link does).
    QList<CallCompletion> takeOpen();

    QList<Call> callsOf(const QString& command) const;
    int count(const QString& command) const { return int(callsOf(command).size()); }
    // The newest call of `command` (an empty call, and misuse, when there is none).
    const Call& last(const QString& command) const;

    // The methods of the requests sent, in order, and the parameters that came with each.
    QStringList requestNames() const;
    QList<QJsonObject> requestsOf(const QString& method) const;
    void clearRequests();

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> applies{0};
    std::optional<AppError> startError;
    QStringList notifications;
    // The requests sent: their methods and, at the same places, their parameters (cleared
    // together by clearRequests()). Guarded by `mutex`: hosts may send from other threads.
    QStringList requests;
    QList<QJsonObject> requestParams;
    mutable std::mutex mutex;
    QList<Call> calls;
    // The settings last applied (or given at the start), and every application of them.
    NativeSettings settings;
    QList<NativeSettings> applied;
    QList<QPair<QString, std::optional<QJsonValue>>> answers;

private:
    bool complete(int index, CallResult result);
    static CallCompletion take(Call& call);
    void forgetAnswered();
};

} // namespace tevra::test
