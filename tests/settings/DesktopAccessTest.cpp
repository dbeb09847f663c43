// What this desktop offers: the X display, the accessibility bus and the settings program.
#include "DesktopAccess.h"
#include "Permissions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>

using namespace tevra;

namespace {

// Asks DesktopAccess and Permissions what they find while the tests change the process environment
// underneath them. Tests that need a working display or accessibility bus call inSession() first
// and skip without one. The others name displays that cannot open, or use a fixture whose fake
// settings scripts are the only programs on PATH. Nothing here restores a changed variable, so a
// test must set each one it depends on.
bool inSession() {
    return qEnvironmentVariable("TEVRA_IN_SESSION") == QStringLiteral("1") &&
           !qEnvironmentVariableIsEmpty("DISPLAY");
}

TEST(DesktopAccess, TheSessionDisplayOpensAndCanBeRead) {
    if (!inSession())
        GTEST_SKIP() << "needs the headless session (scripts/headless-session)";
    const DesktopAccess::Display display = DesktopAccess::checkDisplay();
    EXPECT_TRUE(display.opens);
    EXPECT_TRUE(display.readable);
    EXPECT_EQ(Permissions::currentValues(), (PermissionProbe{true, true}));
}

TEST(DesktopAccess, NoDisplayOpensWithoutOne) {
    for (const char* name : {"", ":4711", "nohost.invalid:0", "garbage"}) {
        // The names fail in different ways: a display number nobody is expected to serve, a host
        // under the reserved .invalid domain that never resolves, and text without the colon a
        // display name needs.
        qputenv("DISPLAY", name);
        const DesktopAccess::Display display = DesktopAccess::checkDisplay();
        EXPECT_FALSE(display.opens) << name;
        EXPECT_FALSE(display.readable) << name;
    }
    // DISPLAY still holds the loop's last name, "garbage", so neither permission can be present.
    EXPECT_EQ(Permissions::currentValues(), (PermissionProbe{false, false}));
}

TEST(DesktopAccess, TheSessionAccessibilityBusAnswers) {
    if (!inSession())
        GTEST_SKIP() << "needs the headless session (scripts/headless-session)";
    EXPECT_TRUE(DesktopAccess::accessibilityBusAnswers());
}

// A fake settings program on PATH that records how it was started.
class SettingsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // PATH is replaced, not extended, so a settings program installed on the machine cannot be
        // found. The scripts therefore call /bin/mv by its full path.
        qputenv("PATH", QFile::encodeName(m_dir.path()));
        qputenv("DISPLAY", ":0");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void install(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to "started.tmp" and then renames it, so started(), which waits for
        // the final name to exist, cannot read a half-written line. $0 and $* record the path and
        // the arguments.
        f.write("#!/bin/sh\necho \"$0 $*\" > \"" + QFile::encodeName(m_dir.filePath("started")) +
                ".tmp\"\n/bin/mv \"" + QFile::encodeName(m_dir.filePath("started")) + ".tmp\" \"" +
                QFile::encodeName(m_dir.filePath("started")) + "\"\n");
        // Linux refuses to execute a file that is still open for writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString started() {
        const QString path = m_dir.filePath("started");
        // The settings run as a separate process, so their record appears some time after the
        // call. If it never does, the empty result fails the caller's comparison.
        if (!test::waitUntil([&] { return QFile::exists(path); }))
            return {};
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString line = QString::fromUtf8(f.readAll()).trimmed();
        // Without this the next call would read the previous start instead of waiting for a new
        // one.
        QFile::remove(path);
        return line;
    }

    QTemporaryDir m_dir;
};

TEST_F(SettingsProgram, TheRunningDesktopsSettingsOpen) {
    // Both programs are present, so only XDG_CURRENT_DESKTOP can decide between them.
    install("gnome-control-center");
    install("systemsettings");
    // The variable is a colon-separated list, and the known name is its second entry.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    const auto program = DesktopAccess::accessibilitySettingsProgram();
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(program->program, m_dir.filePath("gnome-control-center"));
    EXPECT_EQ(program->arguments, QStringList{"universal-access"});

    // Every pane leads to the accessibility settings.
    for (const QString pane : {"Privacy_Accessibility", "Privacy_ScreenCapture", "Privacy"}) {
        EXPECT_TRUE(Permissions::openSettings(pane));
        EXPECT_EQ(started(), m_dir.filePath("gnome-control-center") + " universal-access")
            << pane.toStdString();
    }
    // A request opens them too, and reports no failure.
    EXPECT_EQ(QCoro::waitFor(Permissions::request(PermissionKind::screenRecording)),
              PermissionRequestResult::done());
    EXPECT_EQ(started(), m_dir.filePath("gnome-control-center") + " universal-access");

    // The variable is read afresh on each lookup: the same process now has to pick the other
    // program.
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_TRUE(Permissions::openSettings("Privacy"));
    EXPECT_EQ(started(), m_dir.filePath("systemsettings") + " kcm_access");
}

TEST_F(SettingsProgram, AnotherDesktopsSettingsAreNotUsed) {
    install("gnome-control-center");
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_FALSE(DesktopAccess::accessibilitySettingsProgram().has_value());
    // When the desktop does not say, any known one will do.
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(DesktopAccess::accessibilitySettingsProgram().has_value());
}

TEST_F(SettingsProgram, WithoutSettingsThereIsPlainlyNothingToGrant) {
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_FALSE(Permissions::openSettings("Privacy"));
    for (const PermissionKind kind : allPermissionKinds()) {
        const PermissionRequestResult result = QCoro::waitFor(Permissions::request(kind));
        EXPECT_EQ(result.kind, PermissionRequestResult::Kind::failed);
        EXPECT_EQ(result.message, Permissions::nothingToGrantMessage(kind));
    }
    // Nor without a display to show them on.
    install("gnome-control-center");
    qunsetenv("DISPLAY");
    EXPECT_FALSE(DesktopAccess::accessibilitySettingsProgram().has_value());
    // Either kind of display is enough.
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(DesktopAccess::accessibilitySettingsProgram().has_value());
}

} // namespace
