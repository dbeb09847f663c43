/*
 * Draws a one-pixel divider that is dragged through a wider strip lying over its neighbours. The
 * strip is a child of the handle's parent, so place() has to follow the handle's moves, resizes,
 * stacking and visibility. Mouse moves become offsets from the press point, which the handle adds
 * to the width at the start of the drag, clamps and reports.
 */
#include "ColumnResizeHandle.h"

#include "ViewStyle.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tevra {

namespace {
constexpr int kHitWidth = 8;
constexpr double kMinimumDrag = 1;
} // namespace

class ColumnResizeHandle::HitArea : public QWidget {
public:
    HitArea(ColumnResizeHandle* handle, QWidget* parent) : QWidget(parent), handle_(handle) {
        setCursor(Qt::SplitHCursor);
        setAttribute(Qt::WA_NoSystemBackground);
        setMouseTracking(true);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        if (handle_)
            handle_->setHovering(true);
    }
    void leaveEvent(QEvent*) override {
        if (handle_)
            handle_->setHovering(false);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        // Global, because the strip moves with the column during a drag and local positions would
        // shift under the pointer.
        pressX_ = e->globalPosition().x();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!pressX_ || !handle_)
            return;
        const double translation = e->globalPosition().x() - *pressX_;
        // The threshold applies only until the drag starts; after that the pointer can return to
        // an offset of 0 and restore the width.
        if (!dragging_ && std::abs(translation) < kMinimumDrag)
            return;
        dragging_ = true;
        handle_->dragChanged(translation);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (dragging_ && handle_)
            handle_->dragEnded();
        pressX_.reset();
        dragging_ = false;
    }

private:
    QPointer<ColumnResizeHandle> handle_;
    std::optional<double> pressX_;
    bool dragging_ = false;
};

ColumnResizeHandle::ColumnResizeHandle(double width, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), width_(width), minimum_(minimum), maximum_(maximum) {
    setFixedWidth(1);
    setAccessibleName(QStringLiteral("Chat list width"));
    if (parent) {
        hit_ = new HitArea(this, parent);
        hit_->show();
    }
}

// The strip's cursor is the strip's own: it goes with the strip, whatever the pointer does.
ColumnResizeHandle::~ColumnResizeHandle() {
    delete hit_;
}

void ColumnResizeHandle::setListWidth(double width) {
    if (width_ == width)
        return;
    width_ = width;
    emit listWidthChanged(width_);
}

void ColumnResizeHandle::dragChanged(double translation) {
    // Offsets count from the press, not from the last move: from 300, offsets of 40 and then 60
    // give 340 and 360, not 400.
    const double base = start_.value_or(width_);
    start_ = base;
    double next = base + (std::isfinite(translation) ? translation : 0);
    next = std::min(std::max(next, minimum_), maximum_);
    setListWidth(next);
}

void ColumnResizeHandle::dragEnded() {
    start_.reset();
}

void ColumnResizeHandle::setHovering(bool inside) {
    if (hovering_ == inside)
        return;
    hovering_ = inside;
}

void ColumnResizeHandle::place() {
    // The geometry below is in the parent's coordinates, so it fits only while both share a
    // parent.
    if (!hit_ || hit_->parentWidget() != parentWidget())
        return;
    // Centres the strip on the line: at x 300 it starts at 296 and is 8 wide.
    hit_->setGeometry(x() + width() / 2 - kHitWidth / 2, y(), kHitWidth, height());
    hit_->setVisible(isVisible());
    hit_->raise();
}

bool ColumnResizeHandle::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ZOrderChange:
        place();
        break;
    case QEvent::Hide:
        if (hit_)
            hit_->hide();
        setHovering(false);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void ColumnResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ViewStyle::separator(palette()));
}

} // namespace tevra
