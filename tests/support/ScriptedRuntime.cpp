/*
 * Plays the host's side of a conversation from a test's script. A call is either answered on the
 * spot or stored with its completion in `calls`, where the answering methods find it by command or
 * index, take the completion out and run it. Whatever else the application sends is only recorded
 * for the test to read back. Completions run on the thread that answers and without `mutex` held,
 * so they may call straight back into the runtime.
 */
#include "ScriptedRuntime.h"

#include <QDebug>

namespace tevra::test {

namespace {

// A static inside a function exists from its first use, whichever source file asks first.
std::function<void(const std::string&)>& reporter() {
    static std::function<void(const std::string&)> report = [](const std::string& message) {
        qWarning("ScriptedRuntime: %s", message.c_str());
    };
    return report;
}

// An empty reporter silences misuse altogether.
void misuse(const std::string& message) {
    if (reporter())
        reporter()(message);
}

} // namespace

void ScriptedRuntime::setMisuseReporter(std::function<void(const std::string&)> report) {
    reporter() = std::move(report);
}

std::optional<AppError> ScriptedRuntime::start() {
    ++starts;
    return startError;
}

void ScriptedRuntime::stop() {
    ++stops;
}

void ScriptedRuntime::sendNotification(const QString& method) {
    std::lock_guard g(mutex);
    notifications.append(method);
}

void ScriptedRuntime::sendRequest(const QString& method, const QJsonObject& params) {
    std::lock_guard g(mutex);
    requests.append(method);
    requestParams.append(params);
}

// A `standing` answer wins even when the command is also in `holding`; `holding` in turn only
// shuts out `answerEveryCall`.
void ScriptedRuntime::call(const QString& command, const QJsonArray& args, double timeoutSeconds,
                           CallCompletion completion) {
    std::optional<CallResult> now;
    if (auto it = standing.constFind(command); it != standing.constEnd())
        now = *it;
    else if (!holding.contains(command))
        now = answerEveryCall;
    if (!now) {
        std::lock_guard g(mutex);
        calls.append(Call{command, args, timeoutSeconds, std::move(completion)});
        return;
    }
    // The record is stored already answered and without a completion, so open() passes over it and
    // complete() refuses it.
    if (recordAnswered) {
        std::lock_guard g(mutex);
        calls.append(Call{command, args, timeoutSeconds, nullptr, true});
    }
    // Runs after the lock above is released: a completion that makes another call would otherwise
    // lock `mutex` twice on one thread.
    completion(*now);
}

void ScriptedRuntime::apply(const NativeSettings& s) {
    std::lock_guard g(mutex);
    settings = s;
    applied.append(s);
    ++applies;
}

void ScriptedRuntime::answerPrompt(const QString& promptId, const std::optional<QJsonValue>& result) {
    answers.append({promptId, result});
}

QList<int> ScriptedRuntime::open(const QString& command) const {
    QList<int> out;
    for (int i = 0; i < calls.size(); ++i) {
        if (calls[i].command == command && !calls[i].answered)
            out.append(i);
    }
    return out;
}

// The index counts answered records too. With `recordAnswered` off they are removed after each
// answer and later indexes shift: once call 0 is answered, the former call 1 is at 0.
bool ScriptedRuntime::complete(int index, CallResult result) {
    if (index < 0 || index >= calls.size() || calls[index].answered || !calls[index].completion) {
        misuse("no waiting call at " + std::to_string(index));
        return false;
    }
    // Taken out first: answering may make new calls, which can move `calls`.
    CallCompletion done = take(calls[index]);
    done(std::move(result));
    forgetAnswered();
    return true;
}

CallCompletion ScriptedRuntime::take(Call& call) {
    call.answered = true;
    CallCompletion done = std::move(call.completion);
    // Moving alone need not leave the source empty, so it is cleared explicitly.
    call.completion = nullptr;
    return done;
}

void ScriptedRuntime::forgetAnswered() {
    if (!recordAnswered)
        calls.removeIf([](const Call& c) { return c.answered; });
}

// Having no waiting call is an ordinary false here; reply() and fail() build on this and report it
// as misuse.
bool ScriptedRuntime::answer(const QString& command, CallResult result) {
    const QList<int> waiting = open(command);
    return !waiting.isEmpty() && complete(waiting.first(), std::move(result));
}

bool ScriptedRuntime::replyLatest(const QString& command, const std::optional<QJsonValue>& value) {
    const QList<int> waiting = open(command);
    return !waiting.isEmpty() && complete(waiting.last(), CallResult::success(value));
}

bool ScriptedRuntime::reply(const QString& command, const std::optional<QJsonValue>& value) {
    if (answer(command, CallResult::success(value)))
        return true;
    misuse("no waiting call " + command.toStdString());
    return false;
}

bool ScriptedRuntime::fail(const QString& command, const AppError& error) {
    if (answer(command, CallResult::failure(error)))
        return true;
    misuse("no waiting call " + command.toStdString());
    return false;
}

void ScriptedRuntime::reply(int index, const std::optional<QJsonValue>& value) {
    complete(index, CallResult::success(value));
}

void ScriptedRuntime::failCall(int index, const AppError& error) {
    complete(index, CallResult::failure(error));
}

void ScriptedRuntime::answerAll(const CallResult& result, const QString& command) {
    // Only the calls waiting now: those their answers make wait for the next time.
    QList<CallCompletion> waiting;
    // Every completion is taken before the first one runs, since an answer may append to `calls`
    // and upset this loop. With A and B waiting, a call C made by A's completion stays waiting.
    for (Call& c : calls) {
        if (!c.answered && (command.isEmpty() || c.command == command))
            waiting.append(take(c));
    }
    forgetAnswered();
    for (const CallCompletion& done : waiting)
        done(result);
}

// Each completion is handed over exactly once: the caller must run it, as no method here can
// answer that call afterwards.
QList<CallCompletion> ScriptedRuntime::takeOpen() {
    QList<CallCompletion> out;
    for (Call& c : calls) {
        if (!c.answered)
            out.append(take(c));
    }
    forgetAnswered();
    return out;
}

QList<ScriptedRuntime::Call> ScriptedRuntime::callsOf(const QString& command) const {
    QList<Call> out;
    for (const Call& c : calls) {
        if (c.command == command)
            out.append(c);
    }
    return out;
}

// The reference points into `calls`, so use or copy it before anything adds or removes a call.
const ScriptedRuntime::Call& ScriptedRuntime::last(const QString& command) const {
    for (qsizetype i = calls.size() - 1; i >= 0; --i) {
        if (calls[i].command == command)
            return calls[i];
    }
    // Shared by every failed search, which gives the returned reference something lasting to point
    // to.
    static const Call none{};
    misuse("no call " + command.toStdString());
    return none;
}

QStringList ScriptedRuntime::requestNames() const {
    std::lock_guard g(mutex);
    return requests;
}

QList<QJsonObject> ScriptedRuntime::requestsOf(const QString& method) const {
    std::lock_guard g(mutex);
    QList<QJsonObject> out;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        // Both lists grow together under the lock, so one index finds a method and its parameters.
        if (requests[i] == method)
            out.append(requestParams.value(i));
    }
    return out;
}

void ScriptedRuntime::clearRequests() {
    std::lock_guard g(mutex);
    requests.clear();
    requestParams.clear();
}

} // namespace tevra::test
