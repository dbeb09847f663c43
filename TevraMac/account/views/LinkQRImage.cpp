/*
 * Draws a login code as a QR image on a white rounded card. setPayload() has PairingQRCode make
 * the image and keeps it, so painting just scales the stored image into the card and never encodes
 * anew.
 */
#include "LinkQRImage.h"

#include "PairingQRCode.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace tevra {

LinkQRImage::LinkQRImage(const QString& payload, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkQR"));
    setAccessibleName(QStringLiteral("Login QR code"));
    setFixedSize(kSide, kSide);
    setPayload(payload);
}

void LinkQRImage::setPayload(const QString& payload) {
    // The login screen passes the payload on every refresh, so an unchanged code returns here
    // without being encoded or repainted again.
    if (payload == payload_ && !payload.isEmpty())
        return;
    payload_ = payload;
    image_ = PairingQRCode::make(payload);
    update();
}

void LinkQRImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards on each side puts the 1 px border on whole pixels: at 292 wide the
    // frame runs from 0.5 to 291.5, so the pen covers pixels 0 and 291.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    p.fillPath(shape, Qt::white);
    const QRect code(kPadding, kPadding, kImageSide, kImageSide);
    if (!image_.isNull()) {
        // Each module stays a sharp square.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(code, image_);
    }
    // The border comes last, so neither the white fill nor the code covers it.
    p.setPen(QPen(ViewStyle::separator(palette()), 1));
    p.drawPath(shape);
}

} // namespace tevra
