#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tevra {

// Notices when the main thread stops answering and has the process sampled into a hang
// report ("hang-yyyy-MM-dd-HHmmss.txt") in `directory`. Works on its own serial queue.
class MainThreadWatchdog {
public:
    using Sampler = std::function<void(const QString& reportPath)>;
    using Log = std::function<void(const QString& text)>;

    static constexpr int kMaxReportsPerRun = 3;
    static constexpr int kReportsKept = 5;

    // The timer and clocks; tests scale them down.
    struct Tuning {
        double firstTick = 1.0;               // seconds from start() to the first tick
        double tickInterval = 1.0;            // seconds between ticks
        std::function<double()> now;          // monotonic seconds; default the steady clock
        std::function<QDateTime()> localTime; // names the reports; default the local time
    };

    // `sampler` empty means sampleThisProcess. `log` is called on the main thread.
    MainThreadWatchdog(QString directory, double stallSeconds, Sampler sampler, Log log);
    MainThreadWatchdog(QString directory, double stallSeconds, Sampler sampler, Log log, Tuning tuning);
    ~MainThreadWatchdog();

    MainThreadWatchdog(const MainThreadWatchdog&) = delete;
    MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

    // Starts the ticks; from any thread; later calls do nothing.
    void start();

    // The reports taken so far in this run.
    int reportsTaken() const;

    // The default sampler: a backtrace of this process, written in the background.
    static void sampleThisProcess(const QString& reportPath);
    // Deletes every report of `folder` after the `keep` newest.
    static void prune(const QString& folder, int keep);
    // The paths of the reports in `folder` ("hang-*.txt"), newest first.
    static QStringList reports(const QString& folder);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tevra
