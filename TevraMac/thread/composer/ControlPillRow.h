#pragma once

#include "ControlPill.h"

#include <QAbstractButton>

namespace tevra {

// One row of a control pill's menu: checkmark (kept in place when unselected), label,
// optional subtitle of at most two lines, and an optional trailing badge.
class ControlPillRow : public QAbstractButton {
    Q_OBJECT

public:
    ControlPillRow(const ControlPill::Option& option, const QString& identifier, int width,
                   QWidget* parent = nullptr);

    const ControlPill::Option& option() const { return option_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF subtitleRect(int width) const;
    ControlPill::Option option_;
    int width_;
    bool hovering_ = false;
};

} // namespace tevra
