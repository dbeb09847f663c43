#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tevra {

// What this Linux desktop really offers in place of per-program privacy permissions.
// Linux grants no Accessibility or Screen Recording right to a program; what decides
// whether Tevra can read and operate the desktop, or share the screen, is whether the
// services for it answer:
// - accessibility: the X display (DISPLAY) opens and the AT-SPI accessibility bus
//   (org.a11y.Bus on the session bus) gives an address that answers;
// - screen recording: the X display opens and the screen's root window can be read.
// Every call blocks for at most a few seconds; call them off the main thread.
class DesktopAccess {
public:
    DesktopAccess() = delete;

    struct Display {
        bool opens = false;    // an X connection to DISPLAY was made
        bool readable = false; // a pixel of the root window could be read
    };

    static Display checkDisplay();
    static bool accessibilityBusAnswers();

    // The desktop's own accessibility settings, when one of the known settings programs of
    // the running desktop is on PATH and there is a display to show it on.
    struct SettingsProgram {
        QString program; // full path
        QStringList arguments;
    };
    static std::optional<SettingsProgram> accessibilitySettingsProgram();
};

} // namespace tevra
