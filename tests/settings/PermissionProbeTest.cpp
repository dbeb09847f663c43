// The fresh-process probe for real: the fixture executable answers through the same function
// the application entry calls, and misbehaves on request.
#include "DesktopAccess.h"
#include "Permissions.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <limits>

#include <csignal>
#include <optional>

#include <sys/types.h>

using namespace tevra;

namespace {

// The build passes the fixture's path in as a string literal macro. Probes start this executable
// unless a test names another one.
const QString kFixture = QStringLiteral(TEVRA_PROBE_FIXTURE);

// Runs the real probe against a child process. Files a test writes for itself go straight into
// m_temp, while the probe's own output file goes into the m_tmp folder below it, so leftovers()
// sees only what the probe failed to clean up.
class ProbeRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temp.isValid());
        // The probe's output file goes to the temporary folder: give each test its own.
        m_tmp = m_temp.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(m_tmp));
        // This changes the environment of the whole test process and is not undone afterwards, so
        // it has to happen before a test's first probe. The folder must already exist by then.
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
    }

    std::optional<PermissionProbe> probe(QStringList arguments, double timeout = Permissions::probeTimeout,
                                         const QString& executable = kFixture) {
        // The switch goes last so that it also works with env as the executable: in "env -u
        // DISPLAY fixture switch", env hands on what follows the program name, and the switch
        // reaches the fixture.
        arguments << Permissions::probeSwitch();
        // waitFor runs an event loop on this thread until the task ends, so timers of the test
        // still fire while the child is running.
        return QCoro::waitFor(Permissions::probeFreshProcess(executable, arguments, timeout));
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_temp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed when f goes out of scope here, so the bytes are on disk before the
        // caller starts a child that reads them.
        return path;
    }

    // Hidden is included so that a temporary file whose name starts with a dot is found too.
    QStringList leftovers() const {
        return QDir(m_tmp).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_temp;
    QString m_tmp;
};

TEST_F(ProbeRun, FreshProcessAnswersWhatThisProcessSees) {
    const std::optional<PermissionProbe> answer = probe({});
    ASSERT_TRUE(answer.has_value());
    // The child inherits this process's environment, so both look at the same desktop and must
    // agree, whatever the answer is.
    EXPECT_EQ(*answer, Permissions::currentValues());
    // Only in the prepared session is the outcome itself known. Elsewhere the test can check
    // agreement but not the values.
    if (qEnvironmentVariable("TEVRA_IN_SESSION") == QStringLiteral("1")) {
        // The headless session has an X server and the accessibility bus.
        EXPECT_TRUE(answer->accessibility);
        EXPECT_TRUE(answer->screenRecording);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ProbeRun, WithoutADisplayNothingIsGranted) {
    const QString env = QStringLiteral("/usr/bin/env");
    ASSERT_TRUE(QFile::exists(env));
    // env drops both display variables for the child alone; this process keeps its own, so later
    // tests are not affected.
    const std::optional<PermissionProbe> answer =
        probe({QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
               QStringLiteral("WAYLAND_DISPLAY"), kFixture},
              Permissions::probeTimeout, env);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, (PermissionProbe{false, false}));
}

TEST_F(ProbeRun, WithoutTheSessionBusThereIsNoAccessibility) {
    const QString env = QStringLiteral("/usr/bin/env");
    // The bus address names a socket path that does not exist in the test's folder, so the child
    // cannot connect. The display variables are left as they are.
    const std::optional<PermissionProbe> answer = probe(
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + m_temp.filePath(QStringLiteral("no-bus")),
         kFixture},
        Permissions::probeTimeout, env);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->accessibility);
    // The display alone decides screen recording.
    EXPECT_EQ(answer->screenRecording, DesktopAccess::checkDisplay().readable);
}

TEST_F(ProbeRun, SwitchAnywhereAndTwiceIsTheSame) {
    const std::optional<PermissionProbe> once = probe({QStringLiteral("--other")});
    const std::optional<PermissionProbe> twice = probe({Permissions::probeSwitch(), QStringLiteral("x")});
    // Two empty optionals would compare equal, so there must be an answer before the comparison
    // below means anything.
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(once, twice);
}

TEST_F(ProbeRun, ChildStartsWithOnlyTheNullDeviceAndTheOutputFile) {
    const QString fds = m_temp.filePath(QStringLiteral("fds.txt"));
    ASSERT_TRUE(probe({QStringLiteral("--fds-to=") + fds}).has_value());
    QFile f(fds);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text is compared whole: the two lines are descriptors 0 and 2, and an inherited
    // descriptor above 2 would add a line starting with "extra". Descriptor 1 is not listed by the
    // fixture, as it leads to the output file.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("/dev/null\n/dev/null\n"));
}

TEST_F(ProbeRun, HangingChildIsKilledAndLeavesNoFile) {
    const QString pidFile = m_temp.filePath(QStringLiteral("pid"));
    QElapsedTimer timer;
    timer.start();
    // The fixture handles its options in order, so --pid-to must come before --sleep. Swapped, the
    // child would be killed after 0.5 s without having written its process id.
    const std::optional<PermissionProbe> answer =
        probe({QStringLiteral("--pid-to=") + pidFile, QStringLiteral("--sleep=30")}, 0.5);
    EXPECT_FALSE(answer.has_value());
    // The bound is loose for slow machines but well below the child's 30 s sleep, so passing it
    // means the child was not waited out.
    EXPECT_LT(timer.elapsed(), 10000);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(f.readAll().toLongLong());
    // An empty or unreadable number becomes 0, and kill with 0 addresses our own process group and
    // would succeed, which would make the check below fail for the wrong reason.
    ASSERT_GT(pid, 0);
    // Killed and reaped: the process id names no process of ours any more.
    EXPECT_NE(::kill(pid, 0), 0);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ProbeRun, ZeroTimeoutStillWaitsAMoment) {
    // The child would answer after 2 s; a wait of 0 is 0.05 s, then the child is killed.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(probe({QStringLiteral("--sleep=2")}, 0).has_value());
    EXPECT_GE(timer.elapsed(), 50);
    // Staying below the child's 2 s shows that the wait ended by the timeout and not by the
    // child's answer.
    EXPECT_LT(timer.elapsed(), 1500);
    // Not-a-number and negative timeouts must also end before 0.3 s. If either were taken as a
    // long wait, the child would wake up and answer.
    EXPECT_FALSE(
        probe({QStringLiteral("--sleep=0.3")}, std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(probe({QStringLiteral("--sleep=0.3")}, -5).has_value());
}

TEST_F(ProbeRun, FailedChildrenGiveNoAnswer) {
    // Both children answer first and fail afterwards, so it is the way they end that costs them
    // the answer.
    EXPECT_FALSE(probe({QStringLiteral("--exit=1")}).has_value());
    EXPECT_FALSE(probe({QStringLiteral("--crash")}).has_value());
    EXPECT_FALSE(
        probe({}, Permissions::probeTimeout, m_temp.filePath(QStringLiteral("no-such-program"))).has_value());
    // A program that is not the probe: it answers nothing.
    EXPECT_FALSE(probe({}, Permissions::probeTimeout, QStringLiteral("/bin/true")).has_value());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Sends exact bytes through the probe and checks which are accepted. The size limit is tested on
// both sides: the line is 46 bytes, 47 with its line end, so 4049 spaces bring it to 4096 and one
// more to 4097. Both are the same JSON object followed by white space, so only the length
// separates them.
TEST_F(ProbeRun, OutputIsReadOnlyWhenItIsOneSmallProbeObject) {
    const QByteArray line = R"({"accessibility":true,"screenRecording":false})";
    struct Output {
        const char* name;
        QByteArray bytes;
        // Empty means the output must be refused as a whole; a half-readable object gives no
        // partial answer.
        std::optional<PermissionProbe> expected;
    };
    const std::optional<PermissionProbe> yesNo = PermissionProbe{true, false};
    const Output outputs[] = {
        {"line", line + '\n', yesNo},
        {"no line end", line, yesNo},
        {"padded to 4096", (line + '\n').leftJustified(4096, ' '), yesNo},
        {"4097 bytes", (line + '\n').leftJustified(4097, ' '), std::nullopt},
        {"extra keys", R"({"screenRecording":true,"x":[1],"accessibility":false})",
         PermissionProbe{false, true}},
        {"missing key", R"({"accessibility":true})", std::nullopt},
        {"number for a boolean", R"({"accessibility":1,"screenRecording":false})", std::nullopt},
        {"string for a boolean", R"({"accessibility":"true","screenRecording":false})", std::nullopt},
        {"null", R"({"accessibility":null,"screenRecording":false})", std::nullopt},
        {"array", R"([true,false])", std::nullopt},
        {"two objects", line + '\n' + line + '\n', std::nullopt},
        {"trailing garbage", line + "x", std::nullopt},
        {"empty", "", std::nullopt},
        {"binary", QByteArray("\x00\xff\xfe{", 4), std::nullopt},
        {"invalid utf-8 inside",
         R"({"accessibility":true,"screenRecording":false,"x":")" + QByteArray("\xff\xfe") + "\"}",
         std::nullopt},
    };
    for (const Output& o : outputs) {
        // The loop variable is a reference into the array, so the pointer difference is the row's
        // index and each row gets its own file.
        const QString file = writeFile(QStringLiteral("out-%1").arg(&o - outputs), o.bytes);
        // With --print-file the fixture writes the row's bytes instead of its own answer and exits
        // with 0, so the result depends on the bytes alone.
        EXPECT_EQ(probe({QStringLiteral("--print-file=") + file}), o.expected) << o.name;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(ProbeRun, ValidAnswerWithAFailingStatusIsNoAnswer) {
    const QString file = writeFile(QStringLiteral("ok"), R"({"accessibility":true,"screenRecording":true})"
                                                         "\n");
    EXPECT_FALSE(probe({QStringLiteral("--print-file=") + file, QStringLiteral("--exit=1")}).has_value());
    // The same file is accepted once the status is 0, which shows that the refusal above came from
    // the status.
    EXPECT_TRUE(probe({QStringLiteral("--print-file=") + file}).has_value());
}

TEST_F(ProbeRun, CheckResolvesTheFreshAnswer) {
    const PermissionSnapshot snapshot = QCoro::waitFor(Permissions::checkSnapshot(kFixture));
    const PermissionProbe seen = Permissions::currentValues();
    // A child started now sees what this process sees, so the same values stand for both the
    // current and the fresh side, and no restart can be needed.
    EXPECT_EQ(snapshot, Permissions::resolveSnapshot(seen, seen));
    EXPECT_FALSE(snapshot.errorMessage.has_value());
    EXPECT_NE(snapshot.accessibility, PermissionGrantState::unknown);
    EXPECT_FALSE(snapshot.needsRestart);

    const PermissionSnapshot failed =
        QCoro::waitFor(Permissions::checkSnapshot(m_temp.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(failed.accessibility, PermissionGrantState::unknown);
    EXPECT_EQ(failed.screenRecording, PermissionGrantState::unknown);
    EXPECT_EQ(failed.errorMessage, QStringLiteral("Could not check this desktop's access. Try again."));
}

TEST_F(ProbeRun, ProbeNeverHoldsUpTheMainThread) {
    // While a slow child runs, the event loop keeps turning.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    EXPECT_FALSE(probe({QStringLiteral("--sleep=5")}, 0.4).has_value());
    // A 10 ms timer could fire about 40 times in the 0.4 s wait. Asking for 10 leaves room for a
    // loaded machine, while a blocked thread would fall far short.
    EXPECT_GE(ticks, 10);
}

// A near miss of the switch must not count, and an empty list, without even a program name, must
// be handled too. No child is needed, so this test does without the fixture class.
TEST(ProbeSwitch, WithoutTheSwitchNothingHappens) {
    EXPECT_FALSE(
        Permissions::runStatusProbeIfRequested(QStringList{"tevra", "--tevra-permission-statu", "x"}));
    EXPECT_FALSE(Permissions::runStatusProbeIfRequested(QStringList{}));
}

} // namespace
