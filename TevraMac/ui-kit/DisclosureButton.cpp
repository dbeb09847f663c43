#include "DisclosureButton.h"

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
    connect(this, &QToolButton::toggled, this,
            [this](bool open) { setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
}

void DisclosureButton::setContent(QWidget* content) {
    content->setVisible(isChecked());
    connect(this, &QToolButton::toggled, content, &QWidget::setVisible);
}

} // namespace tevra
