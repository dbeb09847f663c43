/*
 * Makes a checkable tool button whose checked state is the open state. The toggled signal drives
 * the rest: the arrow, the notice to screen readers and the visibility of content attached with
 * setContent().
 */
#include "DisclosureButton.h"

#include <QAccessible>

namespace tevra {

DisclosureButton::DisclosureButton(const QString& title, QWidget* parent) : QToolButton(parent) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(false);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; border-radius: 3px; "
                                 "background: transparent; padding: 1px 2px; } "
                                 "QToolButton:focus { border-color: palette(highlight); }"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setArrowType(Qt::RightArrow);
    // A toggle button that is expanded while open, to a screen reader.
    setProperty("tevraDisclosure", true);
    connect(this, &QToolButton::toggled, this, [this](bool open) {
        setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // These flags name which states changed, not their new values, so both are set whether the
        // button opened or closed.
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    });
}

void DisclosureButton::setContent(QWidget* content) {
    content->setVisible(isChecked());
    // With content as the receiver, the connection ends when content is destroyed. A second call
    // adds another widget and does not release the first.
    connect(this, &QToolButton::toggled, content, &QWidget::setVisible);
}

} // namespace tevra
