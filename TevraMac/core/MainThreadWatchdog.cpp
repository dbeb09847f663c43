/*
 * Detects a stalled main thread by sending it a ping and timing the answer. Ticks on a serial
 * queue either send a ping or check the age of the one outstanding; the answer hops from the main
 * thread back to the queue, where the ping is cleared. A ping older than the stall limit has the
 * process sampled into a report once, and the user is told when the main thread answers again. The
 * changing state belongs to the queue and needs no lock, and queued work holds it weakly, so it
 * may outlive the watchdog.
 */
#include "MainThreadWatchdog.h"

#include "AppProfile.h"
#include "ProcessSampler.h"
#include "SerialQueue.h"
#include "StoreFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace tevra {

namespace {

// Runs `fn` on the main thread, after whatever it is doing now.
void onMainThread(std::function<void()> fn) {
    // Without an application object there is no main loop to queue to, and the call is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

struct MainThreadWatchdog::State : std::enable_shared_from_this<State> {
    QString directory;
    double stallSeconds = 4.0;
    Sampler sampler;
    Log log;
    Tuning tuning;
    SerialQueue queue{std::string(AppProfile::kIdentifier) + ".main-thread-watchdog"};

    // Used on `queue` only.
    bool running = false;
    std::chrono::steady_clock::time_point nextTick;
    // Set while a ping is unanswered, so at most one is outstanding.
    std::optional<double> pingSentAt;
    bool reportedThisStall = false;
    // Not reset when a stall ends: kMaxReportsPerRun limits the whole run.
    int reports = 0;

    void scheduleTick() {
        const auto now = std::chrono::steady_clock::now();
        const double delay = std::chrono::duration<double>(nextTick - now).count();
        queue.asyncAfter(delay, [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->tick();
        });
    }

    void tick() {
        // Ticks follow a fixed schedule rather than "now plus interval", so small delays do not
        // add up. With a 1 s interval, a tick due at 10.0 that runs at 10.2 sets the next for
        // 11.0; one that runs at 13.5 sets it for 13.5.
        nextTick += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(tuning.tickInterval));
        // A tick that came late does not pile up catch-up ticks.
        nextTick = std::max(nextTick, std::chrono::steady_clock::now());
        // Scheduled before the work, so that the early return below does not end the chain.
        scheduleTick();

        const double now = tuning.now();
        if (!pingSentAt) {
            pingSentAt = now;
            onMainThread([weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->queue.async([weak] {
                        if (auto s = weak.lock())
                            s->answered();
                    });
                }
            });
            return;
        }
        const double age = now - *pingSentAt;
        // With 1 s ticks and a 4 s limit, a ping sent at 1 is found 4 s old at 5 and reported
        // then. The flag keeps later ticks of the same stall from reporting again. Past the run's
        // limit the flag stays false, so answered() logs nothing either.
        if (age >= stallSeconds && !reportedThisStall && reports < kMaxReportsPerRun) {
            reportedThisStall = true;
            ++reports;
            capture();
        }
    }

    void answered() {
        if (!pingSentAt)
            return;
        const double elapsed = tuning.now() - *pingSentAt;
        // Clearing the ping lets the next tick send a new one.
        pingSentAt.reset();
        if (!reportedThisStall)
            return;
        reportedThisStall = false;
        // Rounded to the nearest second: 6.4 is shown as 6. The time covers the whole stall, not
        // just the part up to the report.
        const long seconds = std::lround(elapsed);
        const QString text = QStringLiteral("The window did not respond for ") + QString::number(seconds) +
                             QStringLiteral(" s; what it was doing is saved in Tevra's hangs folder (Export "
                                            "Diagnostics includes it).");
        // The log function is copied, so the message can be delivered after the state is gone.
        onMainThread([log = log, text] {
            if (log)
                log(text);
        });
    }

    void capture() {
        // Reports hold stacks (arguments, paths): the folder is private like the others.
        StoreFile::makeFolders(directory);
        // The C locale keeps plain digits, and the fixed-width stamp makes the order of names the
        // order of time, which reports() relies on.
        const QString stamp = QLocale::c().toString(tuning.localTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
        const QString path =
            QDir(directory).filePath(QStringLiteral("hang-") + stamp + QStringLiteral(".txt"));
        sampler(path);
        // The sampler has only started: its new report is not counted here.
        MainThreadWatchdog::prune(directory, kReportsKept);
    }
};

MainThreadWatchdog::MainThreadWatchdog(QString directory, double stallSeconds, Sampler sampler, Log log)
    : MainThreadWatchdog(std::move(directory), stallSeconds, std::move(sampler), std::move(log), Tuning{}) {}

MainThreadWatchdog::MainThreadWatchdog(QString directory, double stallSeconds, Sampler sampler, Log log,
                                       Tuning tuning)
    : state_(std::make_shared<State>()) {
    state_->directory = std::move(directory);
    state_->stallSeconds = stallSeconds;
    state_->sampler = sampler ? std::move(sampler) : Sampler(sampleThisProcess);
    state_->log = std::move(log);
    // The steady clock keeps a change of the system time from looking like a stall. This clock
    // only measures pings; the tick schedule reads the steady clock directly.
    if (!tuning.now) {
        tuning.now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    if (!tuning.localTime)
        tuning.localTime = [] { return QDateTime::currentDateTime(); };
    state_->tuning = std::move(tuning);
}

MainThreadWatchdog::~MainThreadWatchdog() {
    // Waits for a running tick; the pending ones are dropped.
    state_->queue.shutdown();
}

void MainThreadWatchdog::start() {
    state_->queue.async([weak = std::weak_ptr<State>(state_)] {
        auto self = weak.lock();
        // Checked on the queue, so simultaneous calls from several threads still start one chain
        // of ticks.
        if (!self || self->running)
            return;
        self->running = true;
        self->nextTick = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(self->tuning.firstTick));
        self->scheduleTick();
    });
}

int MainThreadWatchdog::reportsTaken() const {
    // The count belongs to the queue, so it is read there, after the work already waiting.
    return state_->queue.syncResult([this] { return state_->reports; });
}

void MainThreadWatchdog::sampleThisProcess(const QString& reportPath) {
    ProcessSampler::sampleInto(QCoreApplication::applicationPid(), reportPath);
}

QStringList MainThreadWatchdog::reports(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort)) {
        if (name.startsWith(QStringLiteral("hang-")) && QFileInfo(name).suffix() == QStringLiteral("txt"))
            names.append(name);
    }
    // Sorted by name, not by file time: of two reports from one day, "-101500" comes before
    // "-095959".
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a > b; });
    QStringList paths;
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

// With seven reports and `keep` 5, the two at indexes 5 and 6 are deleted, the oldest. A negative
// `keep` counts as 0 and deletes them all.
void MainThreadWatchdog::prune(const QString& folder, int keep) {
    const QStringList all = reports(folder);
    for (qsizetype i = std::max(keep, 0); i < all.size(); ++i)
        QFile::remove(all[i]); // a failure is ignored; the next one is tried
}

} // namespace tevra
