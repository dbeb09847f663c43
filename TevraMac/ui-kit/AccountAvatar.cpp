/*
 * Draws a filled circle with initials in it, either as a widget of fixed size or, through the
 * static paint(), into a rectangle of a painter the caller owns.
 */
#include "AccountAvatar.h"

#include "TevraPalette.h"
#include "ViewStyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tevra {

AccountAvatar::AccountAvatar(std::optional<AccountProfile> profile, double size, QWidget* parent)
    : QWidget(parent), profile_(std::move(profile)), size_(size) {
    // Rounds up so that a fractional size is not cut off: 22.5 gives a widget of 23, while the
    // circle is still drawn at 22.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void AccountAvatar::setProfile(const std::optional<AccountProfile>& profile) {
    if (profile_ == profile)
        return;
    profile_ = profile;
    update();
}

QSize AccountAvatar::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

QString AccountAvatar::initials(const std::optional<AccountProfile>& profile) {
    return profile ? profile->initials() : QStringLiteral("T");
}

void AccountAvatar::paint(QPainter* painter, const QRectF& rect,
                          const std::optional<AccountProfile>& profile) {
    const double d = std::min(rect.width(), rect.height());
    // The shorter side sets the diameter: a 60 by 40 rectangle gives a circle of 40 that starts 10
    // in from the left.
    const QRectF circle(rect.center().x() - d / 2, rect.center().y() - d / 2, d, d);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(TevraPalette::rust());
    painter->drawEllipse(circle);
    painter->setPen(Qt::white);
    painter->setFont(ViewStyle::font(d * 0.4, QFont::DemiBold));
    painter->drawText(circle, Qt::AlignCenter, initials(profile));
    painter->restore();
}

void AccountAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(&p, QRectF(QPointF(0, 0), QSizeF(size_, size_)), profile_);
}

} // namespace tevra
