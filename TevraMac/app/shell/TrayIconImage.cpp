/*
 * Draws the tray picture from the SVG mark at several sizes, adding the dot on top only for the
 * connected kind.
 */
#include "TrayIconImage.h"

#include "TevraPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace tevra {

namespace {
const QString kMark = QStringLiteral(":/tevra/app/tevra.svg");
} // namespace

QRectF TrayIconImage::dotRect(int side) {
    // The dot takes 36% of the side and touches the lower right corner: for side 50 it is 18 wide
    // and starts at 32, 32.
    const double d = side * 0.36;
    return QRectF(side - d, side - d, d, d);
}

QImage TrayIconImage::image(const MenuBarStatus& status, int side, qreal pixelRatio) {
    // The buffer is in device pixels but the drawing in logical units: side 22 at ratio 2 gives 44
    // by 44 pixels, painted as 0 to 22. The fill is needed because a new QImage holds
    // uninitialised memory.
    QImage img(QSize(side, side) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(pixelRatio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QSvgRenderer mark(kMark);
    mark.render(&p, QRectF(0, 0, side, side));
    if (status.kind() == MenuBarStatus::Kind::connected) {
        const QRectF dot = dotRect(side);
        // The outline grows with the side but is never thinner than 1: 1 at side 16, 3 at side 48.
        p.setPen(QPen(Qt::white, std::max(1.0, side / 16.0)));
        p.setBrush(TevraPalette::success());
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    return img;
}

QIcon TrayIconImage::icon(const MenuBarStatus& status) {
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(image(status, side)));
    return icon;
}

QIcon TrayIconImage::applicationIcon() {
    return QIcon(kMark);
}

} // namespace tevra
