#pragma once

#include "RootView.h"
#include "SettingsPages.h"

#include <functional>

class QWidget;

namespace tevra {

class AppModel;

// The views that other parts of the application bring to the shell: the login screen and
// the chats page's parts (through the root view), the settings pages that exist, and the
// diagnostics export panel. Whatever is left empty shows a plain placeholder, or (for the
// export) the shell's own save dialog.
struct ShellParts {
    RootView::Parts root;
    SettingsPages settings;
    // Runs the diagnostics export for the Help menu's "Export Diagnostics…".
    std::function<void(AppModel* model, QWidget* parent)> exportDiagnostics;

    // The parts of this build.
    static ShellParts standard();
};

} // namespace tevra
