#include "MainThreadWatchdog.h"
#include "FileTestSupport.h"
#include "ProcessSampler.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tevra;

namespace {

constexpr double kStall = 0.3;

void touch(const QString& path, const QByteArray& text = "old report") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Keeps the main thread busy without running its event loop.
void blockMainThread(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

// Keeps the main thread away from its event loop until `done` holds: the checks run inside
// this frame too, so a stack taken at any moment shows the main thread in here.
[[gnu::noinline]] bool blockMainThreadUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Lets the watchdog's pings be answered for a while.
void idle(int ms) {
    test::waitUntil([] { return false; }, ms);
}

class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    MainThreadWatchdog::Tuning tuning() {
        MainThreadWatchdog::Tuning t;
        t.firstTick = 0.02;
        t.tickInterval = 0.02;
        // Each report gets its own second, so quick captures never share a name.
        t.localTime = [this] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).addSecs(stamps++); };
        return t;
    }

    std::unique_ptr<MainThreadWatchdog> make(MainThreadWatchdog::Sampler sampler = {}) {
        if (!sampler) {
            sampler = [this](const QString& path) {
                std::lock_guard lock(mutex);
                sampled.append(path);
                touch(path, "stack");
            };
        }
        return std::make_unique<MainThreadWatchdog>(
            hangs(), kStall, sampler,
            [this](const QString& text) {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                logs.append(text);
            },
            tuning());
    }

    QString hangs() const { return dir.filePath("hangs"); }
    QStringList sampledPaths() {
        std::lock_guard lock(mutex);
        return sampled;
    }

    QTemporaryDir dir;
    std::atomic<int> stamps{0};
    std::mutex mutex;
    QStringList sampled;
    QStringList logs;
};

} // namespace

TEST_F(WatchdogTest, LongBlockGivesOneReportAndOneLogLine) {
    auto watchdog = make();
    watchdog->start();
    idle(150);
    blockMainThread(900);
    ASSERT_TRUE(test::waitUntil([&] { return !logs.isEmpty(); }, 3000));
    idle(150);

    const QStringList paths = sampledPaths();
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(QFileInfo(paths[0]).fileName(), "hang-2026-01-02-030405.txt");
    EXPECT_EQ(QFileInfo(paths[0]).absolutePath(), QFileInfo(hangs()).absoluteFilePath());
    EXPECT_EQ(test::modeOf(hangs()), 0700);
    ASSERT_EQ(logs.size(), 1);
    const QRegularExpression text(R"(^The window did not respond for (\d+) s; what it was doing is saved in )"
                                  R"(Tevra's hangs folder \(Export Diagnostics includes it\)\.$)");
    const auto match = text.match(logs[0]);
    ASSERT_TRUE(match.hasMatch()) << logs[0].toStdString();
    // The whole time from the ping to the answer, not the time until the report.
    EXPECT_GE(match.captured(1).toInt(), 1);
    EXPECT_EQ(watchdog->reportsTaken(), 1);
}

TEST_F(WatchdogTest, ShortBlockGivesNothing) {
    auto watchdog = make();
    watchdog->start();
    idle(100);
    blockMainThread(100);
    idle(400);
    EXPECT_TRUE(sampledPaths().isEmpty());
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_FALSE(QDir(hangs()).exists());
}

TEST_F(WatchdogTest, AtMostThreeReportsARun) {
    auto watchdog = make();
    watchdog->start();
    for (int i = 0; i < 4; ++i) {
        idle(150);
        blockMainThread(500);
    }
    idle(300);
    EXPECT_EQ(sampledPaths().size(), 3);
    EXPECT_EQ(logs.size(), 3);
    EXPECT_EQ(watchdog->reportsTaken(), 3);
}

TEST_F(WatchdogTest, CaptureKeepsTheFiveNewestReports) {
    QDir().mkpath(hangs());
    const QStringList old{"hang-2025-01-01-000001.txt", "hang-2025-01-01-000002.txt",
                          "hang-2025-01-01-000003.txt", "hang-2025-01-01-000004.txt",
                          "hang-2025-01-01-000005.txt", "hang-2025-01-01-000006.txt",
                          "hang-2025-01-01-000007.txt"};
    for (const QString& name : old)
        touch(QDir(hangs()).filePath(name));
    const QStringList others{"hang-2020-01-01-000000.log", "other.txt", "notes"};
    for (const QString& name : others)
        touch(QDir(hangs()).filePath(name));

    // Like the real sampler, this one has not written its report when the prune runs.
    auto watchdog = make([this](const QString& path) {
        std::lock_guard lock(mutex);
        sampled.append(path);
    });
    watchdog->start();
    idle(100);
    blockMainThread(600);
    ASSERT_TRUE(test::waitUntil([&] { return !logs.isEmpty(); }, 3000));

    QStringList names = QDir(hangs()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"hang-2020-01-01-000000.log", "hang-2025-01-01-000003.txt",
                                  "hang-2025-01-01-000004.txt", "hang-2025-01-01-000005.txt",
                                  "hang-2025-01-01-000006.txt", "hang-2025-01-01-000007.txt", "notes",
                                  "other.txt"}));
    ASSERT_EQ(sampledPaths().size(), 1);
    touch(sampledPaths()[0], "stack");
    const QStringList reports = MainThreadWatchdog::reports(hangs());
    ASSERT_EQ(reports.size(), 6);
    EXPECT_EQ(reports.front(), sampledPaths()[0]);
    EXPECT_TRUE(reports.back().endsWith("hang-2025-01-01-000003.txt"));
}

TEST_F(WatchdogTest, ReportsListAndPrune) {
    EXPECT_TRUE(MainThreadWatchdog::reports(dir.filePath("missing")).isEmpty());
    QDir().mkpath(hangs());
    for (const char* name : {"hang-b.txt", "hang-a.txt", "hang-c.txt", "hang-c.txt.gz", "xhang-d.txt"})
        touch(QDir(hangs()).filePath(name));
    QStringList names;
    for (const QString& p : MainThreadWatchdog::reports(hangs()))
        names.append(QFileInfo(p).fileName());
    EXPECT_EQ(names, (QStringList{"hang-c.txt", "hang-b.txt", "hang-a.txt"}));
    MainThreadWatchdog::prune(hangs(), 1);
    EXPECT_EQ(QDir(hangs()).entryList(QDir::Files, QDir::Name),
              (QStringList{"hang-c.txt", "hang-c.txt.gz", "xhang-d.txt"}));
}

TEST_F(WatchdogTest, SecondStartMakesNoSecondTimer) {
    std::atomic<int> clockReads{0};
    MainThreadWatchdog::Tuning t = tuning();
    t.tickInterval = 0.05;
    t.firstTick = 0.05;
    t.now = [&] {
        ++clockReads;
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    MainThreadWatchdog watchdog(
        hangs(), kStall, [](const QString&) {}, [](const QString&) {}, t);
    watchdog.start();
    watchdog.start();
    idle(600);
    // One timer: about 12 ticks, each read once and answered once.
    EXPECT_GE(clockReads.load(), 6);
    EXPECT_LE(clockReads.load(), 30);
}

TEST_F(WatchdogTest, DefaultSamplerWritesAStackOrSaysWhyNot) {
    auto watchdog = std::make_unique<MainThreadWatchdog>(
        hangs(), kStall, MainThreadWatchdog::Sampler{}, [this](const QString& text) { logs.append(text); },
        tuning());
    watchdog->start();
    idle(100);
    // Stay blocked until the sampler has finished, so the stack it takes, however slowly
    // gdb starts on a loaded machine, still shows the main thread inside the block. A
    // report that exists while no sampler runs is final.
    blockMainThreadUntil(
        [&] { return !MainThreadWatchdog::reports(hangs()).isEmpty() && ProcessSampler::waitForIdle(0); },
        150000);
    ASSERT_TRUE(ProcessSampler::waitForIdle(60000)) << "the sampler did not finish";
    ASSERT_TRUE(test::waitUntil([&] { return !logs.isEmpty(); }, 10000));
    const QStringList reports = MainThreadWatchdog::reports(hangs());
    ASSERT_EQ(reports.size(), 1);
    QFile f(reports[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("Process " + QString::number(QCoreApplication::applicationPid())));
    if (ProcessSampler::gdbPath().isEmpty()) {
        EXPECT_TRUE(text.contains(ProcessSampler::unavailableText()));
    } else {
        // Every thread's stack, this test's own frames among them.
        EXPECT_TRUE(text.contains(QRegularExpression(R"(Thread \d+ )"))) << text.left(2000).toStdString();
        EXPECT_TRUE(text.contains("#0 ")) << text.left(2000).toStdString();
        EXPECT_TRUE(text.contains("blockMainThread")) << text.left(4000).toStdString();
    }
}

TEST(ProcessSamplerTest, SaysSoWhenGdbIsMissing) {
    QTemporaryDir dir;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.filePath("no-tools-here").toUtf8());
    const QString report = dir.filePath("hang-x.txt");
    ProcessSampler::sampleInto(QCoreApplication::applicationPid(), report);
    qputenv("PATH", path);
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).endsWith(ProcessSampler::unavailableText()));
    EXPECT_TRUE(ProcessSampler::waitForIdle(0));
}

namespace {

QString readReport(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A pid that names no process: a child that has been waited for.
qint64 pidOfNoProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// The watchdog test reads a report once no sampler runs; under load, the report used to
// exist before its sampler was counted, and was read with nothing but its header.
TEST(ProcessSamplerTest, AReportSeenWhileNoSamplerRunsIsFinal) {
    if (ProcessSampler::gdbPath().isEmpty())
        GTEST_SKIP() << "gdb is not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("hang-x.txt");
    const qint64 pid = pidOfNoProcess();
    std::thread sampler([&] { ProcessSampler::sampleInto(pid, report, 30); });
    QString seen;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Existence first: a sampler counted before its report keeps "idle" false until done.
        if (QFileInfo::exists(report) && ProcessSampler::waitForIdle(0)) {
            seen = readReport(report);
            break;
        }
    }
    sampler.join();
    ASSERT_TRUE(ProcessSampler::waitForIdle(60000));
    // gdb could not attach: the report says so, with gdb's own words.
    EXPECT_TRUE(seen.contains("No stack was recorded: gdb exited with status")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("gdb said:\n")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("No such process")) << seen.toStdString();
}

TEST(ProcessSamplerTest, ASamplerStoppedAtItsTimeOutSaysSo) {
    if (ProcessSampler::gdbPath().isEmpty())
        GTEST_SKIP() << "gdb is not installed";
    QTemporaryDir dir;
    const QString report = dir.filePath("hang-x.txt");
    ProcessSampler::sampleInto(QCoreApplication::applicationPid(), report, 0);
    ASSERT_TRUE(ProcessSampler::waitForIdle(60000));
    const QString text = readReport(report);
    EXPECT_TRUE(text.startsWith("Process " + QString::number(QCoreApplication::applicationPid())));
    EXPECT_TRUE(
        text.contains(QRegularExpression(R"(No stack was recorded: gdb was stopped after [0-9.e-]+ s\.)")))
        << text.toStdString();
}
