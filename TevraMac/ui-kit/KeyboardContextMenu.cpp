#include "KeyboardContextMenu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

namespace tevra {

KeyboardContextMenu::KeyboardContextMenu() {
    if (qApp)
        qApp->installEventFilter(this);
}

KeyboardContextMenu::~KeyboardContextMenu() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyboardContextMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier ||
        key->isAutoRepeat())
        return false;
    // The press reaches the window first, then the focused widget and, when that one leaves
    // it, each parent: the focused widget is where the menu belongs, as for the Menu key.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget != QApplication::focusWidget() || !widget->isEnabled())
        return false;
    // Where a text cursor is, the menu opens at it; elsewhere in the middle of the widget.
    const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at), key->modifiers());
    menu.ignore();
    // Sent through the application, which offers an ignored menu to each parent in turn.
    QCoreApplication::sendEvent(widget, &menu);
    return menu.isAccepted();
}

} // namespace tevra
