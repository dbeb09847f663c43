#pragma once

#include "AppProfile.h"
#include "HostLink.h"
#include "HostLogFile.h"
#include "HostLogSplitter.h"
#include "HostProcess.h"
#include "HostTerminalRecord.h"
#include "NativeSettings.h"
#include "RuntimeControlling.h"
#include "RuntimeLayout.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tevra {

class ChatStoreKeyProvider;
class DesktopServices;

// The local runtime: runs and watches the host process of one folder and talks to it over
// its host link. Hold it in a std::shared_ptr (its callbacks keep it weakly).
//
// Every field below lives on `queue_`. Each callback from the link, the pipes, the
// process's exit or the restart timer remembers the generation it was made for and is
// dropped on the queue when a stop or a new start has renewed it.
class RuntimeSupervisor : public RuntimeControlling, public std::enable_shared_from_this<RuntimeSupervisor> {
public:
    // The orderly stop, in seconds.
    static constexpr double kShutdownRequestTimeout = 5.0;
    static constexpr double kShutdownWait = 5.5;
    static constexpr double kExitGrace = 1.5;
    static constexpr double kTerminateGrace = 1.5;

    struct StopWaits {
        double shutdownRequestTimeout = kShutdownRequestTimeout; // the "host/shutdown" request
        double shutdownWait = kShutdownWait;                     // for its answer
        double exitGrace = kExitGrace;                           // for the exit before SIGTERM
        double terminateGrace = kTerminateGrace;                 // after SIGTERM, before SIGKILL
    };

    struct Options {
        // Where the runtime files lie; RuntimeLayout::standard() when absent.
        std::optional<RuntimeLayout> layout;
        // Seconds to wait before automatic restart N (1, 2, 3); defaultRestartDelay when empty.
        std::function<double(int attempt)> restartDelay;
        // Pasteboard, opening and Trash; when empty, DesktopServices::shared() at each use.
        std::shared_ptr<DesktopServices> desktop;
        StopWaits stopWaits;
    };

    // min(2^attempt, 8) seconds: 2, 4, 8, 8, ...
    static double defaultRestartDelay(int attempt);

    RuntimeSupervisor(AppProfile profile, NativeSettings settings, bool localServer,
                      std::shared_ptr<ChatStoreKeyProvider> storeKey, bool account, Options options);
    RuntimeSupervisor(AppProfile profile, NativeSettings settings, bool localServer,
                      std::shared_ptr<ChatStoreKeyProvider> storeKey, bool account);
    // Kills a host that still runs (without the orderly stop) and closes its link.
    ~RuntimeSupervisor() override;

    RuntimeSupervisor(const RuntimeSupervisor&) = delete;
    RuntimeSupervisor& operator=(const RuntimeSupervisor&) = delete;

    std::optional<AppError> start() override;
    void stop() override;
    void sendNotification(const QString& method) override;
    void sendRequest(const QString& method, const QJsonObject& params) override;
    void call(const QString& command, const QJsonArray& args, double timeoutSeconds,
              CallCompletion completion) override;
    void apply(const NativeSettings& settings) override;
    void answerPrompt(const QString& promptId, const std::optional<QJsonValue>& result) override;

    // The running host's process id, for diagnostics; absent when no process runs.
    std::optional<qint64> hostProcessId();
    NativeSettings settings();

    // Time-outs of the app requests.
    static constexpr double kRequestTimeout = 35.0;
    // Host requests answered on another thread waiting at once (the main thread's clipboard
    // and opening of links and files, the keyring's chat store key); a further one is refused
    // at once, so a flood cannot hold the window up or pile up work.
    static constexpr int kMaxWaitingRequests = 32;
    // Host questions held open at once; a further one is answered at once as dismissed.
    static constexpr int kMaxOpenPrompts = 50;
    // The most answers one question offers; the host's further ones are not shown.
    static constexpr int kMaxChoices = 100;
    // Terminals of the host kept at once; a further one is not listed.
    static constexpr int kMaxTerminals = 100;
    static constexpr double kLogoutTimeout = 60.0;
    static constexpr double kRevokeAllTimeout = 30.0;

    // Log lines held for a main thread that is behind.
    static constexpr qsizetype kMaxHeldLogLines = 400;
    static constexpr qsizetype kMaxHeldLogBytes = 4 * 1024 * 1024;
    // Events handed to the main thread are counted in runs of this many; once this many
    // runs wait there, the host link is not read until half of them are done, so a host
    // that sends events faster than the window takes them is held back, and none is lost.
    static constexpr int kEventsPerRun = 32;
    static constexpr int kMaxRunsWaiting = 16;

private:
    using Reply = HostLink::Reply;
    using ResultHandler = std::function<void(std::optional<QJsonValue>)>;

    // Lifecycle (queue only).
    std::optional<AppError> startLocked();
    void stopLocked();
    void restartLocked();
    void terminated(int status, quint64 generation);
    void consumeLog(const QByteArray& data, HostProcess::Stream stream);

    // Host traffic (queue only).
    void handleRequest(const QString& method, const QJsonObject& params, Reply reply);
    void handleNotification(const QString& method, const QJsonObject& params);
    void handleDesktopEvent(const QJsonObject& event);
    void holdPrompt(const QString& method, const QJsonObject& params, Reply reply);
    // The checks of what a host may have opened or moved to the Trash; each returns the
    // refusal to send, or nothing when the request may go ahead.
    static std::optional<QString> refuseURL(const QString& url);
    std::optional<QString> refuseFileToOpen(const QString& path) const;
    std::optional<QString> refuseTrash(const QString& path) const;
    // Runs `work` on the main thread and replies there with its value, or with `without`
    // when no desktop is installed.
    void onMain(std::function<QJsonValue(DesktopServices&)> work, QJsonValue without, Reply reply);
    // Counts in a request answered on another thread, or refuses it when too many wait.
    bool admitWaiting(const Reply& reply);

    // App requests (queue only).
    void sendRequestLocked(const QString& method, const QJsonObject& params);
    void command(const QString& request, const QString& commandId, const QJsonArray& args, double timeout,
                 ResultHandler onResult);
    void hostCall(const QString& request, const QString& method, const QJsonObject& params);
    void refreshState(const QString& eventName);
    // Sends a host-link request on behalf of app request `request`; its outcome is raised
    // once: from the reply, or as a failure when the host stops or exits first.
    void sendTracked(const QString& request, const QString& method, const QJsonObject& params, double timeout,
                     ResultHandler onResult);
    void finish(const QString& request, const HostLink::Result& result, const ResultHandler& onResult);
    // Ends every app request still waiting for its host with "runtime.requestError".
    void failWaitingRequests();
    void requestError(const QString& request, const QString& message);
    QJsonArray terminalList() const;

    // Hops work onto the queue from another thread; it runs only while the supervisor exists
    // and `generation` is still the current one.
    using Hop = std::function<void(std::function<void(RuntimeSupervisor&)>)>;
    Hop hopper(quint64 generation);
    std::shared_ptr<DesktopServices> desktopServices() const;

    void raise(const QString& method, const QJsonObject& params = {});
    // After each event handed on: counts it, and holds the link back while the main thread
    // is too far behind.
    void handedOn();
    void runDone();
    // Hands a line to the log handler. While the main thread has not worked through the
    // lines handed before, lines wait (the newest kMaxHeldLogLines, kMaxHeldLogBytes); the
    // older ones are dropped and one line says how many.
    void log(const QString& line);
    void flushLogs();
    // Runs `then` on the queue once the main thread has worked through what the handlers
    // posted to it so far; false (and nothing runs) without an application.
    bool afterMain(std::function<void(RuntimeSupervisor&)> then);
    void answerHeldPrompts();
    double restartDelay(int attempt) const;

    const AppProfile profile_;
    const bool localServer_;
    const std::shared_ptr<ChatStoreKeyProvider> storeKey_;
    const bool account_;
    const RuntimeLayout layout_;
    const std::function<double(int)> restartDelay_;
    const std::shared_ptr<DesktopServices> desktop_; // the injected one; else the shared one
    const StopWaits stopWaits_;

    std::unique_ptr<HostProcess> process_;
    std::shared_ptr<HostLink> link_;
    // Host requests handed to another thread and not answered yet.
    const std::shared_ptr<std::atomic<int>> handedOff_ = std::make_shared<std::atomic<int>>(0);
    quint64 generation_ = 0;
    int restartAttempts_ = 0;
    NativeSettings settings_;
    QString servedFolder_; // the main folder of the running host; empty without one
    QHash<QString, HostTerminalRecord> terminals_;
    QStringList terminalOrder_;
    bool terminalsOverflowLogged_ = false; // a run past kMaxTerminals was logged
    std::optional<QString> lastCreatedTerminal_;
    QHash<QString, Reply> prompts_;
    // A run of questions past kMaxOpenPrompts was logged; cleared once one is answered.
    bool promptsOverflowLogged_ = false;
    QSet<QString> pairingWebviews_;
    // App requests sent to the host and not answered yet, by ticket in sending order.
    std::map<quint64, QString> waitingRequests_;
    quint64 nextTicket_ = 1;
    HostLogSplitter outputLog_;
    HostLogSplitter errorLog_;
    std::deque<QString> heldLogs_;
    qsizetype heldLogBytes_ = 0;
    qint64 droppedLogs_ = 0;
    bool awaitingLogAck_ = false;
    int eventsInRun_ = 0; // events handed on since the last run was marked
    int runsWaiting_ = 0; // marked runs the main thread has not reached yet
    bool holdingLink_ = false;
    HostLogFile hostLog_; // every line logged, in the host's own file

    // Last, so it is shut down first: no task can run on the fields while they go. Shared
    // with the callbacks of other threads, which post to it without ever owning the
    // supervisor, so the supervisor is only ever released on the caller's thread or here.
    // It is also the read queue of each host link: what the host sends is read and handled
    // here, with no hand-over from a thread of the link's own.
    std::shared_ptr<HostLinkLoop> queue_;
};

} // namespace tevra
