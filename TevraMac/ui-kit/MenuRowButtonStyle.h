#pragma once

#include <QColor>
#include <QRectF>

class QAbstractButton;
class QKeyEvent;
class QPainter;

namespace tevra {

// The look of one row of the small popover menus (the main menu, the chat controls'
// pills): tinted while the pointer is over it, more while pressed, faded while disabled.
class MenuRowButtonStyle {
public:
    static double opacity(bool enabled) { return enabled ? 1.0 : 0.45; }
    // The tint's opacity behind the label.
    static double tint(bool pressed, bool hovering, bool enabled);
    static void paintBackground(QPainter* painter, const QRectF& rect, const QColor& accent, bool pressed,
                                bool hovering, bool enabled);
    // Return and Enter pick a row, as Space does; true when the key was the row's.
    static bool pickOnReturn(QAbstractButton* row, QKeyEvent* event);

private:
    MenuRowButtonStyle() = delete;
};

} // namespace tevra
