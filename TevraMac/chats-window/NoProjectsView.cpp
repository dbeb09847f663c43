/*
 * Fills an EmptyState for an account without projects and adds two buttons, each running a
 * callback handed in by the creator. The view itself neither adds a folder nor connects anything.
 */
#include "NoProjectsView.h"

#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QPushButton>

namespace tevra {

namespace {

EmptyState::Content content() {
    EmptyState::Content c;
    c.symbol = QStringLiteral("rectangle.stack.badge.plus");
    c.symbolColour = TevraPalette::rust();
    c.title = QStringLiteral("No projects yet");
    c.titleFont = ViewStyle::font(17, QFont::DemiBold);
    c.explanation =
        QStringLiteral("The projects of your account appear here by themselves, with their chats. Add a "
                       "folder of this computer, or connect VS Code, a JetBrains IDE or another computer.");
    c.maxWidth = 460;
    c.spacing = 12;
    return c;
}

} // namespace

NoProjectsView::NoProjectsView(std::function<void()> onAddFolder, std::function<void()> onConnectComputer,
                               QWidget* parent)
    : EmptyState(content(), parent) {
    QPushButton* add = addButton(QStringLiteral("Add a folder\u2026"));
    // The lambda keeps its own copy of the callback, so the caller's may go out of scope.
    connect(add, &QPushButton::clicked, this, [onAddFolder] {
        // Calling an empty std::function throws, so a callback that was not given makes the button
        // do nothing.
        if (onAddFolder)
            onAddFolder();
    });
    QPushButton* computer = addButton(QStringLiteral("Connect a computer\u2026"));
    connect(computer, &QPushButton::clicked, this, [onConnectComputer] {
        if (onConnectComputer)
            onConnectComputer();
    });
}

} // namespace tevra
