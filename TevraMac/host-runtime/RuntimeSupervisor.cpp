/*
 * Runs one host process with its link, restarts it after an unexpected exit, and turns its
 * messages into events for the application. Public calls move onto queue_, where the methods
 * ending in Locked and the handlers work on the shared state. Each start and each end of a host
 * changes generation_, and callbacks carry the number they were made under, so late news from an
 * earlier host is dropped. Work for the desktop goes to the main thread, and markers sent through
 * that thread tell how far it has got, which slows the link and the log when it falls behind.
 */
#include "RuntimeSupervisor.h"

#include "AttachmentFiles.h"
#include "CLIPathLinks.h"
#include "ChatStoreKeyProvider.h"
#include "DesktopEventRouter.h"
#include "DesktopServices.h"
#include "HostLinkError.h"
#include "LooseJson.h"
#include "MailtoLink.h"
#include "RuntimeEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace tevra {

namespace {

using Clock = std::chrono::steady_clock;

// Tells whether a value can be written as JSON, which has no form for undefined, NaN or infinity.
// Arrays and objects are searched to any depth, so [1, {"a": NaN}] is refused, while an empty
// array or object passes.
bool validJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Undefined:
        return false;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array:
        for (const QJsonValue& v : value.toArray()) {
            if (!validJson(v))
                return false;
        }
        return true;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!validJson(it.value()))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// A present parameter of another type counts as missing.
QString textParam(const QJsonObject& params, const QString& key, const QString& fallback = QString()) {
    return loose::textOr(params, key, fallback);
}

// Turns an absent result into an explicit JSON null, so an event that carries a result has the key
// in both cases.
QJsonValue orNull(const std::optional<QJsonValue>& value) {
    return value ? *value : QJsonValue(QJsonValue::Null);
}

// Waits until `done` holds or the time runs out, in steps of `step`.
template <typename Done> void waitWhile(Done running, double seconds, std::chrono::milliseconds step) {
    // The deadline is taken from the steady clock, so a change of the system time neither shortens
    // nor stretches the wait. The predicate is asked before the clock, so a condition that is
    // already over costs no sleep; the last sleep may run past the deadline by one step.
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (running() && Clock::now() < until)
        std::this_thread::sleep_for(step);
}

} // namespace

// Only stores its inputs and settles the layout; nothing is launched. The object has to be owned
// by a shared_ptr, because queued work reaches it through weak_from_this, which yields nothing
// during construction and for an object without such an owner.
RuntimeSupervisor::RuntimeSupervisor(AppProfile profile, NativeSettings settings, bool localServer,
                                     std::shared_ptr<ChatStoreKeyProvider> storeKey, bool account,
                                     Options options)
    : profile_(std::move(profile)), localServer_(localServer), storeKey_(std::move(storeKey)),
      account_(account), layout_(options.layout ? *options.layout : RuntimeLayout::standard()),
      restartDelay_(std::move(options.restartDelay)), desktop_(std::move(options.desktop)),
      stopWaits_(options.stopWaits), settings_(std::move(settings)),
      queue_(std::make_shared<HostLinkLoop>(std::string(AppProfile::kIdentifier) + ".runtime")) {}

RuntimeSupervisor::RuntimeSupervisor(AppProfile profile, NativeSettings settings, bool localServer,
                                     std::shared_ptr<ChatStoreKeyProvider> storeKey, bool account)
    : RuntimeSupervisor(std::move(profile), std::move(settings), localServer, std::move(storeKey), account,
                        Options{}) {}

// Weak pointers to this object have already expired here, so tasks that try to lock it find
// nothing. The queue is shut down before the members are taken apart on the destroying thread, and
// held prompts are answered before the link they came through is closed.
RuntimeSupervisor::~RuntimeSupervisor() {
    queue_->shutdown();
    ++generation_;
    answerHeldPrompts();
    if (link_)
        link_->close();
    link_.reset();
    process_.reset(); // kills and reaps a host that still runs
}

// MARK: - RuntimeControlling

std::optional<AppError> RuntimeSupervisor::start() {
    std::optional<AppError> result;
    // The block writes into a local by reference, which works because sync waits for it. When sync
    // reports false, the result was not filled in, so the caller gets a not-connected error
    // instead of an apparent success.
    if (!queue_->sync([&] { result = startLocked(); }))
        return HostLinkError::notConnected().toAppError();
    return result;
}

void RuntimeSupervisor::stop() {
    // Blocks the caller until stopLocked is through, which can take the shutdown, exit and
    // terminate waits one after another.
    queue_->sync([&] { stopLocked(); });
}

void RuntimeSupervisor::sendNotification(const QString&) {
    // Life-cycle hints reach no host.
}

void RuntimeSupervisor::sendRequest(const QString& method, const QJsonObject& params) {
    // Returns at once; a request that cannot be carried out is reported later as a
    // runtime.requestError event. If the supervisor is gone by the time the task runs, nothing is
    // raised.
    queue_->async([weak = weak_from_this(), method, params] {
        if (auto self = weak.lock())
            self->sendRequestLocked(method, params);
    });
}

// Leads to one run of the completion on each path: at once on the calling thread for arguments
// that cannot be encoded or a supervisor that is gone, from the link once the request is sent, or
// from the guard when the task ends without sending.
void RuntimeSupervisor::call(const QString& command, const QJsonArray& args, double timeoutSeconds,
                             CallCompletion completion) {
    if (!completion)
        completion = [](CallResult) {};
    if (!validJson(QJsonValue(args))) {
        completion(CallResult::failure(
            HostLinkError::remote(QStringLiteral("The request could not be encoded.")).toAppError()));
        return;
    }
    auto weak = weak_from_this();
    // Holds its own copy of the completion, since the original is moved into the guard further
    // down.
    auto fail = [completion] { completion(CallResult::failure(HostLinkError::notConnected().toAppError())); };
    auto self = weak.lock();
    if (!self) {
        fail();
        return;
    }
    // The completion must run even when the queue drops the task, so it is owned by a
    // guard that fails it on destruction unless the task handed it on.
    struct Pending {
        CallCompletion completion;
        ~Pending() {
            if (completion)
                completion(CallResult::failure(HostLinkError::notConnected().toAppError()));
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    queue_->async([weak, command, args, timeoutSeconds, pending] {
        auto self = weak.lock();
        if (!self || !self->link_ || !self->process_)
            return; // the guard fails it
        CallCompletion done = std::move(pending->completion);
        // A moved-from std::function may still hold something, so it is emptied explicitly;
        // otherwise the guard could run the completion a second time when the task is destroyed.
        pending->completion = nullptr;
        self->link_->request(QStringLiteral("commands/execute"),
                             QJsonObject{{QStringLiteral("id"), command}, {QStringLiteral("args"), args}},
                             timeoutSeconds, [done](HostLink::Result r) { done(r.toCallResult()); });
    });
}

void RuntimeSupervisor::apply(const NativeSettings& settings) {
    // Replaces the stored settings while a running host keeps its environment. The file checks use
    // servedFolder_, which changes at a start, so they stay with the folder that the running host
    // was given.
    queue_->sync([&] { settings_ = settings; });
}

// Looks up the reply held under this id and uses it once. An id that is unknown or already
// answered is ignored, so a second click or an answer to a host that has gone does no harm.
void RuntimeSupervisor::answerPrompt(const QString& promptId, const std::optional<QJsonValue>& result) {
    queue_->async([weak = weak_from_this(), promptId, result] {
        auto self = weak.lock();
        if (!self)
            return;
        const auto it = self->prompts_.find(promptId);
        if (it == self->prompts_.end())
            return;
        Reply reply = it.value();
        // The entry is removed before the reply runs, so the prompt is no longer open while its
        // answer goes out. That also makes room for another question, so the next overflow is
        // worth a log line again.
        self->prompts_.erase(it);
        self->promptsOverflowLogged_ = false;
        reply(result);
    });
}

// Asks on the queue, where process_ is changed, so the pid belongs to the process held at that
// moment. It is absent when no host runs or the queue did not run the block.
std::optional<qint64> RuntimeSupervisor::hostProcessId() {
    std::optional<qint64> pid;
    queue_->sync([&] {
        if (process_)
            pid = process_->pid();
    });
    return pid;
}

NativeSettings RuntimeSupervisor::settings() {
    NativeSettings copy;
    queue_->sync([&] { copy = settings_; });
    return copy;
}

// MARK: - Lifecycle

std::optional<AppError> RuntimeSupervisor::startLocked() {
    // A process that is still held counts as a successful start, so calling this twice launches
    // one host. Code that wants a fresh host has to clear process_ first, as terminated and
    // stopLocked do.
    if (process_)
        return std::nullopt;
    if (auto missing = layout_.check())
        return missing->toAppError();
    if (auto error = CLIPathLinks::makeFolder(profile_.hostDataURL))
        return error;
    const auto links =
        CLIPathLinks::prepare(settings_.cliPaths, profile_.storageURL + QStringLiteral("/cli-bin"));
    if (links.error)
        return links.error;

    // The checks above return before this point, so a start they refuse leaves the earlier state
    // as it was. From here on callbacks of an earlier host no longer match, and neither does a
    // restart that is still waiting for its delay.
    const quint64 generation = ++generation_;
    // What belonged to the previous host is emptied, since its ids mean nothing to the new one.
    // restartAttempts_ is left alone on purpose of the count: a host that keeps exiting before it
    // reports ready must run out of restarts.
    terminals_.clear();
    terminalOrder_.clear();
    terminalsOverflowLogged_ = false;
    lastCreatedTerminal_.reset();
    prompts_.clear();
    promptsOverflowLogged_ = false;
    pairingWebviews_.clear();
    // Fresh splitters keep anything left over from the previous host's output out of the new
    // host's first lines.
    outputLog_ = HostLogSplitter();
    errorLog_ = HostLogSplitter();

    auto link = HostLink::create(queue_);
    // Listening comes before the launch because the port and token are passed to the host in its
    // environment.
    if (auto error = link->listen())
        return error->toAppError();
    // The main thread may still be behind with what the host before sent.
    link->holdReading(holdingLink_);

    const auto weak = weak_from_this();
    // The callbacks stored in the link hold a weak pointer through hopper. A strong one would
    // close a ring from supervisor to link to callback and back, and none of them would be freed.
    link->setOnConnected([hop = hopper(generation)] {
        hop([](RuntimeSupervisor& self) { self.log(QStringLiteral("Host connected")); });
    });
    link->setOnNotification([hop = hopper(generation)](const QString& method, const QJsonObject& params) {
        hop([method, params](RuntimeSupervisor& self) { self.handleNotification(method, params); });
    });
    // Requests do not go through hopper, which drops stale work silently: the host waits for a
    // reply, so one that arrives for an ended generation is answered with an absent result.
    link->setOnRequest(
        [weak, queue = queue_, generation](const QString& method, const QJsonObject& params, Reply reply) {
            queue->async([weak, generation, method, params, reply] {
                auto self = weak.lock();
                if (self && self->generation_ == generation)
                    self->handleRequest(method, params, reply);
                else
                    reply(std::nullopt);
            });
        });

    // Decided once, so the working folder, the log folder, the served folder and the log line
    // agree for this start.
    const bool validWorkspace = settings_.hasValidWorkspace();
    RuntimeEnvironment::Inputs inputs;
    inputs.settings = settings_;
    inputs.localServer = localServer_;
    inputs.account = account_;
    inputs.appName = profile_.appName;
    inputs.runtimeBin = layout_.bin();
    inputs.extensionFolder = layout_.extensionFolder();
    inputs.dataFolder = profile_.hostDataURL;
    inputs.linksFolder = links.folder;
    inputs.port = link->port();
    inputs.token = link->token();
    inputs.appPid = ::getpid();
    inputs.appEnvironment = RuntimeEnvironment::processEnvironment();
    inputs.platformHome = RuntimeEnvironment::platformHome();
    inputs.platformUser = RuntimeEnvironment::platformUser();
    inputs.platformShell = RuntimeEnvironment::platformShell();
    inputs.platformTemp = RuntimeEnvironment::platformTemp();

    HostProcess::Spec spec;
    spec.executable = layout_.node();
    spec.arguments = QStringList{layout_.hostEntry()};
    // Without a project the host runs in its own data folder, which makeFolder has dealt with
    // above.
    spec.workingFolder = validWorkspace ? settings_.workspacePath : profile_.hostDataURL;
    spec.environment = RuntimeEnvironment::build(inputs);

    hostLog_.setFolder(profile_.hostDataURL, validWorkspace ? settings_.workspacePath : QString());
    AppError launchError;
    // Both callbacks only queue their work. The exit in particular must not be handled inside the
    // callback, since terminated destroys the process object that makes the call.
    auto process = HostProcess::launch(
        spec,
        [hop = hopper(generation)](HostProcess::Stream stream, const QByteArray& data) {
            hop([stream, data](RuntimeSupervisor& self) { self.consumeLog(data, stream); });
        },
        [weak, queue = queue_, generation](int status) {
            queue->async([weak, generation, status] {
                if (auto self = weak.lock())
                    self->terminated(status, generation);
            });
        },
        &launchError);
    // process_ and link_ have not been set yet, so after a failed launch the supervisor counts as
    // stopped and a later start can try again.
    if (!process) {
        link->close();
        return launchError;
    }
    process_ = std::move(process);
    link_ = std::move(link);
    // Remembered apart from settings_, because the checks on files to open or trash must follow
    // the folder of this host even after new settings have been applied. Empty means no project,
    // and those checks then refuse all paths.
    servedFolder_ = validWorkspace ? settings_.workspacePath : QString();
    log(QStringLiteral("Starting Tevra host for ") +
        (validWorkspace ? settings_.workspacePath : QStringLiteral("agent setup (no project folder yet)")));
    return std::nullopt;
}

void RuntimeSupervisor::terminated(int status, quint64 generation) {
    // stopLocked changes the generation before it ends the process, so a requested stop arrives
    // here with an old number and causes neither an error event nor a restart.
    if (generation_ != generation)
        return;
    // Has to be cleared before the restart, or startLocked would take the dead process for a
    // running one.
    process_.reset();
    if (link_) {
        link_->close();
        link_.reset();
    }
    answerHeldPrompts();
    // Requests the dead host had not answered end with an error each, so the application does not
    // wait for their timeouts.
    failWaitingRequests();
    // The exit ends this generation: nothing the dead host still had under way (a state
    // fetch for its readiness above all) may act or announce it any more.
    const quint64 next = ++generation_;
    log(QStringLiteral("Host exited with status ") + QString::number(status));
    // Allows three restarts in a row: the count is 0, 1 and 2 at the first three exits, and 3 at
    // the fourth, which is reported as final. A host that becomes ready sets the count back to 0.
    const bool restarting = restartAttempts_ <= 2;
    raise(QStringLiteral("runtime.error"),
          {{QStringLiteral("message"),
            restarting ? QStringLiteral("Tevra stopped unexpectedly; restarting.")
                       : QStringLiteral("Tevra stopped unexpectedly and was not restarted.")}});
    if (!restarting)
        return;
    const int attempt = ++restartAttempts_;
    // The restart goes ahead only if the generation is still the one set above; a stop or another
    // start during the delay changes it, and this task then does nothing.
    queue_->asyncAfter(restartDelay(attempt), [weak = weak_from_this(), next] {
        auto self = weak.lock();
        if (!self || self->generation_ != next)
            return;
        // No caller is waiting for this start, so its error is raised as an event. Such a failure
        // schedules no further attempt.
        if (auto error = self->startLocked())
            self->raise(QStringLiteral("runtime.error"), {{QStringLiteral("message"), error->description}});
    });
}

void RuntimeSupervisor::stopLocked() {
    // Comes first so that callbacks already queued for this host, its exit included, are stale by
    // the time they run.
    ++generation_;
    // The members are emptied at once and the locals own the host from here, so the supervisor
    // counts as stopped during the waits below.
    std::unique_ptr<HostProcess> process = std::move(process_);
    std::shared_ptr<HostLink> link = std::move(link_);
    answerHeldPrompts(); // while the link is still open, so the host hears the answers
    failWaitingRequests();
    terminals_.clear();
    terminalOrder_.clear();
    terminalsOverflowLogged_ = false;
    if (!process) {
        if (link)
            link->close();
        return;
    }

    // Waits here for the answer, reading it on this thread; whichever limit is shorter ends it.
    if (link)
        link->call(QStringLiteral("host/shutdown"), {},
                   std::min(stopWaits_.shutdownRequestTimeout, stopWaits_.shutdownWait));

    // Ending the host goes in steps: it has exitGrace to leave by itself after the shutdown
    // request, then terminateGrace after SIGTERM, then it is killed. Each wait ends as soon as the
    // exit is noticed, checked every 20 and 10 milliseconds.
    waitWhile([&] { return process->isRunning(); }, stopWaits_.exitGrace, std::chrono::milliseconds(20));
    if (process->isRunning()) {
        process->terminate();
        waitWhile([&] { return process->isRunning(); }, stopWaits_.terminateGrace,
                  std::chrono::milliseconds(10));
        if (process->isRunning())
            process->kill();
    }
    if (link)
        link->close();
    process.reset(); // reaps what was killed
}

// Stops and starts within one task, so settings applied since the last start take effect here. A
// failed start leaves the host stopped and is reported as an event.
void RuntimeSupervisor::restartLocked() {
    stopLocked();
    if (auto error = startLocked())
        raise(QStringLiteral("runtime.error"), {{QStringLiteral("message"), error->description}});
}

void RuntimeSupervisor::consumeLog(const QByteArray& data, HostProcess::Stream stream) {
    if (data.isEmpty())
        return;
    // The two streams arrive in pieces that can end in the middle of a line. A splitter for each
    // keeps half a line of one from being joined to text of the other.
    HostLogSplitter& splitter = stream == HostProcess::Stream::Output ? outputLog_ : errorLog_;
    for (const QString& line : splitter.feed(data))
        log(line);
}

// MARK: - Host requests and notifications

void RuntimeSupervisor::handleRequest(const QString& method, const QJsonObject& params, Reply reply) {
    // Fetching the key can wait on the keyring, so it is done on a pool thread and the queue stays
    // free. The reply is made from there too, even if the supervisor has gone meanwhile. The log
    // says whether there was a key and leaves its content out.
    if (method == QLatin1String("desktop/chatStoreKey")) {
        if (!admitWaiting(reply))
            return;
        QThreadPool::globalInstance()->start([weak = weak_from_this(), queue = queue_, storeKey = storeKey_,
                                              reply, waiting = handedOff_] {
            const std::optional<QJsonObject> answer = storeKey ? storeKey->linkAnswer() : std::nullopt;
            if (!weak.expired()) {
                const bool has = answer.has_value();
                queue->async([weak, has] {
                    if (auto self = weak.lock())
                        self->log(has ? QStringLiteral("Chat history key handed to the host")
                                      : QStringLiteral("The chat store key is not available (keyring): this "
                                                       "folder's chat history is kept in memory only"));
                });
            }
            reply(answer ? std::optional<QJsonValue>(*answer) : std::nullopt);
            // The counter is shared with the task, so the place can be given back after the
            // supervisor is destroyed. A path that skipped this would use up one of the waiting
            // places for good.
            waiting->fetch_sub(1);
        });
        return;
    }
    if (method == QLatin1String("window/showMessage") || method == QLatin1String("window/showInputBox") ||
        method == QLatin1String("window/showQuickPick")) {
        // The reply is kept with the prompt and made when the user answers or the host goes, so
        // this request has no result yet.
        holdPrompt(method, params, std::move(reply));
        return;
    }
    if (method == QLatin1String("env/openExternal")) {
        const std::optional<QString> url = loose::text(params, QStringLiteral("url"));
        const QUrl parsed(url.value_or(QString()), QUrl::StrictMode);
        // Text that is no URL, or one without a scheme such as "readme", gets a plain false; a
        // proper URL of a kind that is not allowed gets a failure with its reason below.
        if (!url || !parsed.isValid() || parsed.scheme().isEmpty()) {
            reply(QJsonValue(false));
            return;
        }
        if (auto refusal = refuseURL(*url)) {
            reply.fail(*refusal);
            return;
        }
        // Mail links go out as a clicked one in a chat does: without attachments or other headers.
        const QString target =
            MailtoLink::isMailto(parsed) ? MailtoLink::safe(parsed).toString(QUrl::FullyEncoded) : *url;
        onMain([target](DesktopServices& d) { return QJsonValue(d.openURL(target)); }, QJsonValue(false),
               reply);
        return;
    }
    if (method == QLatin1String("env/clipboardRead")) {
        onMain([](DesktopServices& d) { return QJsonValue(d.clipboardText()); }, QJsonValue(QString()),
               reply);
        return;
    }
    if (method == QLatin1String("env/clipboardWrite")) {
        const QString text = textParam(params, QStringLiteral("text"));
        onMain(
            [text](DesktopServices& d) {
                d.setClipboardText(text);
                return QJsonValue(QJsonValue::Null);
            },
            QJsonValue(QJsonValue::Null), reply);
        return;
    }
    if (method == QLatin1String("editor/open")) {
        const std::optional<QString> path = loose::text(params, QStringLiteral("path"));
        if (!path) {
            reply(QJsonValue(false));
            return;
        }
        if (auto refusal = refuseFileToOpen(*path)) {
            reply.fail(*refusal);
            return;
        }
        // The file that was checked is the one opened, not whatever a link points to later.
        onMain([p = QFileInfo(*path).canonicalFilePath()](
                   DesktopServices& d) { return QJsonValue(d.openFile(p)); },
               QJsonValue(false), reply);
        return;
    }
    if (method == QLatin1String("fs/trash")) {
        const std::optional<QString> path = loose::text(params, QStringLiteral("path"));
        if (!path) {
            reply(QJsonValue(false));
            return;
        }
        if (auto refusal = refuseTrash(*path)) {
            reply.fail(*refusal);
            return;
        }
        // Inside a served folder, by the folder's real path; the entry itself (a link too)
        // is what goes to the Trash.
        const QFileInfo info(*path);
        const QString target = QFileInfo(info.absolutePath()).canonicalFilePath() + u'/' + info.fileName();
        const auto desktop = desktopServices();
        // This one is carried out on the queue instead of through onMain. Without a desktop, Qt's
        // own move to the Trash does the work, so the request has an effect in both cases.
        reply(QJsonValue(desktop ? desktop->moveToTrash(target) : QFile::moveToTrash(target)));
        return;
    }
    if (method == QLatin1String("settings/open")) {
        raise(QStringLiteral("host.open_settings"));
        reply(QJsonValue(true));
        return;
    }
    if (method == QLatin1String("workspace/saveAll")) {
        reply(QJsonValue(true));
        return;
    }
    // A method not handled above gets an absent result instead of silence, so the host does not
    // wait for it.
    reply(std::nullopt);
}

// Runs desktop work on the main thread and replies from there with its result. The value in
// "without" is the answer when there is no application object or no desktop.
void RuntimeSupervisor::onMain(std::function<QJsonValue(DesktopServices&)> work, QJsonValue without,
                               Reply reply) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        reply(without);
        return;
    }
    // Asked after the application check, so a place is claimed only when a task that gives it back
    // will be posted. On refusal the reply has already been made.
    if (!admitWaiting(reply))
        return;
    // Without a desktop the pasteboard reads empty and nothing opens.
    QMetaObject::invokeMethod(
        app,
        [work = std::move(work), without = std::move(without), reply = std::move(reply),
         desktop = desktopServices(), waiting = handedOff_] {
            reply(desktop ? work(*desktop) : without);
            waiting->fetch_sub(1);
        },
        Qt::QueuedConnection);
}

// Claims one of the places for requests handed to another thread. On true the caller must see to
// it that the count goes down again after the reply; on false the request has been failed and must
// not be answered again.
bool RuntimeSupervisor::admitWaiting(const Reply& reply) {
    // fetch_add returns the count before this request, so with room for N the first N see 0 to N-1
    // and pass, and the next sees N and is taken back. Claiming before testing keeps both in one
    // atomic step while other threads release places.
    if (handedOff_->fetch_add(1) < kMaxWaitingRequests)
        return true;
    handedOff_->fetch_sub(1);
    reply.fail(QStringLiteral("Too many requests are waiting for the desktop; try again."));
    return false;
}

std::optional<QString> RuntimeSupervisor::refuseURL(const QString& url) {
    // Web pages and mail only: file:, smb:, custom schemes and the like can run or mount
    // things on this machine.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty())
        return std::nullopt;
    if (scheme == QLatin1String("mailto") && !parsed.path().isEmpty())
        return std::nullopt;
    return QStringLiteral("Only web and mail links can be opened.");
}

std::optional<QString> RuntimeSupervisor::refuseFileToOpen(const QString& path) const {
    // Opening runs whatever the desktop associates with a file: a program, a script or a
    // launcher would run, and a hidden file is rarely meant to be shown. Only files of the
    // project are opened, judged by where their links lead.
    const QFileInfo given(path);
    // Follows the links and comes back empty when nothing exists there, so a dangling link is
    // reported as a missing file.
    const QString real = given.canonicalFilePath();
    if (!QDir::isAbsolutePath(path) || real.isEmpty())
        return QStringLiteral("That file does not exist.");
    const QFileInfo target(real);
    if (!target.isFile())
        return QStringLiteral("Only files can be opened.");
    const QString root = servedFolder_.isEmpty() ? QString() : QFileInfo(servedFolder_).canonicalFilePath();
    // The slash makes the comparison end at a folder name: with the root "/work/app", the file
    // "/work/app2/a.txt" would match without it. A root that already ends in one, "/", is not
    // given a second.
    const QString rootWithSlash = root.endsWith(u'/') ? root : root + u'/';
    if (root.isEmpty() || !real.startsWith(rootWithSlash))
        return QStringLiteral("Only files inside the project folder can be opened.");
    // Only the parts below the project folder are looked at, so a project inside a hidden folder
    // still works, while ".git/config" in it is refused. The given name is tested as well, since a
    // hidden link can lead to a visible file.
    const QStringList inside = real.mid(rootWithSlash.size()).split(u'/');
    const bool hidden = std::any_of(inside.cbegin(), inside.cend(),
                                    [](const QString& part) { return part.startsWith(u'.'); });
    if (hidden || given.fileName().startsWith(u'.'))
        return QStringLiteral("Hidden files are not opened.");
    const auto execute =
        QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // The execute bits are those of the real file. Both names are checked because a link may be
    // called something quite different from the file it leads to.
    if ((target.permissions() & execute) || !AttachmentFiles::opensDirectly(real) ||
        !AttachmentFiles::opensDirectly(given.absoluteFilePath()))
        return QStringLiteral("Programs and scripts are not opened.");
    return std::nullopt;
}

// Returns the reason for a refusal, or nothing. With "/work/app" served, an entry directly in it
// passes because its parent equals the root, but "/work/app" itself does not: its parent "/work"
// lies outside.
std::optional<QString> RuntimeSupervisor::refuseTrash(const QString& path) const {
    const QString refusal = QStringLiteral("Only files inside the project folder can be moved to the Trash.");
    if (servedFolder_.isEmpty() || !QDir::isAbsolutePath(path))
        return refusal;
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A trailing slash leaves no name. "." and ".." are refused because the check below looks at
    // the parent alone: "/work/app/.." has the parent "/work/app", yet it names "/work".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return refusal;
    // Links and ".." in the folders above the entry are resolved; the entry itself is not.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString root = QFileInfo(servedFolder_).canonicalFilePath();
    if (parent.isEmpty() || root.isEmpty())
        return refusal;
    const QString rootWithSlash = root.endsWith(u'/') ? root : root + u'/';
    if (parent != root && !parent.startsWith(rootWithSlash))
        return refusal;
    return std::nullopt;
}

// Stores the reply under a new id and raises the question with that id. The entry stays until
// answerPrompt uses it or answerHeldPrompts dismisses it, so no time limit applies here.
void RuntimeSupervisor::holdPrompt(const QString& method, const QJsonObject& params, Reply reply) {
    if (prompts_.size() >= kMaxOpenPrompts) {
        // More questions than anyone answers at once: the rest are dismissed at once, as the
        // user would dismiss them, so the window stays usable and the host is not kept waiting.
        if (!std::exchange(promptsOverflowLogged_, true))
            log(QStringLiteral("The host asked more than %1 questions at once; the others were dismissed")
                    .arg(kMaxOpenPrompts));
        reply(std::nullopt);
        return;
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    prompts_.insert(id, std::move(reply));
    QJsonObject prompt = params;
    // Written after the host's parameters were copied, so a promptId or kind among them cannot
    // replace the one used for the lookup.
    prompt.insert(QStringLiteral("promptId"), id);
    if (method == QLatin1String("window/showMessage")) {
        prompt.insert(QStringLiteral("kind"), QStringLiteral("message"));
    } else if (method == QLatin1String("window/showInputBox")) {
        prompt.insert(QStringLiteral("kind"), QStringLiteral("input"));
    } else {
        prompt.insert(QStringLiteral("kind"), QStringLiteral("pick"));
        // A pick sends objects, of which the labels alone are passed on. An object without a label
        // gives empty text instead of being skipped, so the labels after it keep their positions.
        QJsonArray labels;
        for (const QJsonObject& item : loose::objects(params, QStringLiteral("items")))
            labels.append(textParam(item, QStringLiteral("label")));
        prompt.insert(QStringLiteral("items"), labels);
    }
    // Each answer is a button: thousands of them would hold the window up for as long as the
    // question is open. The first ones keep their places, so an answer means what it did.
    if (const QJsonArray items = prompt.value(QStringLiteral("items")).toArray();
        items.size() > kMaxChoices) {
        QJsonArray first;
        for (qsizetype i = 0; i < kMaxChoices; ++i)
            first.append(items.at(i));
        prompt.insert(QStringLiteral("items"), first);
        log(QStringLiteral("A question of the host offered %1 answers; the first %2 are shown")
                .arg(items.size())
                .arg(kMaxChoices));
    }
    raise(QStringLiteral("host.prompt"), prompt);
}

// Takes what the host reports without expecting an answer; a method that matches none of the
// branches is ignored. The id is read once for all of them and is absent when it is missing or not
// text.
void RuntimeSupervisor::handleNotification(const QString& method, const QJsonObject& params) {
    const auto id = loose::text(params, QStringLiteral("id"));
    if (method == QLatin1String("host/ready")) {
        // Being ready is what earns the host its three restarts back; merely launching does not.
        restartAttempts_ = 0;
        log(QStringLiteral("Tevra ") + textParam(params, QStringLiteral("version")) +
            QStringLiteral(" is running"));
        // The ready event waits for the host's state, so its listeners receive both together.
        refreshState(QStringLiteral("runtime.ready"));
    } else if (method == QLatin1String("host/activationFailed")) {
        raise(QStringLiteral("runtime.error"),
              {{QStringLiteral("message"),
                QStringLiteral("Tevra could not start: ") +
                    textParam(params, QStringLiteral("message"), QStringLiteral("unknown error"))}});
    } else if (method == QLatin1String("host/reload")) {
        log(QStringLiteral("The host asked for a restart"));
        // Queued instead of run here, so this handler finishes first. A second request queued
        // under the same generation is dropped once the restart has changed the number.
        hopper(generation_)([](RuntimeSupervisor& self) { self.restartLocked(); });
    } else if (method == QLatin1String("desktop/event")) {
        handleDesktopEvent(params);
    } else if (method == QLatin1String("terminal/create")) {
        if (!id)
            return;
        const bool known = terminals_.contains(*id);
        if (!known && terminals_.size() >= kMaxTerminals) {
            // Past any number a person works with: the list and its scroll-backs stay bounded.
            if (!std::exchange(terminalsOverflowLogged_, true))
                log(QStringLiteral("The host opened more than %1 terminals; the others are not shown")
                        .arg(kMaxTerminals));
            return;
        }
        // For a known id this replaces the record: the scroll-back starts empty again, while the
        // terminal keeps its place in the list.
        terminals_.insert(
            *id, HostTerminalRecord{textParam(params, QStringLiteral("name"), QStringLiteral("Terminal")),
                                    QString(), 0});
        // The same terminal announced again is listed once.
        if (!known)
            terminalOrder_.append(*id);
        // Serves as the fallback for terminal.create when the host's reply does not name the
        // terminal.
        lastCreatedTerminal_ = *id;
        if (link_)
            link_->notify(
                QStringLiteral("terminal/opened"),
                {{QStringLiteral("id"), *id}, {QStringLiteral("cols"), 120}, {QStringLiteral("rows"), 32}});
        raise(QStringLiteral("host.terminals"), {{QStringLiteral("sessions"), terminalList()}});
    } else if (method == QLatin1String("terminal/write")) {
        const auto data = loose::text(params, QStringLiteral("data"));
        // Output for a terminal that was turned away at the limit, or has been closed, ends here,
        // since it has no record.
        if (!id || !data || !terminals_.contains(*id))
            return;
        // The record may cut its scroll-back while appending; the event below carries the data
        // exactly as written, so a terminal on display misses nothing.
        terminals_[*id].append(*data);
        raise(QStringLiteral("host.terminal_raw_data"),
              {{QStringLiteral("sessionId"), *id}, {QStringLiteral("data"), *data}});
    } else if (method == QLatin1String("terminal/rename")) {
        if (!id || !terminals_.contains(*id))
            return;
        HostTerminalRecord& record = terminals_[*id];
        record.name = textParam(params, QStringLiteral("name"), record.name);
        raise(QStringLiteral("host.terminals"), {{QStringLiteral("sessions"), terminalList()}});
    } else if (method == QLatin1String("terminal/close")) {
        if (!id)
            return;
        terminals_.remove(*id);
        terminalOrder_.removeAll(*id);
        // A close can make room, so running into the limit again is logged anew.
        terminalsOverflowLogged_ = false;
        raise(QStringLiteral("host.terminal_closed"), {{QStringLiteral("sessionId"), *id}});
        raise(QStringLiteral("host.terminals"), {{QStringLiteral("sessions"), terminalList()}});
    } else if (method == QLatin1String("statusBar/update")) {
        const QJsonValue visible = params.value(QStringLiteral("visible"));
        if (visible.isBool() && visible.toBool())
            raise(QStringLiteral("host.status_text"),
                  {{QStringLiteral("text"), textParam(params, QStringLiteral("plainText"))},
                   {QStringLiteral("tooltip"), textParam(params, QStringLiteral("tooltip"))}});
    } else if (method == QLatin1String("statusBar/message")) {
        const QString text = textParam(params, QStringLiteral("text"));
        if (!text.isEmpty())
            log(text);
    } else if (method == QLatin1String("output/append")) {
        const auto text = loose::text(params, QStringLiteral("text"));
        if (!text)
            return;
        const QString channel = textParam(params, QStringLiteral("channel"), QStringLiteral("output"));
        // Each line gets the channel in front and empty ones are left out: "a\n\nb" on channel
        // "git" is logged as "[git] a" and "[git] b".
        for (const QString& piece : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            log(QLatin1Char('[') + channel + QStringLiteral("] ") + piece);
    } else if (method == QLatin1String("window/showMessage")) {
        // As a notification the message has no reply to hold, so it is raised without a prompt id,
        // unlike the request of the same name.
        raise(QStringLiteral("host.message"), params);
    } else if (method == QLatin1String("webview/create")) {
        if (textParam(params, QStringLiteral("viewType")) == QLatin1String("tevraRelayQR") && id) {
            // The id is remembered so that a later reveal of this webview shows the pairing again;
            // reveals of other webviews are ignored.
            pairingWebviews_.insert(*id);
            raise(QStringLiteral("host.show_pairing"));
        }
    } else if (method == QLatin1String("webview/reveal")) {
        if (id && pairingWebviews_.contains(*id))
            raise(QStringLiteral("host.show_pairing"));
    } else if (method == QLatin1String("webview/dispose")) {
        if (id)
            pairingWebviews_.remove(*id);
    } else if (method == QLatin1String("progress/start") || method == QLatin1String("progress/report")) {
        QStringList parts;
        if (auto title = loose::text(params, QStringLiteral("title")))
            parts.append(*title);
        if (auto message = loose::text(params, QStringLiteral("message")))
            parts.append(*message);
        // Title and message are joined with a dash when both are there, and either one stands
        // alone without it.
        const QString line = parts.join(QStringLiteral(" \u2014 "));
        if (!line.isEmpty())
            log(line);
    }
}

void RuntimeSupervisor::handleDesktopEvent(const QJsonObject& event) {
    using Action = DesktopEventRouter::Route::Action;
    const DesktopEventRouter::Route route = DesktopEventRouter::route(event);
    switch (route.action) {
    case Action::Drop:
        return;
    case Action::RefreshState:
        refreshState(QStringLiteral("host.state"));
        return;
    case Action::AgentsStatus:
        sendRequestLocked(QStringLiteral("agents.status"), {});
        return;
    case Action::RuntimeEvent:
        raise(route.eventName, event);
        return;
    case Action::PassThrough:
        // Needs route.desktop to be set for this action. The event bypasses raise, so handedOn is
        // called here to have it counted like the others.
        emitDesktopEvent(*route.desktop);
        handedOn();
        return;
    }
}

// MARK: - App requests

void RuntimeSupervisor::sendRequestLocked(const QString& method, const QJsonObject& params) {
    // Tests link and process once for the branches below, some of which use link_ directly.
    if (!link_ || !process_) {
        requestError(method, HostLinkError::notConnected().description());
        return;
    }
    const QString id = textParam(params, QStringLiteral("id"));
    // Covers the commands whose result goes out unchanged: without a handler of its own, finish
    // raises it as runtime.response.
    const auto single = [&](const char* commandId, const QJsonArray& args, double timeout = kRequestTimeout) {
        command(method, QString::fromLatin1(commandId), args, timeout, nullptr);
    };

    if (method == QLatin1String("health")) {
        hostCall(method, QStringLiteral("host/info"), {});
    } else if (method == QLatin1String("state")) {
        refreshState(QStringLiteral("host.state"));
    } else if (method == QLatin1String("agents.status")) {
        const QJsonValue fresh = params.value(QStringLiteral("fresh"));
        command(method, QStringLiteral("tevra.desktop.agents"), QJsonArray{fresh.isBool() && fresh.toBool()},
                kRequestTimeout, [weak = weak_from_this()](std::optional<QJsonValue> result) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    QJsonArray agents;
                    // Entries that are not objects are left out, and an absent result gives an
                    // empty list, so listeners get an array in any case where the command
                    // succeeded.
                    for (const QJsonObject& agent : loose::objects(orNull(result)))
                        agents.append(agent);
                    self->raise(QStringLiteral("agents.raw"), {{QStringLiteral("agents"), agents}});
                });
    } else if (method == QLatin1String("agents.install")) {
        single("tevra.desktop.installAgent", {id});
    } else if (method == QLatin1String("agents.login")) {
        single("tevra.desktop.loginAgent", {id});
    } else if (method == QLatin1String("agents.loginInput")) {
        single("tevra.desktop.loginInput", {id, textParam(params, QStringLiteral("text"))});
    } else if (method == QLatin1String("agents.cancelLogin")) {
        single("tevra.desktop.cancelLogin", {id});
    } else if (method == QLatin1String("agents.logout")) {
        single("tevra.desktop.signOutAgent", {id}, kLogoutTimeout);
    } else if (method == QLatin1String("pairing.regenerate")) {
        single("tevra.desktop.regeneratePairing", {});
    } else if (method == QLatin1String("devices.revoke")) {
        const QString deviceId = textParam(params, QStringLiteral("deviceId"));
        command(method, QStringLiteral("tevra.desktop.revokeDevice"), {deviceId}, kRequestTimeout,
                [weak = weak_from_this(), method, deviceId](std::optional<QJsonValue> result) {
                    if (auto self = weak.lock())
                        self->raise(QStringLiteral("runtime.response"),
                                    {{QStringLiteral("request"), method},
                                     {QStringLiteral("result"), orNull(result)},
                                     {QStringLiteral("deviceId"), deviceId}});
                });
    } else if (method == QLatin1String("devices.revokeAll")) {
        single("tevra.desktop.revokeAllDevices", {}, kRevokeAllTimeout);
    } else if (method == QLatin1String("terminal.create")) {
        command(method, QStringLiteral("tevra.desktop.createTerminal"), {}, kRequestTimeout,
                [weak = weak_from_this(), method](std::optional<QJsonValue> result) {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // The host's reply names the terminal it made; the latest "terminal/create"
                    // may be another one.
                    QString id;
                    // An object with an id and a plain text are both accepted as the reply. When
                    // neither gives an id, the terminal announced last is used, and the id is
                    // empty if there was none.
                    if (result && result->isObject())
                        id = textParam(result->toObject(), QStringLiteral("id"));
                    else if (result && result->isString())
                        id = result->toString();
                    if (id.isEmpty())
                        id = self->lastCreatedTerminal_.value_or(QString());
                    self->raise(QStringLiteral("runtime.response"),
                                {{QStringLiteral("request"), method},
                                 {QStringLiteral("result"), QJsonObject{{QStringLiteral("id"), id}}}});
                });
    } else if (method == QLatin1String("terminal.list")) {
        // Answered from the records kept here, without asking the host.
        raise(QStringLiteral("runtime.response"),
              {{QStringLiteral("request"), method},
               {QStringLiteral("result"), QJsonObject{{QStringLiteral("sessions"), terminalList()}}}});
    } else if (method == QLatin1String("terminal.present")) {
        const auto it = terminals_.constFind(id);
        if (it == terminals_.cend()) {
            requestError(method, QStringLiteral("That terminal is closed."));
            return;
        }
        // Replays the kept scroll-back, so a view opened late shows earlier output up to the limit
        // of the record.
        raise(QStringLiteral("host.terminal_present"), {{QStringLiteral("sessionId"), id},
                                                        {QStringLiteral("name"), it->name},
                                                        {QStringLiteral("cwd"), settings_.workspacePath},
                                                        {QStringLiteral("replay"), it->output}});
    } else if (method == QLatin1String("terminal.close")) {
        if (!terminals_.contains(id)) {
            requestError(method, QStringLiteral("That terminal is closed."));
            return;
        }
        // The host closes it (its "terminal/close" follows) or, while a program still runs in
        // it and "force" is not set, answers {"closed": false, "running": name}.
        const QJsonValue force = params.value(QStringLiteral("force"));
        command(method, QStringLiteral("tevra.desktop.closeTerminal"),
                QJsonArray{id, force.isBool() && force.toBool()}, kRequestTimeout,
                [weak = weak_from_this(), method, id](std::optional<QJsonValue> result) {
                    if (auto self = weak.lock())
                        self->raise(QStringLiteral("runtime.response"),
                                    {{QStringLiteral("request"), method},
                                     {QStringLiteral("result"), orNull(result)},
                                     {QStringLiteral("id"), id}});
                });
    } else if (method == QLatin1String("terminal.input")) {
        QString text;
        const auto data = loose::text(params, QStringLiteral("data"));
        if (data) {
            // The text stays empty unless the Base64 and the UTF-8 are both valid. "bHM=" has four
            // characters and gives "ls"; "bHM" has three and is refused.
            const auto decoded =
                QByteArray::fromBase64Encoding(data->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            // Strict Base64: ASCII only and padded to whole groups of four, as the phones send it.
            bool ascii = data->size() % 4 == 0;
            // Checked on the original text, because toLatin1 has already replaced characters it
            // cannot represent.
            for (QChar c : *data)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii && decoded) {
                QStringDecoder utf8(QStringDecoder::Utf8);
                const QString candidate = utf8.decode(*decoded);
                if (!utf8.hasError())
                    text = candidate;
            }
        }
        if (!terminals_.contains(id) || text.isEmpty()) {
            requestError(method, QStringLiteral("That terminal is closed."));
            return;
        }
        // Sent as a notification, so input that was accepted raises no response event; what the
        // terminal shows comes back through terminal/write.
        link_->notify(QStringLiteral("terminal/input"),
                      {{QStringLiteral("id"), id}, {QStringLiteral("data"), text}});
    } else {
        requestError(method, QStringLiteral("Unknown request ") + method);
    }
}

// Wraps a command id and its arguments in commands/execute, whereas hostCall sends a method of the
// host directly. Both go through sendTracked, so their failures are reported alike.
void RuntimeSupervisor::command(const QString& request, const QString& commandId, const QJsonArray& args,
                                double timeout, ResultHandler onResult) {
    if (!link_) {
        requestError(request, HostLinkError::notConnected().description());
        return;
    }
    sendTracked(request, QStringLiteral("commands/execute"),
                QJsonObject{{QStringLiteral("id"), commandId}, {QStringLiteral("args"), args}}, timeout,
                std::move(onResult));
}

void RuntimeSupervisor::hostCall(const QString& request, const QString& method, const QJsonObject& params) {
    if (!link_)
        return;
    sendTracked(request, method, params, kRequestTimeout, nullptr);
}

// Gives the request a ticket of its own, since the same request name may be under way more than
// once. The ticket is registered before sending, so an answer finds it however soon it comes.
void RuntimeSupervisor::sendTracked(const QString& request, const QString& method, const QJsonObject& params,
                                    double timeout, ResultHandler onResult) {
    const quint64 ticket = nextTicket_++;
    waitingRequests_.emplace(ticket, request);
    link_->request(method, params, timeout,
                   [hop = hopper(generation_), ticket, request, onResult](HostLink::Result result) {
                       // A stopped or replaced host's late answers raise nothing.
                       hop([ticket, request, onResult, result](RuntimeSupervisor& self) {
                           // Erasing doubles as the test: 0 means failWaitingRequests has already
                           // reported this request, and a second outcome must not follow.
                           if (self.waitingRequests_.erase(ticket) == 0)
                               return; // already ended when its host went
                           self.finish(request, result, onResult);
                       });
                   });
}

void RuntimeSupervisor::failWaitingRequests() {
    // The list is taken out before the errors are raised, so a late answer finds no ticket and a
    // request made from now on is not failed with the old ones.
    const auto waiting = std::exchange(waitingRequests_, {});
    for (const auto& [ticket, request] : waiting)
        requestError(request, HostLinkError::notConnected().description());
}

void RuntimeSupervisor::finish(const QString& request, const HostLink::Result& result,
                               const ResultHandler& onResult) {
    if (!result.ok()) {
        requestError(request, result.error->description());
        return;
    }
    // A handler replaces the standard response and has to raise its own event. Failures do not
    // reach it; they have been reported above.
    if (onResult) {
        onResult(result.value);
        return;
    }
    raise(QStringLiteral("runtime.response"),
          {{QStringLiteral("request"), request}, {QStringLiteral("result"), orNull(result.value)}});
}

void RuntimeSupervisor::refreshState(const QString& eventName) {
    if (!link_)
        return;
    link_->request(QStringLiteral("commands/execute"),
                   QJsonObject{{QStringLiteral("id"), QStringLiteral("tevra.desktop.state")},
                               {QStringLiteral("args"), QJsonArray()}},
                   kRequestTimeout, [hop = hopper(generation_), eventName](HostLink::Result result) {
                       hop([eventName, result](RuntimeSupervisor& self) {
                           if (result.ok() && result.value && result.value->isObject()) {
                               self.raise(eventName, result.value->toObject());
                               return;
                           }
                           // A host whose link has gone is not ready, whatever it said before.
                           const bool gone =
                               result.error && result.error->kind() == HostLinkError::Kind::NotConnected;
                           // A host that is ready but whose state could not be read is still
                           // announced, with no parameters, so the application does not wait for
                           // ever.
                           if (eventName == QLatin1String("runtime.ready") && !gone)
                               self.raise(eventName);
                       });
                   });
}

void RuntimeSupervisor::requestError(const QString& request, const QString& message) {
    raise(QStringLiteral("runtime.requestError"),
          {{QStringLiteral("request"), request}, {QStringLiteral("message"), message}});
}

QJsonArray RuntimeSupervisor::terminalList() const {
    QJsonArray sessions;
    // The order in which terminals were announced is kept apart from the records, which are looked
    // up by id.
    for (const QString& id : terminalOrder_) {
        const auto it = terminals_.constFind(id);
        if (it == terminals_.cend())
            continue;
        sessions.append(QJsonObject{{QStringLiteral("sessionId"), id},
                                    {QStringLiteral("name"), it->name},
                                    {QStringLiteral("cwd"), settings_.workspacePath}});
    }
    return sessions;
}

// MARK: - Helpers

std::shared_ptr<DesktopServices> RuntimeSupervisor::desktopServices() const {
    // Looked up when needed, so a desktop installed after construction is still found.
    return desktop_ ? desktop_ : DesktopServices::shared();
}

// Makes a function that may be called from any thread and moves work onto the queue. The work runs
// if the supervisor still exists and the generation has not changed when its turn comes; the test
// at that moment, not at the call, is what shuts out an earlier host.
RuntimeSupervisor::Hop RuntimeSupervisor::hopper(quint64 generation) {
    return
        [weak = weak_from_this(), queue = queue_, generation](std::function<void(RuntimeSupervisor&)> work) {
            queue->async([weak, generation, work = std::move(work)] {
                auto self = weak.lock();
                if (self && self->generation_ == generation)
                    work(*self);
            });
        };
}

// The way for named events to leave: the handler runs right here on the queue, and the event is
// then counted so that the main thread is not flooded.
void RuntimeSupervisor::raise(const QString& method, const QJsonObject& params) {
    emitEvent(RuntimeEvent{method, params});
    handedOn();
}

// Sends a marker through the main thread after every kEventsPerRun events and counts the markers
// not yet back. When kMaxRunsWaiting of them are out, the main thread is that far behind and
// reading from the host is held, which keeps what waits there bounded.
void RuntimeSupervisor::handedOn() {
    if (++eventsInRun_ < kEventsPerRun)
        return;
    eventsInRun_ = 0;
    // Without an application object no marker would come back, so it is not counted; otherwise the
    // link would be held with nothing to release it.
    if (!afterMain([](RuntimeSupervisor& self) { self.runDone(); }))
        return;
    ++runsWaiting_;
    if (!holdingLink_ && runsWaiting_ >= kMaxRunsWaiting) {
        holdingLink_ = true;
        if (link_)
            link_->holdReading(true);
    }
}

void RuntimeSupervisor::runDone() {
    --runsWaiting_;
    // Reading resumes at half the limit, not just below it, so the link is not switched on and off
    // with each marker. The markers ignore the generation: those sent under an earlier host still
    // have to be counted down.
    if (holdingLink_ && runsWaiting_ <= kMaxRunsWaiting / 2) {
        holdingLink_ = false;
        if (link_)
            link_->holdReading(false);
    }
}

void RuntimeSupervisor::log(const QString& line) {
    hostLog_.post(line);
    heldLogs_.push_back(line);
    // A QString holds two bytes for each code unit, so a line of 100 units counts as 200 here. The
    // same sum is taken off when a line is dropped, which keeps the total exact.
    heldLogBytes_ += line.size() * 2;
    // Drops the oldest lines until both limits hold, but keeps the newest one even if it is over
    // the byte limit by itself. The log file's writer has received each line before this.
    while (heldLogs_.size() > 1 &&
           (qsizetype(heldLogs_.size()) > kMaxHeldLogLines || heldLogBytes_ > kMaxHeldLogBytes)) {
        heldLogBytes_ -= heldLogs_.front().size() * 2;
        heldLogs_.pop_front();
        ++droppedLogs_;
    }
    // While a batch is still on its way through the main thread, new lines wait and go out
    // together once it is acknowledged.
    if (!awaitingLogAck_)
        flushLogs();
}

void RuntimeSupervisor::flushLogs() {
    // The dropped lines were the oldest of those held.
    if (droppedLogs_ > 0)
        emitLog(QStringLiteral("\u2026 %1 lines dropped").arg(std::exchange(droppedLogs_, 0)));
    const std::deque<QString> lines = std::exchange(heldLogs_, {});
    heldLogBytes_ = 0;
    for (const QString& line : lines)
        emitLog(line);
    // Without an application object this stays false and later lines go straight out. Otherwise
    // the acknowledgement sends whatever gathered meanwhile, so held lines do not depend on
    // another call to log.
    awaitingLogAck_ = afterMain([](RuntimeSupervisor& self) {
        self.awaitingLogAck_ = false;
        if (!self.heldLogs_.empty() || self.droppedLogs_ > 0)
            self.flushLogs();
    });
}

// Runs work on the queue after the main thread has taken what was posted to it before, going there
// and back. False means there is no application object and the work will not run, so callers must
// not wait for it.
bool RuntimeSupervisor::afterMain(std::function<void(RuntimeSupervisor&)> then) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // The main thread takes what was posted to it in order: when this runs there, so has
    // everything the handlers posted before.
    QMetaObject::invokeMethod(
        app,
        [weak = weak_from_this(), queue = queue_, then = std::move(then)]() mutable {
            queue->async([weak, then = std::move(then)] {
                if (auto self = weak.lock())
                    then(*self);
            });
        },
        Qt::QueuedConnection);
    return true;
}

// Dismisses the open questions with an absent answer. The map is emptied first, so an answer from
// the user that comes later finds nothing and no reply is used twice; with no prompts open this
// does nothing.
void RuntimeSupervisor::answerHeldPrompts() {
    const auto held = std::exchange(prompts_, {});
    promptsOverflowLogged_ = false;
    for (const Reply& reply : held)
        reply(std::nullopt);
}

double RuntimeSupervisor::restartDelay(int attempt) const {
    return restartDelay_ ? restartDelay_(attempt) : defaultRestartDelay(attempt);
}

// Doubles with each attempt up to a ceiling: attempts 1, 2 and 3 give 2, 4 and 8, and a fourth
// would give 8 again instead of 16.
double RuntimeSupervisor::defaultRestartDelay(int attempt) {
    return std::min(std::pow(2.0, attempt), 8.0);
}

} // namespace tevra
