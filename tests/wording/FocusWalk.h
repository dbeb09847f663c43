#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tevra::test {

// The keyboard's way through one window as Tab takes it (QWidget::nextInFocusChain, with the
// checks focusNextPrevChild makes): each stop as "objectName 'accessible name' at x,y".
QStringList tabStops(QWidget* window);

// What stops a keyboard or screen reader user in `window`: a Tab stop without an accessible
// name, and a Tab that goes against the reading order (up within a column, or back to the
// left without going down a line). Each fault names both stops.
QStringList focusFaults(QWidget* window);

} // namespace tevra::test
