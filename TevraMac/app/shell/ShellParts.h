#pragma once

#include "ChatDetailView.h"
#include "ChatsPage.h"
#include "RootView.h"
#include "SettingsPages.h"

#include <functional>

class QWidget;

namespace tevra {

class AppModel;

// The one place the views are put together: the login screen and the chats page (through
// the root view) with the chat detail, its composer and voice views and the page's sheets,
// the settings pages, and the diagnostics export panel. Built here and handed down through
// constructors. Whatever is left empty shows a plain placeholder, or (for the export) the
// shell's own save dialog.
struct ShellParts {
    RootView::Parts root;
    SettingsPages settings;
    // Runs the diagnostics export for the Help menu's "Export Diagnostics…".
    std::function<void(AppModel* model, QWidget* parent)> exportDiagnostics;

    // The parts of this build.
    static ShellParts standard();
    // The chats page's parts of this build: the chat detail made with the given parts, the
    // pairing card and the sheets.
    static ChatsPage::Parts chatsPage(ChatDetailView::Parts detail = chatDetail());
    // The chat detail's parts of this build: the composer with its voice views, drops, and
    // voice notes in the thread as bubbles.
    static ChatDetailView::Parts chatDetail();
};

} // namespace tevra
