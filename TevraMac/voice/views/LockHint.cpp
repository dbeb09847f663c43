/*
 * Paints the padlock pill with its shadow, and a chevron that bobs while the widget is shown. Two
 * inputs meet in paintEvent: setProgress() decides which padlock is drawn and how far the chevron
 * has faded, while the looping animation moves the chevron through chevronOffset_.
 */
#include "LockHint.h"

#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tevra {

using namespace Qt::StringLiterals;

LockHint::LockHint(QWidget* parent) : QWidget(parent), bob_(new QVariantAnimation(this)) {
    setObjectName(u"voiceLock"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to whatever lies beneath the pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    // Up in 0.7 s and down again, eased both ways, for as long as it shows.
    bob_->setStartValue(0.0);
    bob_->setEndValue(1.0);
    bob_->setDuration(1400);
    bob_->setLoopCount(-1);
    connect(bob_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // up goes 0, 1, 0 over one loop, so the offset goes from 1 to -2 at the halfway point and
        // back to 1.
        const double up = (1 - std::cos(2 * std::numbers::pi * v.toDouble())) / 2;
        chevronOffset_ = 1 - 3 * up;
        update();
    });
}

QSize LockHint::sizeHint() const {
    return QSize(int(kWidth) + 2 * kMargin, int(kHeight) + 2 * kMargin);
}

void LockHint::setProgress(double progress) {
    // A progress that is not finite counts as 0, which also keeps NaN from defeating the equality
    // test below.
    const double p = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    if (p == progress_)
        return;
    progress_ = p;
    update();
}

bool LockHint::animating() const {
    return bob_->state() == QAbstractAnimation::Running;
}

QString LockHint::padlockSymbol(double progress) {
    // Closes slightly before the end: 0.94 is still open, 0.95 is locked.
    return progress < 0.95 ? u"lock.open.fill"_s : u"lock.fill"_s;
}

double LockHint::chevronOpacity(double progress) {
    return std::clamp(1 - progress, 0.0, 1.0);
}

void LockHint::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing begins with the chevron at rest, wherever the last bob stopped.
    chevronOffset_ = 1;
    bob_->stop();
    bob_->start();
}

void LockHint::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    bob_->stop();
    chevronOffset_ = 1;
}

void LockHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF pill(kMargin, kMargin, kWidth, kHeight);
    const double r = kWidth / 2;
    // The shadow: black at 0.12, about 3 soft, one down.
    for (int i = 3; i >= 1; --i) {
        // Three shapes, largest first, with alphas 5, 10 and 15. They overlap, so the shadow is
        // darkest next to the pill.
        QPainterPath shade;
        shade.addRoundedRect(pill.translated(0, 1).adjusted(-i, -i, i, i), r + i, r + i);
        p.fillPath(shade, QColor(0, 0, 0, int(255 * 0.12 / 3.0 * (4 - i) / 2.0)));
    }
    QPainterPath capsule;
    capsule.addRoundedRect(pill, r, r);
    p.fillPath(capsule, ViewStyle::windowBackground(palette()));
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    p.drawPath(capsule);

    const QColor ink = ViewStyle::secondary(palette());
    const double lock = SymbolIcons::sideForPointSize(13);
    const double chevron = SymbolIcons::sideForPointSize(10);
    // The bob is left out of the stack's height, so the padlock stays still while the chevron
    // moves.
    const double stack = lock + 4 + chevron;
    const double top = pill.center().y() - stack / 2;
    const double cx = pill.center().x();
    SymbolIcons::paint(&p, QRectF(cx - lock / 2, top, lock, lock), padlockSymbol(progress_), ink);
    // Set after the padlock is drawn, so the fade touches the chevron alone.
    p.setOpacity(chevronOpacity(progress_));
    SymbolIcons::paint(&p, QRectF(cx - chevron / 2, top + lock + 4 + chevronOffset_, chevron, chevron),
                       u"chevron.up"_s, ink);
}

} // namespace tevra
