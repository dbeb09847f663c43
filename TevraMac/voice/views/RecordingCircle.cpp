/*
 * Draws the recording disc with its halo and shadow and places the padlock hint above it. The
 * meter's level reaches the screen through an easing animation that writes shownLevel_, from which
 * the halo's size is worked out. The session arrives through setSession() and decides the tint,
 * the glyph and the padlock's visibility and height.
 */
#include "RecordingCircle.h"

#include "HiddenFromAccessibility.h"
#include "LockHint.h"
#include "SymbolIcons.h"
#include "TevraPalette.h"
#include "ViewStyle.h"
#include "VoiceMeter.h"

#include <QPainter>

#include <QRadialGradient>
#include <QVariantAnimation>
#include <algorithm>

namespace tevra {

using namespace Qt::StringLiterals;

RecordingCircle::RecordingCircle(VoiceMeter* meter, QWidget* parent)
    : QWidget(parent), meter_(meter), lock_(new LockHint(this)), ease_(new QVariantAnimation(this)) {
    HiddenFromAccessibility::hide(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    ease_->setDuration(120);
    ease_->setEasingCurve(QEasingCurve::OutCubic);
    connect(ease_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        shownLevel_ = v.toDouble();
        update();
    });
    if (meter_)
        connect(meter_, &VoiceMeter::changed, this, &RecordingCircle::levelChanged);
    // Applies the default session, so the padlock's visibility and place are set before a caller
    // supplies one.
    setSession(session_);
}

void RecordingCircle::setSession(const VoiceNoteController::Session& session) {
    session_ = session;
    lock_->setVisible(session_.phase == VoiceNoteController::Phase::holding);
    lock_->setProgress(session_.lockProgress);
    placeLock();
    update();
}

QPoint RecordingCircle::placeAt(const QPoint& centre) {
    QPoint c = centre;
    // The window's edge would cut the halo (the button sits near the bottom right).
    if (const QWidget* host = parentWidget()) {
        const int w = host->width();
        const int h = host->height();
        // In a host 400 wide the centre stays within 40 to 360. In one 60 wide both bounds become
        // 30, the middle; without the min and max the lower bound would exceed the upper, which
        // std::clamp forbids.
        c.setX(std::clamp(c.x(), std::min(kReach, w / 2), std::max(w - kReach, w / 2)));
        // Limits the bottom edge only: a centre near the top is left as it is.
        c.setY(std::min(c.y(), std::max(h - kReach, h / 2)));
    }
    move(c.x() - kWidth / 2, c.y() - kCentreY);
    return c;
}

QRect RecordingCircle::haloBounds() const {
    const QPoint c = pos() + QPoint(kWidth / 2, kCentreY);
    return QRect(c - QPoint(kReach, kReach), QSize(2 * kReach, 2 * kReach));
}

QColor RecordingCircle::tint() const {
    // A release now would throw the take away: the circle loses its colour.
    if (!session_.outside)
        return TevraPalette::rust();
    // The secondary text colour laid on the window, so the disc stays solid.
    const QColor ink = ViewStyle::primary(palette());
    const QColor ground = ViewStyle::windowBackground(palette());
    const double a = ViewStyle::secondary(palette()).alphaF();
    // Ordinary alpha blending, rounded: black ink at alpha 0.5 over white gives int(127.5 + 0.5) =
    // 128.
    auto mix = [a](float over, float under) { return int(255 * (over * a + under * (1 - a)) + 0.5); };
    return QColor(mix(ink.redF(), ground.redF()), mix(ink.greenF(), ground.greenF()),
                  mix(ink.blueF(), ground.blueF()));
}

QString RecordingCircle::glyph() const {
    return session_.phase == VoiceNoteController::Phase::locked ? u"stop.fill"_s : u"mic.fill"_s;
}

void RecordingCircle::levelChanged() {
    if (!meter_)
        return;
    const double target = meter_->level();
    // While an ease runs, its old end may differ from the target even if the shown level happens
    // to match, so it is restarted.
    if (target == shownLevel_ && ease_->state() != QAbstractAnimation::Running)
        return;
    ease_->stop();
    // Starts from the level on screen, so a new reading in the middle of an ease makes no jump.
    ease_->setStartValue(shownLevel_);
    ease_->setEndValue(target);
    ease_->start();
}

void RecordingCircle::placeLock() {
    const QSize s = lock_->size();
    // Progress 0 puts the padlock's centre at 134 - 76 = 58, progress 1 at 134 - 90 = 44. The hint
    // is 66 high, so its top goes from 25 to 11 and stays inside the widget.
    const double y = kCentreY - lockRise(session_.lockProgress);
    lock_->move(kWidth / 2 - s.width() / 2, int(y - s.height() / 2.0 + 0.5));
}

void RecordingCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF c(kWidth / 2.0, kCentreY);
    const QColor t = tint();

    // The radius is 29 in silence and 39.15 at level 1, just inside kReach.
    const double halo = kHalo * haloScale() / 2;
    p.setBrush(ViewStyle::faded(t, 0.22));
    p.drawEllipse(c, halo, halo);

    // The disc's shadow: black at 0.18, 4 soft, one down.
    const double r = kDisc / 2;
    QRadialGradient shade(c + QPointF(0, 1), r + 4);
    shade.setColorAt(0, QColor(0, 0, 0, 46));
    // Full strength out to 26 / 30 of the radius, the disc's edge, then fading over the last 4.
    // The disc is painted on top and covers the solid part.
    shade.setColorAt(r / (r + 4), QColor(0, 0, 0, 46));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    p.setBrush(shade);
    p.drawEllipse(c + QPointF(0, 1), r + 4, r + 4);

    p.setBrush(t);
    p.drawEllipse(c, r, r);

    const bool locked = session_.phase == VoiceNoteController::Phase::locked;
    const double side = SymbolIcons::sideForPointSize(locked ? 17 : 21);
    SymbolIcons::paint(&p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), glyph(), Qt::white);
}

} // namespace tevra
