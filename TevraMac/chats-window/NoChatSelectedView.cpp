/*
 * Supplies the symbol, words and sizes for the view shown while no chat is chosen; the rest is
 * left to EmptyState.
 */
#include "NoChatSelectedView.h"

#include "ViewStyle.h"

namespace tevra {

namespace {

// A free function, as the base class needs the content before this object's own part exists.
EmptyState::Content content() {
    EmptyState::Content c;
    c.symbol = QStringLiteral("bubble.left.and.bubble.right");
    c.title = QStringLiteral("Select a chat or start a new one");
    c.titleFont = ViewStyle::font(15, QFont::DemiBold);
    c.explanation =
        QStringLiteral("Your phones' chats are here too, and stay in sync both ways. Start one with the "
                       "pencil over the list.");
    c.maxWidth = 420;
    c.spacing = 10;
    return c;
}

} // namespace

NoChatSelectedView::NoChatSelectedView(QWidget* parent) : EmptyState(content(), parent) {}

} // namespace tevra
