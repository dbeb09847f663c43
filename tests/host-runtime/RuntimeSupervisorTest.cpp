/*
 * Runs the supervisor against a small host process and checks what the application would notice:
 * events, log lines, call results, process ids and timing. A test sets the host's behaviour
 * through place.controls() before the start, then steers it with "standin." commands that make it
 * answer, send requests and notifications, or exit. The recorder collects what the supervisor
 * raises, and the tests wait on it by name and count; fixed sleeps mostly show that nothing more
 * follows. The test thread is also the main thread, so work meant for that thread moves only while
 * a wait runs its events.
 */
#include "RuntimeSupervisor.h"
#include "ChatStoreKeyProvider.h"
#include "DesktopServices.h"
#include "DiagnosticsLog.h"
#include "FileTestSupport.h"
#include "FloodHost.h"
#include "HostLinkError.h"
#include "MemoryNativeSecrets.h"
#include "StandInHost.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tevra;
using namespace tevra::test;

namespace {

// Stands in for the desktop and logs each request to open or trash something. Its answers differ
// on purpose: links open, files do not, and trashing succeeds only for names ending in "ok". A
// test can therefore see that the desktop's own answer reached the host and not a fixed one.
class FakeDesktop : public DesktopServices {
public:
    bool openURL(const QString& url) override {
        record("open " + url);
        return true;
    }
    bool openFile(const QString& path) override {
        record("file " + path);
        return false;
    }
    QString clipboardText() override {
        std::lock_guard g(mutex);
        // Notes which thread does the reading. Qt's clipboard belongs to the GUI thread, so the
        // supervisor has to bring this request over to the main thread.
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return clipboard;
    }
    void setClipboardText(const QString& text) override {
        std::lock_guard g(mutex);
        clipboard = text;
    }
    bool moveToTrash(const QString& path) override {
        record("trash " + path);
        return path.endsWith("ok");
    }
    // Returns a copy made under the lock, so the caller can compare it while other requests come
    // in.
    QStringList calls() {
        std::lock_guard g(mutex);
        return log;
    }

    std::mutex mutex;
    QString clipboard;
    QStringList log;
    bool onMainThread = false;

private:
    // Takes the mutex itself, so it must not be called with the mutex held: a std::mutex cannot be
    // locked twice by one thread.
    void record(const QString& line) {
        std::lock_guard g(mutex);
        log.append(line);
    }
};

// Turns the asynchronous call into a blocking one while the main thread's events keep running,
// which the host may need in order to answer. The wait of 15 s is longer than the call's own 10 s,
// so a slow call normally ends with its own time-out error and not with "no completion".
CallResult callAndWait(RuntimeControlling& runtime, const QString& command, const QJsonArray& args,
                       double timeout = 10, int waitMs = 15000) {
    // The result and its mutex are shared with the completion, which may still run after this
    // function has given up waiting.
    auto result = std::make_shared<std::optional<CallResult>>();
    auto mutex = std::make_shared<std::mutex>();
    runtime.call(command, args, timeout, [result, mutex](CallResult r) {
        std::lock_guard g(*mutex);
        *result = std::move(r);
    });
    waitUntil(
        [&] {
            // The lock is held only for the look at the result; holding it throughout the wait
            // would keep the completion from storing anything.
            std::lock_guard g(*mutex);
            return result->has_value();
        },
        waitMs);
    std::lock_guard g(*mutex);
    return result->value_or(CallResult::failure(AppError{"Test", 0, {}, "no completion"}));
}

// Owns the profile folder, the fake desktop, the keys and the recorder that a supervisor needs.
// make() only constructs, startReady() also starts and waits for the ready event, and TearDown()
// stops whatever the test left running.
class RuntimeSupervisorTest : public ::testing::Test {
protected:
    std::shared_ptr<RuntimeSupervisor> make(RuntimeSupervisor::Options options = {},
                                            bool validFolder = true) {
        NativeSettings settings;
        settings.workspacePath = validFolder ? place.workspace() : QString();
        // Only options left open are filled in, so a test can bring its own layout. One that wants
        // a supervisor without a desktop has to construct it directly.
        if (!options.layout)
            options.layout = standInLayout();
        if (!options.desktop)
            options.desktop = desktop;
        supervisor = std::make_shared<RuntimeSupervisor>(place.profile, settings, true, keys, true, options);
        // Attached before any start, so the very first log line is recorded too.
        recorder.attach(*supervisor);
        return supervisor;
    }
    // A start() that returns no error has only launched the process. The host connects and reports
    // later, so tests that send it commands wait for "runtime.ready" here first.
    std::shared_ptr<RuntimeSupervisor> startReady(RuntimeSupervisor::Options options = {}) {
        make(std::move(options));
        const auto error = supervisor->start();
        EXPECT_FALSE(error) << (error ? error->description.toStdString() : "");
        EXPECT_TRUE(recorder.waitFor("runtime.ready"));
        return supervisor;
    }
    // A test may already have stopped or released its supervisor. Stopping again does no harm, and
    // the null check covers the released case.
    void TearDown() override {
        if (supervisor)
            supervisor->stop();
        supervisor.reset();
    }

    StandInPlace place; // declared first: checks for left-over hosts after everything else is gone
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<MemoryNativeSecrets> secrets = std::make_shared<MemoryNativeSecrets>();
    std::shared_ptr<ChatStoreKeyProvider> keys = std::make_shared<ChatStoreKeyProvider>(secrets);
    Recorder recorder;
    // Declared last, so it is destroyed first and the recorder it reports to is still there.
    std::shared_ptr<RuntimeSupervisor> supervisor;
};

} // namespace

TEST_F(RuntimeSupervisorTest, StartRaisesReadyWithTheHostState) {
    startReady();
    // waitFor() also finds events that were recorded earlier, so asking again returns the one
    // startReady() has already seen.
    const RuntimeEvent ready = *recorder.waitFor("runtime.ready");
    EXPECT_EQ(ready.string("version"), "0.1.0-standin");
    EXPECT_EQ(ready.string("workspace"), place.workspace());
    EXPECT_TRUE(ready.params.value("relay").isObject());
    EXPECT_TRUE(recorder.waitForLog("Tevra 0.1.0-standin is running"));
    const QStringList logs = recorder.logs();
    EXPECT_EQ(logs.value(0), "Starting Tevra host for " + place.workspace());
    EXPECT_TRUE(logs.contains("Host connected"));

    // A second start while the host runs changes nothing.
    const auto pid = supervisor->hostProcessId();
    ASSERT_TRUE(pid);
    EXPECT_FALSE(supervisor->start());
    EXPECT_EQ(supervisor->hostProcessId(), pid);
    EXPECT_EQ(recorder.logs().count("Starting Tevra host for " + place.workspace()), 1);
    EXPECT_EQ(place.pids().size(), 1);

    // The host ran in the main folder with the environment built for it.
    const CallResult env = callAndWait(*supervisor, "standin.env", {});
    ASSERT_TRUE(env.ok()) << env.error->description.toStdString();
    const QJsonObject vars = env.value->toObject();
    EXPECT_EQ(vars.value("TEVRA_WORKSPACE").toString(), place.workspace());
    // The folder's name contains a space, so the check would also notice a value split or quoted
    // on its way to the process.
    EXPECT_EQ(vars.value("TEVRA_WORKSPACE_NAME").toString(), "work space");
    EXPECT_EQ(vars.value("TEVRA_DESKTOP_ACCOUNT").toString(), "1");
    EXPECT_EQ(vars.value("TEVRA_DATA_DIR").toString(), place.profile.hostDataURL);
    EXPECT_FALSE(vars.contains("TEVRA_SETTINGS_OVERRIDES"));
    EXPECT_FALSE(vars.contains("TEVRA_BUILD_DIR")); // the test's own environment stays out
    EXPECT_EQ(callAndWait(*supervisor, "standin.cwd", {}).value->toString(), place.workspace());
}

TEST_F(RuntimeSupervisorTest, MissingRuntimeFileFailsStartAndCreatesNothing) {
    QTemporaryDir empty;
    // An empty folder serves as the layout, so the first file check fails. That happens before the
    // data folder is created or a process is launched.
    make({RuntimeLayout{empty.path()}, {}, {}});
    const auto error = supervisor->start();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "SupervisorError");
    EXPECT_EQ(error->description, "Bundled Node is missing at " + empty.path() + "/runtime/bin/node");
    EXPECT_FALSE(QFileInfo::exists(place.profile.hostDataURL));
    EXPECT_FALSE(supervisor->hostProcessId());
    // The error goes back to the caller of start() and is not raised as an event as well, so the
    // application hears of it once.
    EXPECT_TRUE(recorder.events().isEmpty());
}

TEST_F(RuntimeSupervisorTest, HostCommandsRoundTripAndFail) {
    startReady();
    // A number, a string and an object go through together, so the order and the type of the
    // arguments are both checked on the way back.
    const CallResult echo = callAndWait(*supervisor, "standin.echo", {1, "two", QJsonObject{{"k", true}}});
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(echo.value->toArray(), (QJsonArray{1, "two", QJsonObject{{"k", true}}}));

    const CallResult none = callAndWait(*supervisor, "standin.notify", {"nothing/here", QJsonObject{}});
    EXPECT_TRUE(none.ok());
    EXPECT_FALSE(none.value); // JSON null arrives as no value

    const CallResult failed = callAndWait(*supervisor, "standin.fail", {"broken on purpose"});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error->description, "broken on purpose");

    // The host never answers this command, so after 0.2 s the call ends by its own time-out, with
    // the same error the link defines for it.
    const CallResult slow = callAndWait(*supervisor, "standin.stall", {}, 0.2);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(*slow.error, HostLinkError::timeout().toAppError());

    // An argument without a JSON form fails at once, on the calling thread.
    bool called = false;
    supervisor->call("standin.echo", {std::nan("")}, 5, [&](CallResult r) {
        called = true;
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(*r.error, HostLinkError::remote("The request could not be encoded.").toAppError());
    });
    EXPECT_TRUE(called);
}

TEST_F(RuntimeSupervisorTest, AppRequestsBecomeOutcomeEvents) {
    startReady();
    // The count given to waitFor() covers all events of that name so far, so each later
    // "runtime.response" in this test needs a higher number. Agents and state come back under
    // event names of their own and do not add to it.
    supervisor->sendRequest("health", {});
    const auto health = recorder.waitFor("runtime.response");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->string("request"), "health");
    EXPECT_EQ(health->params.value("result").toObject().value("version").toString(), "0.1.0-standin");

    supervisor->sendRequest("agents.status", {{"fresh", true}});
    const auto agents = recorder.waitFor("agents.raw");
    ASSERT_TRUE(agents);
    EXPECT_EQ(agents->params.value("agents").toArray().size(), 3);
    EXPECT_EQ(agents->params.value("agents").toArray().first().toObject().value("id").toString(), "claude");

    supervisor->sendRequest("state", {});
    EXPECT_TRUE(recorder.waitFor("host.state"));

    supervisor->sendRequest("devices.revoke", {});
    const auto revoke = recorder.waitFor("runtime.response", 2);
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->string("request"), "devices.revoke");
    // The request named no device, and the outcome carries the id as an empty string instead of
    // leaving it out.
    EXPECT_EQ(revoke->string("deviceId"), "");

    // Request names are compared by case, so this one is unknown although "health" worked above.
    // It also puts the first entry into the list of request errors, which the indexes further down
    // count on.
    supervisor->sendRequest("Health", {});
    const auto unknown = recorder.waitFor("runtime.requestError");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->string("message"), "Unknown request Health");

    // A terminal made by the host, fed through "terminal.input", echoed back by it.
    supervisor->sendRequest("terminal.create", {});
    const auto created = recorder.waitFor("runtime.response", 3);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->params.value("result").toObject(), (QJsonObject{{"id", "term-1"}}));
    const auto terminals = recorder.waitFor("host.terminals");
    ASSERT_TRUE(terminals);
    EXPECT_EQ(terminals->params.value("sessions").toArray().first().toObject().value("cwd").toString(),
              place.workspace());
    // Input travels as Base64 so that control characters survive: "ls" and a carriage return
    // become "bHMN", and the host echoes the three decoded characters.
    supervisor->sendRequest("terminal.input",
                            {{"id", "term-1"}, {"data", QString::fromLatin1(QByteArray("ls\r").toBase64())}});
    const auto echoed = recorder.waitFor("host.terminal_raw_data");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->string("data"), "ls\r");
    // Data that is not strict Base64 (stray characters, missing padding, not UTF-8) sends nothing.
    const QString rejected[] = {"not base64!", "bHM", QString::fromLatin1(QByteArray("\xff\xfe").toBase64())};
    for (const QString& data : rejected)
        supervisor->sendRequest("terminal.input", {{"id", "term-1"}, {"data", data}});
    ASSERT_TRUE(recorder.waitFor("runtime.requestError", 4));
    // Index 0 is the unknown request from before, so the three refused inputs are errors 1 to 3.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(recorder.events("runtime.requestError")[i].string("message"), "That terminal is closed.");
    // Still the single echo from the valid input: none of the refused data reached the host in
    // altered form.
    EXPECT_EQ(recorder.events("host.terminal_raw_data").size(), 1);

    // Closing goes to the host, which ends the terminal; an unknown one is refused here.
    supervisor->sendRequest("terminal.close", {{"id", "term-1"}});
    const auto closed = recorder.waitFor("runtime.response", 4);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->params, (QJsonObject{{"request", "terminal.close"},
                                           {"id", "term-1"},
                                           {"result", QJsonObject{{"closed", true}}}}));
    // The answer to the request and the host's own notice that the terminal ended are separate
    // events, so each is waited for.
    ASSERT_TRUE(recorder.waitFor("host.terminal_closed"));
    EXPECT_EQ(recorder.events("host.terminal_closed")[0].string("sessionId"), "term-1");
    // The terminal is gone by now, so the same request is refused this time as the fifth error, at
    // index 4.
    supervisor->sendRequest("terminal.close", {{"id", "term-1"}});
    ASSERT_TRUE(recorder.waitFor("runtime.requestError", 5));
    EXPECT_EQ(recorder.events("runtime.requestError")[4].params,
              (QJsonObject{{"request", "terminal.close"}, {"message", "That terminal is closed."}}));
}

TEST_F(RuntimeSupervisorTest, RequestsWithoutAHostFailNotConnected) {
    // Constructed but not started. An app request reports the lack of a host as an event and a
    // direct call reports it in its result, with the same meaning.
    make();
    supervisor->sendRequest("terminal.list", {});
    const auto error = recorder.waitFor("runtime.requestError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->string("request"), "terminal.list");
    EXPECT_EQ(error->string("message"), HostLinkError::notConnected().description());

    const CallResult r = callAndWait(*supervisor, "standin.echo", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.error, HostLinkError::notConnected().toAppError());
}

TEST_F(RuntimeSupervisorTest, DialogIsAnsweredOnceThroughAnswerPrompt) {
    // Makes the host keep every reply it receives, which is how the end of this test can count
    // them.
    place.controls({{"recordReplies", true}});
    startReady();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto answer = std::make_shared<CallResult>();
    supervisor->call(
        "standin.request",
        {"window/showQuickPick",
         QJsonObject{{"items", QJsonArray{QJsonObject{{"label", "A"}}, QJsonObject{{"detail", "x"}}}}}},
        20, [done, answer](CallResult r) {
            *answer = std::move(r);
            // Set after the answer has been stored, so a thread that sees true can read the answer
            // without a lock.
            done->store(true);
        });
    const auto prompt = recorder.waitFor("host.prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->string("kind"), "pick");
    // The second item has no label and becomes an empty string. It is not skipped, so the
    // positions still match those of the host's list.
    EXPECT_EQ(prompt->params.value("items").toArray(), (QJsonArray{"A", ""}));
    const QString id = prompt->string("promptId").value_or("");
    // The length of a UUID written with hyphens and without braces.
    EXPECT_EQ(id.size(), 36);
    // A short pause shows that the request stays open; an answer given without the user would have
    // come back by then.
    QThread::msleep(100);
    EXPECT_FALSE(done->load()) << "the host waits for the user";

    supervisor->answerPrompt(id, QJsonValue("A"));
    // The first answer closes the prompt, so its id means nothing any more and the second is
    // dropped. The single reply counted at the end confirms that.
    supervisor->answerPrompt(id, QJsonValue("twice"));
    ASSERT_TRUE(waitUntil([&] { return done->load(); }));
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ(answer->value->toObject().value("result").toString(), "A");
    QThread::msleep(100);
    EXPECT_EQ(place.replies().size(), 1);
}

// A host that asks more questions at once than anyone answers: past the limit each one is
// answered at once as dismissed (logged once), so nothing piles up; once one is answered the
// next is held again.
TEST_F(RuntimeSupervisorTest, QuestionsPastTheLimitAreDismissedAtOnce) {
    startReady();
    constexpr int kExtra = 5;
    // Shared with the completions, because the questions still open when the test ends are
    // completed only later, during the stop.
    auto dismissed = std::make_shared<std::atomic<int>>(0);
    auto answered = std::make_shared<std::atomic<int>>(0);
    const auto ask = [&](int i) {
        supervisor->call("standin.request",
                         {"window/showMessage", QJsonObject{{"message", QString("Question %1").arg(i)}}}, 20,
                         [dismissed, answered](CallResult r) {
                             // A dismissed question is a successful call whose result is null.
                             // Anything else, a real answer or an error, counts as answered, so an
                             // unexpected error shows up there.
                             if (r.ok() && r.value && r.value->toObject().value("result").isNull())
                                 ++*dismissed;
                             else
                                 ++*answered;
                         });
    };
    for (int i = 0; i < RuntimeSupervisor::kMaxOpenPrompts + kExtra; ++i)
        ask(i);
    ASSERT_TRUE(recorder.waitFor("host.prompt", RuntimeSupervisor::kMaxOpenPrompts));
    ASSERT_TRUE(waitUntil([&] { return dismissed->load() == kExtra; })) << dismissed->load();
    // Gives a surplus prompt or a late answer time to appear before the counts are checked.
    QThread::msleep(100);
    EXPECT_EQ(recorder.events("host.prompt").size(), RuntimeSupervisor::kMaxOpenPrompts);
    EXPECT_EQ(answered->load(), 0);
    const QString overflow =
        QString("The host asked more than %1 questions at once; the others were dismissed")
            .arg(RuntimeSupervisor::kMaxOpenPrompts);
    EXPECT_EQ(recorder.logs().count(overflow), 1);

    // One answer frees one place. The value 0 is not null, so the completion counts it as an
    // answer and not as a dismissal.
    supervisor->answerPrompt(recorder.events("host.prompt").first().string("promptId").value_or(""),
                             QJsonValue(0));
    ASSERT_TRUE(waitUntil([&] { return answered->load() == 1; }));
    // With a place free again the next question is shown, and the number of dismissals stays where
    // it was.
    ask(1000);
    ASSERT_TRUE(recorder.waitFor("host.prompt", RuntimeSupervisor::kMaxOpenPrompts + 1));
    EXPECT_EQ(recorder.events("host.prompt").last().string("message"), "Question 1000");
    EXPECT_EQ(dismissed->load(), kExtra);
}

// A question with more answers than fit offers the first ones, at their places; one with as
// many as fit offers them all.
TEST_F(RuntimeSupervisorTest, AQuestionOffersAtMostTheFirstChoices) {
    startReady();
    const auto ask = [&](int count) {
        QJsonArray items;
        for (int i = 0; i < count; ++i)
            items.append(QJsonObject{{"label", QString("Choice %1").arg(i)}});
        supervisor->call("standin.request",
                         {"window/showQuickPick", QJsonObject{{"title", "Pick"}, {"items", items}}}, 20,
                         [](CallResult) {});
    };
    // Exactly as many as fit, the edge at which nothing may be cut.
    ask(RuntimeSupervisor::kMaxChoices);
    ASSERT_TRUE(recorder.waitFor("host.prompt", 1));
    EXPECT_EQ(recorder.events("host.prompt").last().params.value("items").toArray().size(),
              RuntimeSupervisor::kMaxChoices);
    // Far more than fit. The list is shortened from the end, so the index of a shown choice still
    // means the same entry to the host.
    ask(20000);
    ASSERT_TRUE(recorder.waitFor("host.prompt", 2));
    const QJsonArray items = recorder.events("host.prompt").last().params.value("items").toArray();
    ASSERT_EQ(items.size(), RuntimeSupervisor::kMaxChoices);
    EXPECT_EQ(items.first().toString(), "Choice 0");
    EXPECT_EQ(items.last().toString(), QString("Choice %1").arg(RuntimeSupervisor::kMaxChoices - 1));
    EXPECT_EQ(
        recorder.logs().count(QString("A question of the host offered 20000 answers; the first %1 are shown")
                                  .arg(RuntimeSupervisor::kMaxChoices)),
        1);
}

// A host that floods requests the main thread answers (the clipboard, opening things) gets
// the ones past the cap refused at once, while the main thread is busy; the others are
// answered when it runs, and the cap frees up again.
TEST_F(RuntimeSupervisorTest, RequestsWaitingForTheMainThreadAreCapped) {
    startReady();
    desktop->setClipboardText("clip");
    constexpr int kOver = 5;
    // The completions capture these locals by reference and run on another thread while this one
    // sleeps. The test waits for every result before it returns, or they would write to objects
    // that are gone.
    std::mutex mutex;
    std::vector<CallResult> results;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return results.size();
    };
    for (int i = 0; i < RuntimeSupervisor::kMaxWaitingRequests + kOver; ++i)
        supervisor->call("standin.request", {"env/clipboardRead", QJsonObject{}}, 20, [&](CallResult r) {
            std::lock_guard lock(mutex);
            results.push_back(std::move(r));
        });
    // This test's thread is the main thread: while it runs no events, only refusals come back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps instead of using waitUntil(), which would run the main thread's events and so answer
    // the very requests meant to pile up.
    while (count() < static_cast<size_t>(kOver) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The refusals are in; this extra time shows that no further result comes while the main
    // thread is busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(results.size(), static_cast<size_t>(kOver));
        for (const CallResult& r : results) {
            ASSERT_TRUE(r.error);
            EXPECT_TRUE(r.error->description.contains("Too many requests are waiting for the desktop"))
                << r.error->description.toStdString();
        }
    }
    // Now the events run, and the requests that were held are answered.
    ASSERT_TRUE(waitUntil([&] { return count() == RuntimeSupervisor::kMaxWaitingRequests + kOver; }));
    {
        std::lock_guard lock(mutex);
        // Results are stored in order of arrival, so the refusals fill the first kOver places and
        // the answers follow.
        for (size_t i = kOver; i < results.size(); ++i) {
            ASSERT_TRUE(results[i].ok());
            EXPECT_EQ(results[i].value->toObject().value("result").toString(), "clip");
        }
    }
    // One more request after the backlog has cleared shows that finished requests give their
    // places back.
    const CallResult again =
        callAndWait(*supervisor, "standin.request", {"env/clipboardRead", QJsonObject{}});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value->toObject().value("result").toString(), "clip");
}

// A host that sends events faster than the main thread takes them is held back: while the
// main thread runs nothing, the supervisor stops reading the link well before the flood is
// in, instead of queuing all of it for the main thread. Once it runs, every event arrives,
// in order.
TEST_F(RuntimeSupervisorTest, AHostFloodingEventsWaitsForTheMainThread) {
    startReady();
    constexpr int kFlood = 10000;
    std::mutex mutex;
    std::vector<int> numbers; // of the flood's events, as they were handed on
    // The events of the flood are told apart by their number "n". The handler fills the list while
    // the main thread sleeps, so it runs on another thread and the list needs the mutex.
    supervisor->setOnDesktopEvent([&](const DesktopEvent& e) {
        if (!e.body.contains("n"))
            return;
        std::lock_guard lock(mutex);
        numbers.push_back(e.body.value("n").toInt());
    });
    const auto floodEvents = [&] {
        std::lock_guard lock(mutex);
        return static_cast<int>(numbers.size());
    };
    const QJsonObject event{{"type", "chat_working"}, {"sessionId", "s"}, {"working", true}};
    // The call completes only when the flood is through, hence the long time-out; its result is of
    // no interest.
    supervisor->call("standin.flood", {event, kFlood}, 60, [](CallResult) {});
    // This test's thread is the main thread: it takes nothing while it sleeps.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (floodEvents() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A full second in which the host could send a great deal more if the supervisor went on
    // reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int whileBehind = floodEvents();
    // Guards the upper bound that follows: with no events at all it would hold without proving
    // anything.
    EXPECT_GT(whileBehind, 0);
    // What may wait for the main thread, and at most one read past it (every line of the
    // flood is longer than 64 bytes).
    EXPECT_LE(whileBehind, RuntimeSupervisor::kEventsPerRun * RuntimeSupervisor::kMaxRunsWaiting +
                               HostLink::kReadChunkBytes / 64);

    // waitUntil() runs the main thread's events, which lets the supervisor read on. Being held
    // back may only delay events, so all 10000 have to arrive.
    ASSERT_TRUE(waitUntil([&] { return floodEvents() == kFlood; }, 30000)) << floodEvents();
    {
        std::lock_guard lock(mutex);
        // The numbers count from 0, so each event has to sit at the index equal to its own number;
        // a lost or repeated one shifts the rest.
        for (int i = 0; i < kFlood; ++i)
            ASSERT_EQ(numbers[i], i) << "out of order";
    }
    // The link reads on: the host still answers.
    EXPECT_TRUE(callAndWait(*supervisor, "standin.echo", {"still here"}).ok());
}

TEST_F(RuntimeSupervisorTest, OpenDialogIsAnsweredNullWhenTheHostStops) {
    place.controls({{"recordReplies", true}});
    startReady();
    // The question is left unanswered on purpose. Its completion ignores the result, as the stop
    // ends the call.
    supervisor->call("standin.request", {"window/showMessage", QJsonObject{{"message", "Sure?"}}}, 20,
                     [](CallResult) {});
    const auto prompt = recorder.waitFor("host.prompt");
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->string("kind"), "message");
    EXPECT_EQ(prompt->string("message"), "Sure?");
    // stop() has to settle the open question while the host can still receive the reply; otherwise
    // the host would wait for an answer that never comes.
    supervisor->stop();
    const QList<QJsonObject> replies = place.replies();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].value("method").toString(), "window/showMessage");
    EXPECT_TRUE(replies[0].value("message").toObject().value("result").isNull());
    supervisor->answerPrompt(prompt->string("promptId").value_or(""), QJsonValue(true)); // does nothing
}

TEST_F(RuntimeSupervisorTest, HostRequestsAreAnswered) {
    // Files the host may ask to have opened or trashed, and some it may not.
    const QString inside = place.workspace() + "/notes.txt";
    const QString script = place.workspace() + "/run.sh";
    const QString hidden = place.workspace() + "/.env";
    const QString outside = place.root.path() + "/outside.txt";
    const QString linkOut = place.workspace() + "/link-out";
    const QString linkIn = place.workspace() + "/link-in";          // to a file of the project
    const QString linkHidden = place.workspace() + "/settings.txt"; // a plain name for .env
    const QString launcher = place.workspace() + "/tool.desktop";   // not executable, still a launcher
    const QString inHiddenFolder = place.workspace() + "/.git/config";
    const QString sibling = place.workspace() + "-other/file"; // the project's name, and more
    QDir().mkpath(place.workspace() + "/.git");
    QDir().mkpath(place.workspace() + "-other");
    for (const QString& f : {inside, script, hidden, outside, launcher, inHiddenFolder, sibling})
        writeAll(f, "x");
    // Only the script gets the execute bit. The launcher stays without it, so it has to be
    // recognised in another way.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(outside, linkOut));
    ASSERT_TRUE(QFile::link(inside, linkIn));
    ASSERT_TRUE(QFile::link(hidden, linkHidden));
    QDir().mkpath(place.workspace() + "/sub");
    // The desktop is given resolved paths, so the expected calls are built from the canonical
    // folder. The two differ when the temporary folder itself is reached through a link.
    const QString real = QFileInfo(place.workspace()).canonicalFilePath();

    startReady();
    const auto ask = [&](const QString& method, const QJsonObject& params = {}) {
        const CallResult r = callAndWait(*supervisor, "standin.request", {method, params});
        return r;
    };
    // For requests that must succeed: reports an error with its text and otherwise unwraps the
    // reply. The refusals below use ask() directly, since there an error is the expected outcome.
    const auto result = [&](const QString& method, const QJsonObject& params = {}) {
        const CallResult r = ask(method, params);
        EXPECT_TRUE(r.ok()) << method.toStdString() << ": "
                            << (r.error ? r.error->description.toStdString() : "");
        return r.value ? r.value->toObject().value("result") : QJsonValue();
    };
    EXPECT_TRUE(result("env/clipboardWrite", {{"text", "copied"}}).isNull());
    EXPECT_EQ(result("env/clipboardRead").toString(), "copied");
    // The read just above has set this flag, so it shows that the request was moved to the main
    // thread.
    EXPECT_TRUE(desktop->onMainThread);
    EXPECT_EQ(result("workspace/saveAll").toBool(), true);
    // An unknown method is answered with null and not with an error, so the host's call still
    // completes.
    EXPECT_TRUE(result("something/else").isNull());

    // What may be opened or trashed is answered by the desktop; what may not is refused
    // with an error and never reaches it.
    struct Case {
        QString method;
        QJsonObject params;
        QJsonValue answer; // the reply's result when allowed
        QString refusal;   // the error message when refused
    };
    // Opening follows links and judges the real file: a link leading out of the project is
    // refused, and a plain name for .env counts as hidden. Trashing acts on the link itself, so
    // the same outward link may go. A request with an absent or malformed value gets false, which
    // differs from a refusal with its message.
    const Case cases[] = {
        {"env/openExternal", {{"url", "https://tevra.app/x"}}, true, {}},
        {"env/openExternal", {{"url", "HTTP://tevra.app"}}, true, {}},
        {"env/openExternal", {{"url", "mailto:team@tevra.app"}}, true, {}},
        // A mail link keeps only its recipients, subject and body, as a clicked one does.
        {"env/openExternal",
         {{"url", "mailto:a@b.c?attach=/etc/passwd&body=hi&BCC=x@y.z&cc=d@e.f"}},
         true,
         {}},
        {"env/openExternal", {{"url", "not a url"}}, false, {}},
        {"env/openExternal", {}, false, {}},
        {"env/openExternal", {{"url", "file:///etc/passwd"}}, {}, "Only web and mail links can be opened."},
        {"env/openExternal", {{"url", "smb://server/share"}}, {}, "Only web and mail links can be opened."},
        {"env/openExternal", {{"url", "javascript:alert(1)"}}, {}, "Only web and mail links can be opened."},
        {"env/openExternal", {{"url", "https:///nohost"}}, {}, "Only web and mail links can be opened."},
        {"editor/open", {{"path", inside}}, false, {}}, // the fake desktop opens no file
        {"editor/open", {{"path", linkIn}}, false, {}}, // a link to a file of the project
        {"editor/open", {}, false, {}},
        {"editor/open", {{"path", linkOut}}, {}, "Only files inside the project folder can be opened."},
        {"editor/open", {{"path", outside}}, {}, "Only files inside the project folder can be opened."},
        {"editor/open", {{"path", sibling}}, {}, "Only files inside the project folder can be opened."},
        {"editor/open",
         {{"path", "/etc/hostname"}},
         {},
         "Only files inside the project folder can be opened."},
        {"editor/open", {{"path", linkHidden}}, {}, "Hidden files are not opened."},
        {"editor/open", {{"path", inHiddenFolder}}, {}, "Hidden files are not opened."},
        {"editor/open", {{"path", launcher}}, {}, "Programs and scripts are not opened."},
        {"editor/open", {{"path", script}}, {}, "Programs and scripts are not opened."},
        {"editor/open", {{"path", hidden}}, {}, "Hidden files are not opened."},
        {"editor/open", {{"path", place.workspace() + "/sub"}}, {}, "Only files can be opened."},
        {"editor/open", {{"path", place.workspace() + "/missing.txt"}}, {}, "That file does not exist."},
        {"editor/open", {{"path", "notes.txt"}}, {}, "That file does not exist."},
        {"fs/trash", {{"path", place.workspace() + "/ok"}}, true, {}}, // the fake trashes names ending in ok
        {"fs/trash", {{"path", inside}}, false, {}},
        {"fs/trash", {{"path", linkOut}}, false, {}}, // the link itself, inside
        {"fs/trash", {{"path", 5}}, false, {}},
        {"fs/trash",
         {{"path", outside}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", place.workspace() + "/../outside.txt"}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", place.workspace()}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", place.workspace() + "/sub/.."}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", sibling}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", place.workspace() + "-other/ok"}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
        {"fs/trash",
         {{"path", "/tmp/ok"}},
         {},
         "Only files inside the project folder can be moved to the Trash."},
    };
    // The rows share one host and one desktop and run in table order, which the list of calls
    // after the loop relies on.
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + " " + QJsonDocument(c.params).toJson(QJsonDocument::Compact)).toStdString());
        const CallResult r = ask(c.method, c.params);
        if (c.refusal.isEmpty()) {
            ASSERT_TRUE(r.ok()) << r.error->description.toStdString();
            EXPECT_EQ(r.value->toObject().value("result"), c.answer);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->description, c.refusal);
        }
    }
    // Only allowed rows with a usable value appear here. Both the file and the link to it arrive
    // as the same resolved path, while the outward link is trashed under its own name. In the mail
    // link the "attach" and "BCC" fields are gone, and body and cc keep their order.
    EXPECT_EQ(desktop->calls(),
              (QStringList{"open https://tevra.app/x", "open HTTP://tevra.app", "open mailto:team@tevra.app",
                           "open mailto:a@b.c?body=hi&cc=d@e.f", "file " + real + "/notes.txt",
                           "file " + real + "/notes.txt", "trash " + real + "/ok",
                           "trash " + real + "/notes.txt", "trash " + real + "/link-out"}));

    EXPECT_EQ(result("settings/open").toBool(), true);
    EXPECT_TRUE(recorder.waitFor("host.open_settings"));

    const QJsonValue key = result("desktop/chatStoreKey");
    // If the provider had no key, "missing" would be compared with an empty string and fail, so
    // two absent keys cannot pass for a match.
    EXPECT_EQ(key.toObject().value("keyB64").toString(), keys->keyB64().value_or("missing"));
    EXPECT_TRUE(recorder.waitForLog("Chat history key handed to the host"));
}

TEST_F(RuntimeSupervisorTest, AStderrFloodNeverKeepsTheMainThreadWaiting) {
    // 100 MB of 1 KB lines on the host's standard error, into the diagnostics log as the
    // application wires it, while a 10 ms timer on this (the main) thread keeps time.
    RuntimeSupervisor::Options options;
    options.layout = floodLayout(place.root.path() + "/flood", standInLayout(), 100);
    // Shortens the stop at the end of the test, which would otherwise take the full waits if the
    // flooding host did not react.
    options.stopWaits = {0.2, 0.2, 0.2, 1.0};
    make(options);
    DiagnosticsLog log;
    supervisor->setOnLog(log.poster());
    QElapsedTimer sinceTick;
    qint64 worstGap = 0;
    QTimer timer;
    timer.setInterval(10);
    // restart() returns the time since the previous tick and begins the next measurement, so the
    // maximum is the longest stretch in which the main thread ran no timer.
    QObject::connect(&timer, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
    ASSERT_FALSE(supervisor->start());
    sinceTick.start();
    timer.start();
    QElapsedTimer flood;
    flood.start();
    // The closing line ends the wait. value() gives an empty string for the index -1 of an empty
    // log, so the check is fine before the first line. The wait runs events, which the timer
    // needs.
    ASSERT_TRUE(
        waitUntil([&] { return log.lines().value(log.lines().size() - 1).endsWith(" flood done"); }, 120000));
    timer.stop();
    std::cout << "flood of 100 MB logged in " << flood.elapsed() << " ms; the main thread's longest wait "
              << worstGap << " ms\n";
    // Ten times the timer's interval: ordinary scheduling jitter passes, while handling a large
    // backlog in one go does not.
    EXPECT_LT(worstGap, 100);

    // What could not be redacted in time is dropped and counted; nothing of a secret stays.
    const QStringList lines = log.lines();
    EXPECT_LE(lines.size(), DiagnosticsLog::kMaxLines);
    // Matches the notice that takes the place of dropped lines and captures its number, so that
    // the losses can be added up.
    const QRegularExpression dropped(QStringLiteral("\u2026 (\\d+) lines dropped$"));
    qint64 droppedLines = 0;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("fl00dS3cret"));
        if (const auto m = dropped.match(line); m.hasMatch())
            droppedLines += m.captured(1).toLongLong();
    }
    // The flood must really have been too much for the log; without any drops the test would not
    // have reached the case it is about.
    EXPECT_GT(droppedLines, 0);
    // The line before the closing one is the end of the flood. It is kept, and its token has been
    // replaced.
    EXPECT_TRUE(lines.value(lines.size() - 2).contains("flood line 1023 token=[REDACTED] xxx"));
}

TEST_F(RuntimeSupervisorTest, DesktopInstalledAfterConstructionAnswersThePasteboard) {
    // The destructor clears the shared desktop even when an ASSERT leaves the test early, so later
    // tests do not inherit it.
    struct Restore {
        ~Restore() { DesktopServices::setShared(nullptr); }
    } restore;
    DesktopServices::setShared(nullptr);
    NativeSettings settings;
    settings.workspacePath = place.workspace();
    // Constructed directly because make() would fill in the fake desktop. With the option left
    // empty, the supervisor has to turn to the shared one.
    supervisor = std::make_shared<RuntimeSupervisor>(place.profile, settings, true, keys, true,
                                                     RuntimeSupervisor::Options{standInLayout(), {}, {}});
    recorder.attach(*supervisor);
    // The application installs its desktop once its GUI is up, after its models exist.
    desktop->setClipboardText("from the desktop");
    // Set after the constructor has run, so a supervisor that looked up the desktop once while
    // being built would not know of it.
    DesktopServices::setShared(desktop);
    ASSERT_FALSE(supervisor->start());
    ASSERT_TRUE(recorder.waitFor("runtime.ready"));
    const CallResult read = callAndWait(*supervisor, "standin.request", {"env/clipboardRead", QJsonObject{}});
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value->toObject().value("result").toString(), "from the desktop");
}

TEST_F(RuntimeSupervisorTest, NotificationsAndDesktopEvents) {
    startReady();
    // Waits for the host's answer to each command before the next is sent, which fixes the order
    // of the notifications.
    const auto notify = [&](const QString& method, const QJsonObject& params) {
        ASSERT_TRUE(callAndWait(*supervisor, "standin.notify", {method, params}).ok());
    };
    const auto desktopEvent = [&](const QJsonObject& event) {
        ASSERT_TRUE(callAndWait(*supervisor, "standin.desktopEvent", {event}).ok());
    };
    // Two lines of output with an empty one between them: each line gets its own log entry and the
    // empty one none.
    notify("output/append", {{"text", "A\n\nB\n"}});
    notify("progress/report", {{"message", "half"}});
    notify("progress/start", {{"title", "Index"}, {"message", "go"}});
    // A status that is not visible raises no event, so only the next one, "Busy", may be seen.
    notify("statusBar/update", {{"visible", false}, {"plainText", "hidden"}});
    notify("statusBar/update", {{"visible", true}, {"plainText", "Busy"}});
    notify("host/activationFailed", {});
    desktopEvent({{"type", "login_status"}, {"provider", "codex"}, {"status", "waiting"}});
    desktopEvent({{"type", "chat_message"}, {"chat", "c1"}});
    desktopEvent({{"type", "not_a_type"}});
    desktopEvent({{"type", "account_link"}});
    // Only the view type "tevraRelayQR" asks for the pairing display. Creating or revealing
    // another kind raises nothing.
    notify("webview/create", {{"viewType", "other"}, {"id", "p1"}});
    notify("webview/reveal", {{"id", "p1"}});
    notify("webview/create", {{"viewType", "tevraRelayQR"}, {"id", "p2"}});

    // The matching view was created last, so once its event is here the earlier notifications have
    // been worked through and the negative checks below are meaningful.
    ASSERT_TRUE(recorder.waitFor("host.show_pairing"));
    EXPECT_TRUE(recorder.waitForLog("Index \u2014 go"));
    const QStringList logs = recorder.logs();
    EXPECT_TRUE(logs.contains("[output] A"));
    EXPECT_TRUE(logs.contains("[output] B"));
    EXPECT_EQ(logs.count("[output] "), 0);
    EXPECT_TRUE(logs.contains("half"));
    const auto status = recorder.events("host.status_text");
    ASSERT_EQ(status.size(), 1);
    // The host sent no tooltip, and the event carries an empty one in its place.
    EXPECT_EQ(status[0].params, (QJsonObject{{"text", "Busy"}, {"tooltip", ""}}));
    EXPECT_EQ(recorder.events("runtime.error").value(0).string("message"),
              "Tevra could not start: unknown error");
    const auto login = recorder.events("host.codex_login_status");
    ASSERT_EQ(login.size(), 1);
    EXPECT_EQ(login[0].params,
              (QJsonObject{{"type", "login_status"}, {"provider", "codex"}, {"status", "waiting"}}));
    // Exactly the two events that pass through, in order. The login event has become a runtime
    // event of its own, and the unknown type was dropped.
    EXPECT_EQ(recorder.desktopEvents(),
              (QList<QJsonObject>{{{"type", "chat_message"}, {"chat", "c1"}}, {{"type", "account_link"}}}));
    EXPECT_EQ(recorder.events("host.show_pairing").size(), 1);

    // The "state" desktop event fetches the state; a failing fetch raises nothing.
    desktopEvent({{"type", "state"}});
    EXPECT_TRUE(recorder.waitFor("host.state"));
}

TEST(RuntimeSupervisorTimings, RestartDelaysAndStopWaits) {
    // The delay doubles from 2 s and then stays at 8 s, so a fourth attempt waits no longer than
    // the third.
    const std::pair<int, double> delays[] = {{1, 2.0}, {2, 4.0}, {3, 8.0}, {4, 8.0}};
    for (const auto& [attempt, seconds] : delays)
        EXPECT_EQ(RuntimeSupervisor::defaultRestartDelay(attempt), seconds) << attempt;
    const RuntimeSupervisor::StopWaits waits;
    EXPECT_EQ(waits.shutdownRequestTimeout, 5.0);
    // Half a second more than the time-out of the shutdown request, so that time-out is what ends
    // the wait for a silent host.
    EXPECT_EQ(waits.shutdownWait, 5.5);
    EXPECT_EQ(waits.exitGrace, 1.5);
    EXPECT_EQ(waits.terminateGrace, 1.5);
}

TEST_F(RuntimeSupervisorTest, UnexpectedExitRestartsAfterTheFirstDelayEachTimeTheHostWasReady) {
    auto mutex = std::make_shared<std::mutex>();
    auto seen = std::make_shared<QList<int>>();
    // The delay function doubles as a probe: it records the attempt number it is given and returns
    // a short wait. The list has a mutex because the function need not run on the test's thread.
    startReady({std::nullopt,
                [mutex, seen](int n) {
                    std::lock_guard g(*mutex);
                    seen->append(n);
                    return 0.3;
                },
                {}});
    const auto firstPid = supervisor->hostProcessId();
    // An unfinished line of the host that dies is never logged, nor glued to its successor's.
    ASSERT_TRUE(callAndWait(*supervisor, "standin.write", {"stdout", "half a line"}).ok());
    QElapsedTimer clock;
    clock.start();
    supervisor->call("standin.exit", {7}, 5, [](CallResult) {});
    const auto error = recorder.waitFor("runtime.error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->string("message"), "Tevra stopped unexpectedly; restarting.");
    EXPECT_TRUE(recorder.logs().contains("Host exited with status 7"));
    // Measured once the error has been noticed, a little after the actual exit. That is why the
    // wait below is checked against 250 ms although the delay is 300 ms.
    const qint64 exitedAt = clock.elapsed();

    ASSERT_TRUE(recorder.waitFor("runtime.ready", 2));
    EXPECT_GE(clock.elapsed() - exitedAt, 250);
    EXPECT_NE(supervisor->hostProcessId(), firstPid);
    EXPECT_FALSE(processAlive(*firstPid));
    const QString secondPid = QString::number(*supervisor->hostProcessId());
    // The new host's first line of output has to be in before the log is searched, or a leftover
    // in front of it could be missed.
    ASSERT_TRUE(recorder.waitForLog("stand-in host " + secondPid + " connected"));
    EXPECT_FALSE(recorder.logs().join('\n').contains("half a line"));

    // The host announced itself again, so its next exit counts as a first one.
    supervisor->call("standin.exit", {7}, 5, [](CallResult) {});
    ASSERT_TRUE(recorder.waitFor("runtime.ready", 3));
    std::lock_guard g(*mutex);
    // Two exits, both counted as the first: becoming ready sets the attempt count back, so a host
    // that fails now and then does not use up its restarts.
    EXPECT_EQ(*seen, (QList<int>{1, 1}));
}

TEST_F(RuntimeSupervisorTest, HostThatKeepsDyingIsRestartedThreeTimesThenLeftDown) {
    // The host exits with status 5 before it is ever ready, so the attempt count is not set back
    // between the exits.
    place.controls({{"crashAtStart", 5}});
    auto attempts = std::make_shared<std::mutex>();
    auto seen = std::make_shared<QList<int>>();
    make({std::nullopt,
          [attempts, seen](int n) {
              std::lock_guard g(*attempts);
              seen->append(n);
              // Attempts 1, 2 and 3 wait 40, 80 and 160 ms, which keeps the test short and leaves
              // the growth in place.
              return 0.02 * std::pow(2.0, n); // the real delays, scaled down
          },
          {}});
    ASSERT_FALSE(supervisor->start());
    // One start by hand and three restarts make four processes and four exits. Each exit raises
    // its own error, the last with a different text.
    ASSERT_TRUE(recorder.waitFor("runtime.error", 4));
    QThread::msleep(600); // longer than any scaled delay: no fifth start comes
    const auto errors = recorder.events("runtime.error");
    ASSERT_EQ(errors.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(errors[i].string("message"), "Tevra stopped unexpectedly; restarting.");
    // No restart follows the last exit, and the user is told so.
    EXPECT_EQ(errors[3].string("message"), "Tevra stopped unexpectedly and was not restarted.");
    EXPECT_EQ(place.pids().size(), 4);
    {
        std::lock_guard g(*attempts);
        // The delay is not asked for a fourth time, so the decision to give up comes before any
        // wait is planned.
        EXPECT_EQ(*seen, (QList<int>{1, 2, 3}));
    }
    EXPECT_FALSE(supervisor->hostProcessId());
    EXPECT_TRUE(recorder.logs().contains("Host exited with status 5"));

    // A start by hand gets the host going again once it behaves.
    place.controls({});
    // The earlier failures do not block this: start() launches a host again although the automatic
    // restarts are used up.
    ASSERT_FALSE(supervisor->start());
    EXPECT_TRUE(recorder.waitFor("runtime.ready"));
}

TEST_F(RuntimeSupervisorTest, StopDuringTheRestartWaitCancelsTheRestart) {
    startReady({std::nullopt, [](int) { return 0.4; }, {}});
    supervisor->call("standin.exit", {1}, 5, [](CallResult) {});
    ASSERT_TRUE(recorder.waitFor("runtime.error"));
    // The error says that the host is gone and the 0.4 s wait has begun, so this stop meets a
    // pending restart and no process.
    supervisor->stop();
    // Longer than the delay, so a restart that was not cancelled would have left a second process
    // id by now.
    QThread::msleep(700);
    EXPECT_EQ(place.pids().size(), 1);
    EXPECT_FALSE(supervisor->hostProcessId());
}

TEST_F(RuntimeSupervisorTest, OrderlyStopIsQuietAndDropsTheOldGeneration) {
    startReady();
    const qint64 pid = *supervisor->hostProcessId();
    QElapsedTimer clock;
    clock.start();
    supervisor->stop();
    // Far below the full waits: a host that obeys the shutdown request ends the stop early.
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(processAlive(pid));
    // The stopped host's exit belongs to an old generation: no error, no restart, no log.
    QThread::msleep(300);
    EXPECT_TRUE(recorder.events("runtime.error").isEmpty());
    EXPECT_FALSE(recorder.logs().join('\n').contains("Host exited"));
    EXPECT_EQ(place.pids().size(), 1);

    // A stop without a host only closes what is left.
    clock.restart();
    supervisor->stop();
    EXPECT_LT(clock.elapsed(), 100);
}

TEST_F(RuntimeSupervisorTest, StopTerminatesThenKillsAHostThatWillNotGo) {
    // The real waits (5.5 s, 1.5 s, 1.5 s) scaled down; their order is what is checked.
    RuntimeSupervisor::Options options;
    // In order: the time-out of the shutdown request, the wait for its answer, the grace for the
    // exit, and the grace after SIGTERM.
    options.stopWaits = {0.3, 0.4, 0.2, 0.2};
    struct Case {
        const char* name;
        QJsonObject controls;
        // The request's time-out ends the answer wait; then the exit grace, and the terminate
        // grace when SIGTERM is ignored too.
        qint64 atLeastMs;
    };
    // A host that ignores the request costs 0.3 s and the 0.2 s exit grace, 500 ms in all. One
    // that ignores SIGTERM too adds 0.2 s, making 700 ms. Both bounds are 50 ms lower to allow for
    // timer inaccuracy.
    const Case cases[] = {
        {"ignores the shutdown request", {{"ignoreShutdown", true}}, 450},
        {"ignores the request and SIGTERM", {{"ignoreShutdown", true}, {"ignoreTerminate", true}}, 650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place.controls(c.controls);
        // Clears the ready event of the previous row, which startReady() would otherwise take for
        // the new one.
        recorder.clear();
        startReady(options);
        const qint64 pid = *supervisor->hostProcessId();
        // From here on only the stop can add events, and the check at the end expects none, even
        // though the host had to be forced.
        recorder.clear();
        QElapsedTimer clock;
        clock.start();
        supervisor->stop();
        const qint64 took = clock.elapsed();
        EXPECT_GE(took, c.atLeastMs);
        EXPECT_LE(took, 3000);
        EXPECT_FALSE(processAlive(pid));
        QThread::msleep(100);
        EXPECT_TRUE(recorder.events().isEmpty());
    }
}

TEST_F(RuntimeSupervisorTest, HostReloadRestartsTheHost) {
    startReady();
    const auto firstPid = supervisor->hostProcessId();
    // The result is ignored, because the host may be stopped before it has answered this very
    // command.
    supervisor->call("standin.notify", {"host/reload", QJsonObject{}}, 5, [](CallResult) {});
    ASSERT_TRUE(recorder.waitFor("runtime.ready", 2));
    EXPECT_TRUE(recorder.logs().contains("The host asked for a restart"));
    EXPECT_NE(supervisor->hostProcessId(), firstPid);
    EXPECT_FALSE(processAlive(*firstPid));
    // A restart the host asked for is not a failure, so the user sees no error and the attempt
    // delays do not come into play.
    EXPECT_TRUE(recorder.events("runtime.error").isEmpty());
}

TEST_F(RuntimeSupervisorTest, ExtraFolderHostWithoutFolderRunsInTheDataFolder) {
    NativeSettings settings; // no main folder
    supervisor =
        std::make_shared<RuntimeSupervisor>(place.profile, settings, false, nullptr, false,
                                            RuntimeSupervisor::Options{standInLayout(), {}, desktop});
    recorder.attach(*supervisor);
    ASSERT_FALSE(supervisor->start());
    ASSERT_TRUE(recorder.waitFor("runtime.ready"));
    EXPECT_EQ(recorder.logs().value(0), "Starting Tevra host for agent setup (no project folder yet)");
    const CallResult env = callAndWait(*supervisor, "standin.env", {});
    ASSERT_TRUE(env.ok()) << env.error->description.toStdString();
    const QJsonObject vars = env.value->toObject();
    EXPECT_FALSE(vars.contains("TEVRA_WORKSPACE"));
    EXPECT_FALSE(vars.contains("TEVRA_DESKTOP_ACCOUNT"));
    EXPECT_EQ(vars.value("TEVRA_SETTINGS_OVERRIDES").toString(),
              R"({"tevra.autoStart":false,"tevra.autoStartRelay":false})");
    // A process needs some working directory; without a project folder the host's data folder
    // takes that part.
    EXPECT_EQ(callAndWait(*supervisor, "standin.cwd", {}).value->toString(), place.profile.hostDataURL);

    // Without a chat-store key the host hears null and the log says why.
    const CallResult key =
        callAndWait(*supervisor, "standin.request", {"desktop/chatStoreKey", QJsonObject{}});
    ASSERT_TRUE(key.ok());
    EXPECT_TRUE(key.value->toObject().value("result").isNull());
    EXPECT_TRUE(
        recorder.waitForLog("The chat store key is not available (keyring): this folder's chat history is "
                            "kept in memory only"));
    // The data folder was created by this start and must not be readable by group or others.
    EXPECT_EQ(QFileInfo(place.profile.hostDataURL).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// A host that opens terminals without end: past the limit they are not listed (logged once),
// one announced again is listed once, and after a close the next one is listed again.
TEST_F(RuntimeSupervisorTest, TerminalsPastTheLimitAreNotListedAndOneAnnouncedAgainIsListedOnce) {
    startReady();
    const auto notify = [&](const QString& method, const QJsonObject& params) {
        ASSERT_TRUE(callAndWait(*supervisor, "standin.notify", {method, params}).ok());
    };
    const int limit = RuntimeSupervisor::kMaxTerminals;
    // Three more than the limit, named t0 onwards, so the last one listed has to be the one
    // numbered limit - 1.
    for (int i = 0; i < limit + 3; ++i)
        notify("terminal/create", {{"id", QString("t%1").arg(i)}});
    // The terminal is already listed, so this updates its name in place. It must not count as a
    // new one, although the list is full.
    notify("terminal/create", {{"id", "t0"}, {"name", "Renamed"}});
    // The answer to a list asked for now (other requests' answers may come between).
    const auto listed = [&] {
        const auto lists = [&] {
            QList<RuntimeEvent> found;
            for (const RuntimeEvent& e : recorder.events("runtime.response"))
                if (e.string("request") == "terminal.list")
                    found.append(e);
            return found;
        };
        const qsizetype before = lists().size();
        supervisor->sendRequest("terminal.list", {});
        if (!waitUntil([&] { return lists().size() > before; }))
            return QJsonArray();
        return lists().last().params.value("result").toObject().value("sessions").toArray();
    };
    QJsonArray sessions = listed();
    ASSERT_EQ(sessions.size(), limit);
    EXPECT_EQ(sessions.first().toObject().value("sessionId").toString(), "t0");
    EXPECT_EQ(sessions.first().toObject().value("name").toString(), "Renamed");
    EXPECT_EQ(sessions.last().toObject().value("sessionId").toString(), QString("t%1").arg(limit - 1));
    const QString overflow =
        QString("The host opened more than %1 terminals; the others are not shown").arg(limit);
    // Three terminals were turned away but the message appears once, so a host that keeps opening
    // them cannot fill the log.
    EXPECT_EQ(recorder.logs().count(overflow), 1);

    // Closing one brings the count to one below the limit, and the next one created takes the
    // place at the end of the list. Those turned away earlier do not come back.
    notify("terminal/close", {{"id", "t5"}});
    notify("terminal/create", {{"id", "late"}});
    sessions = listed();
    ASSERT_EQ(sessions.size(), limit);
    EXPECT_EQ(sessions.last().toObject().value("sessionId").toString(), "late");
}

TEST_F(RuntimeSupervisorTest, TerminalsFollowTheHostsNotifications) {
    startReady();
    const auto notify = [&](const QString& method, const QJsonObject& params) {
        ASSERT_TRUE(callAndWait(*supervisor, "standin.notify", {method, params}).ok());
    };
    // Created as "b" and then "a", so the checks below can tell the order of creation from an
    // order by id.
    notify("terminal/create", {{"id", "b"}});
    notify("terminal/create", {{"id", "a"}, {"name", "Build"}});
    notify("terminal/write", {{"id", "a"}, {"data", "make\r\n"}});
    // No such terminal was announced, so the text is dropped and raises no event.
    notify("terminal/write", {{"id", "ghost"}, {"data", "lost"}});
    notify("terminal/rename", {{"id", "b"}, {"name", "Shell"}});
    // The two creations and the renaming each send the list anew; writing does not.
    ASSERT_TRUE(recorder.waitFor("host.terminals", 3));
    // Shows the values used when the host names nothing: the name "Terminal" and the workspace as
    // its folder.
    EXPECT_EQ(recorder.events("host.terminals").first().params.value("sessions").toArray().first().toObject(),
              (QJsonObject{{"sessionId", "b"}, {"name", "Terminal"}, {"cwd", place.workspace()}}));
    EXPECT_EQ(recorder.events("host.terminal_raw_data").size(), 1);

    supervisor->sendRequest("terminal.list", {});
    const auto list = recorder.waitFor("runtime.response");
    ASSERT_TRUE(list);
    const QJsonArray sessions = list->params.value("result").toObject().value("sessions").toArray();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].toObject().value("name").toString(), "Shell");
    EXPECT_EQ(sessions[1].toObject().value("sessionId").toString(), "a");

    // Presenting a terminal sends along what it has written so far, so a view opened late can show
    // the earlier output.
    supervisor->sendRequest("terminal.present", {{"id", "a"}});
    const auto present = recorder.waitFor("host.terminal_present");
    ASSERT_TRUE(present);
    EXPECT_EQ(
        present->params,
        (QJsonObject{
            {"sessionId", "a"}, {"name", "Build"}, {"cwd", place.workspace()}, {"replay", "make\r\n"}}));

    // Unlike a write, closing an unknown terminal is still reported. With the three list events
    // from before, the two closings bring the total to five.
    notify("terminal/close", {{"id", "ghost"}});
    notify("terminal/close", {{"id", "a"}});
    ASSERT_TRUE(recorder.waitFor("host.terminal_closed", 2));
    ASSERT_TRUE(recorder.waitFor("host.terminals", 5));
    EXPECT_EQ(recorder.events("host.terminal_closed")[0].string("sessionId"), "ghost");
    EXPECT_EQ(recorder.events("host.terminals").last().params.value("sessions").toArray().size(), 1);
    supervisor->sendRequest("terminal.present", {{"id", "a"}});
    const auto gone = recorder.waitFor("runtime.requestError");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->params,
              (QJsonObject{{"request", "terminal.present"}, {"message", "That terminal is closed."}}));
}

TEST_F(RuntimeSupervisorTest, FailedStateFetchGivesAnEmptyReadyAndNoStateEvent) {
    place.controls({{"stateFails", true}});
    startReady();
    // The host is usable even if its state cannot be read, so it is still announced, only without
    // details.
    EXPECT_TRUE(recorder.waitFor("runtime.ready")->params.isEmpty());
    supervisor->sendRequest("state", {});
    supervisor->sendRequest("health", {}); // answered after the state fetch
    ASSERT_TRUE(recorder.waitFor("runtime.response"));
    EXPECT_TRUE(recorder.events("host.state").isEmpty());
    // The failed fetch is silent in this way too: the app request for the state ends without an
    // outcome event.
    EXPECT_TRUE(recorder.events("runtime.requestError").isEmpty());
}

TEST_F(RuntimeSupervisorTest, RequestsStillWaitingWhenTheHostGoesEndWithOneError) {
    // A stop, and an exit of the host: every app request still waiting ends with one
    // "runtime.requestError", and an answer that comes after is dropped.
    RuntimeSupervisor::Options options;
    options.restartDelay = [](int) { return 30.0; }; // no restart within the test
    // The shutdown request may take 0.6 s, which leaves room for the pairing answer due after 300
    // ms to arrive in the middle of the stop.
    options.stopWaits = {0.6, 0.6, 0.2, 0.2};
    struct Case {
        const char* name;
        bool crash;
    };
    for (const Case c : {Case{"orderly stop", false}, Case{"exit", true}}) {
        SCOPED_TRACE(c.name);
        // The pairing request is answered only after 300 ms, during the stop's wait for the
        // host (which ignores the shutdown request); "devices.revokeAll" is never answered.
        place.controls({{"delay", QJsonObject{{"tevra.desktop.regeneratePairing", 300}}},
                        {"stall", QJsonArray{"tevra.desktop.revokeAllDevices"}},
                        {"ignoreShutdown", true}});
        // Both rows count events from zero, so what the first one left has to go before the second
        // starts.
        recorder.clear();
        startReady(options);
        supervisor->sendRequest("pairing.regenerate", {});
        supervisor->sendRequest("devices.revokeAll", {});
        supervisor->sendRequest("health", {}); // answered, so the others have surely gone out
        ASSERT_TRUE(recorder.waitFor("runtime.response"));
        if (c.crash) {
            supervisor->call("standin.exit", {3}, 5, [](CallResult) {});
            // In this row the requests end because of the exit, so the error has to be in before
            // the counting starts.
            ASSERT_TRUE(recorder.waitFor("runtime.error"));
        } else {
            supervisor->stop();
        }
        QThread::msleep(500); // the delayed answer would have arrived by now
        const auto errors = recorder.events("runtime.requestError");
        // One error for each of the two waiting requests, in the order they were sent. "health"
        // was answered in time and gets none.
        ASSERT_EQ(errors.size(), 2);
        EXPECT_EQ(errors[0].params, (QJsonObject{{"request", "pairing.regenerate"},
                                                 {"message", HostLinkError::notConnected().description()}}));
        EXPECT_EQ(errors[1].string("request"), "devices.revokeAll");
        // Only the answer to "health". The pairing answer sent during the stop came after its
        // request had already been ended, so it is not reported a second time as a success.
        EXPECT_EQ(recorder.events("runtime.response").size(), 1);
        // After the exit a restart is still pending, 30 s away, and this cancels it. In the other
        // row there is nothing left to stop.
        supervisor->stop();
    }
}

TEST_F(RuntimeSupervisorTest, HostThatDiesWhileItsStateIsFetchedIsNeverAnnouncedReady) {
    place.controls({{"exitOnState", 4}});
    // The delay of 0.4 s leaves time to reset the controls before the second host starts.
    make({std::nullopt, [](int) { return 0.4; }, {}});
    ASSERT_FALSE(supervisor->start());
    const auto error = recorder.waitFor("runtime.error");
    // The host had connected but exits while it is asked for its state, which comes before the
    // ready event. The exit therefore has to win over the half-finished announcement.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->string("message"), "Tevra stopped unexpectedly; restarting.");
    EXPECT_TRUE(recorder.logs().contains("Host exited with status 4"));
    // The restarted host behaves: it is the first and only one announced ready.
    place.controls({});
    const auto ready = recorder.waitFor("runtime.ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->string("version"), "0.1.0-standin");
    QThread::msleep(100);
    EXPECT_EQ(recorder.events("runtime.ready").size(), 1);
    const QList<RuntimeEvent> events = recorder.events();
    // Position of the first event of that name, or the number of events if there is none, so an
    // absent ready event would not be mistaken for an early one.
    const auto at = [&](const QString& method) {
        return std::find_if(events.begin(), events.end(),
                            [&](const RuntimeEvent& e) { return e.method == method; }) -
               events.begin();
    };
    EXPECT_LT(at("runtime.error"), at("runtime.ready"));
}

TEST_F(RuntimeSupervisorTest, TerminalCreateAnswersWithTheTerminalTheHostMade) {
    // The host opens another terminal between its own and its reply.
    place.controls({{"extraTerminal", true}});
    startReady();
    // The answer must be matched to the terminal this request made. Taking the newest one would
    // give the id of the extra terminal.
    supervisor->sendRequest("terminal.create", {});
    const auto created = recorder.waitFor("runtime.response");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->params.value("result").toObject(), (QJsonObject{{"id", "term-1"}}));
    ASSERT_TRUE(recorder.waitFor("host.terminals", 2));
    // Index 1 is the second list, sent once both terminals exist: the extra one is listed like any
    // other although nobody asked for it.
    EXPECT_EQ(recorder.events("host.terminals")[1].params.value("sessions").toArray().size(), 2);
}

namespace {

// Whether the process runs (a zombie does not).
bool running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself contain spaces or brackets.
    // The last closing bracket is therefore the reliable mark, and the state letter stands two
    // places after it.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

} // namespace

TEST_F(RuntimeSupervisorTest, ProgramsTheHostStartedEndWithIt) {
    RuntimeSupervisor::Options options;
    options.restartDelay = [](int) { return 30.0; };
    // Scaled down so that the row with the unwilling host is forced to an end after about 0.4 s.
    options.stopWaits = {0.2, 0.2, 0.1, 0.1};
    struct Case {
        const char* name;
        QJsonObject controls;
        bool crash;
    };
    // Three ways for a host to go: by itself, by force and in good order. A program it started has
    // to end in each of them, although only the host is the supervisor's direct child.
    const Case cases[] = {
        {"the host crashes", {}, true},
        {"the host is killed by the stop", {{"ignoreShutdown", true}, {"ignoreTerminate", true}}, false},
        {"the host stops in order", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place.controls(c.controls);
        recorder.clear();
        startReady(options);
        const CallResult spawned = callAndWait(*supervisor, "standin.spawn", {"sleep", "300"});
        ASSERT_TRUE(spawned.ok());
        // The host replies with the process id of its child, which lets the test watch that
        // process directly.
        const qint64 child = spawned.value->toInteger();
        ASSERT_TRUE(running(child));
        if (c.crash) {
            supervisor->call("standin.exit", {9}, 5, [](CallResult) {});
            ASSERT_TRUE(recorder.waitFor("runtime.error"));
        } else {
            supervisor->stop();
        }
        // The child ends a moment after the host, so a short wait is allowed.
        EXPECT_TRUE(waitUntil([&] { return !running(child); }, 3000)) << "pid " << child;
        // Only for a failed run: without it the sleeping program would outlive the test by
        // minutes.
        if (running(child))
            ::kill(static_cast<pid_t>(child), SIGKILL);
        // Cancels the restart that is still pending after the crash, so the next row begins with
        // no host.
        supervisor->stop();
    }
}

TEST_F(RuntimeSupervisorTest, SilentLocalConnectionDoesNotKeepTheHostOut) {
    make();
    ASSERT_FALSE(supervisor->start());
    // Any local user can read the port from /proc/net/tcp; here it comes from the host's
    // environment, and the connection is made before the host has booted.
    const qint64 pid = *supervisor->hostProcessId();
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    quint16 port = 0;
    // Entries in /proc/<pid>/environ are separated by NUL bytes. The prefix is 18 characters long,
    // so the port number starts at index 18.
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith("TEVRA_JB_RPC_PORT="))
            port = static_cast<quint16>(entry.mid(18).toUInt());
    ASSERT_NE(port, 0);
    const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connection is opened and then sends nothing. A supervisor that took the first connection
    // for its host would wait on this one.
    ASSERT_EQ(::connect(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(recorder.waitFor("runtime.ready"));
    EXPECT_TRUE(recorder.events("runtime.error").isEmpty());
    // The same process is still there, so the host got in at its first attempt and not after a
    // restart.
    EXPECT_EQ(supervisor->hostProcessId(), pid);
    ::close(squatter);
}

TEST_F(RuntimeSupervisorTest, ReleasingASupervisorKillsItsHost) {
    startReady();
    const qint64 pid = *supervisor->hostProcessId();
    // Drops the only reference the fixture holds, without a stop() first. The process must be gone
    // when the destructor returns, as the next line checks without waiting. TearDown() then finds
    // a null pointer and does nothing.
    supervisor.reset();
    EXPECT_FALSE(processAlive(pid));
}
