#pragma once

#include "PermissionKind.h"
#include "PermissionProbe.h"
#include "PermissionRequestResult.h"
#include "PermissionSnapshot.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// The permission checks: this process's own view, a fresh copy of the executable started
// with the probe switch (whose answer decides what is shown), the requests and the
// settings link. On Linux the values come from DesktopAccess; see there what they mean.
class Permissions {
public:
    Permissions() = delete;

    // The command-line switch that turns the executable into the probe.
    static QString probeSwitch() { return QStringLiteral("--tevra-permission-status"); }
    // The error of every failed check.
    static QString checkFailedMessage() {
        return QStringLiteral("Could not check this desktop's access. Try again.");
    }
    // How long the fresh process may take, in seconds.
    static constexpr double probeTimeout = 3.0;

    // The values as this process sees them now. Blocks for a moment (X display, session
    // bus): call it off the main thread.
    static PermissionProbe currentValues();

    // Both reads, then the answer of a fresh copy of this executable (or of `executable`).
    // Runs the blocking parts on the thread pool; resumes on the main thread; never fails.
    static QCoro::Task<PermissionSnapshot> checkSnapshot();
    static QCoro::Task<PermissionSnapshot> checkSnapshot(QString executable);

    // The probe's answer decides both states; the in-process values only say whether a
    // restart would show a grant.
    static PermissionSnapshot resolveSnapshot(const PermissionProbe& current,
                                              const std::optional<PermissionProbe>& fresh);

    // Starts `executable` with `arguments`, waits at most `timeout` seconds (never less than
    // 0.05) and reads its one JSON line; absent on any failure. A child that is still running
    // then is killed. The waiting happens on the thread pool.
    static QCoro::Task<std::optional<PermissionProbe>>
    probeFreshProcess(QString executable, QStringList arguments, double timeout);

    // The entry calls this first with the full command line. With the probe switch among
    // the arguments it writes the probe's line to standard output and returns true: the
    // process must then end with status 0. Otherwise it does nothing and returns false.
    static bool runStatusProbeIfRequested(const QStringList& arguments);
    static bool runStatusProbeIfRequested(int argc, char** argv);

    // Linux shows no permission prompt: a request opens the desktop's accessibility
    // settings where there are any, and otherwise fails with a sentence that says there is
    // nothing to grant here.
    static QCoro::Task<PermissionRequestResult> request(PermissionKind kind);

    // Opens the desktop's accessibility settings for any pane ("Privacy_Accessibility",
    // "Privacy_ScreenCapture", "Privacy"): Linux has no privacy panes of its own. False when
    // this desktop has none to open.
    static bool openSettings(const QString& pane);
    // Why a request or a settings button cannot do anything here.
    static QString nothingToGrantMessage(PermissionKind kind);
    static QString nothingToOpenMessage();

private:
    static std::optional<PermissionProbe> performProbe(const QString& executable,
                                                       const QStringList& arguments, double timeout);
};

} // namespace tevra
