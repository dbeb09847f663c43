/*
 * Shows a picture's preview as a button whose size follows the image. The constructor asks the
 * shared thumbnail cache for the preview; until it arrives the view paints a placeholder at a
 * fixed size, and afterwards the new size hint is announced to the layout before the owner is
 * told. A failed preview leaves the view as it was and only emits a signal, so replacing it is up
 * to the owner.
 */
#include "ImageAttachmentView.h"

#include "AttachmentFileActions.h"
#include "AttachmentThumbnails.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tevra {

ImageAttachmentView::ImageAttachmentView(const QString& path, const QString& name, QWidget* parent)
    : QAbstractButton(parent), path_(path) {
    setObjectName(QStringLiteral("attachmentPicture"));
    setCursor(Qt::PointingHandCursor);
    ViewStyle::setToolTip(this, name);
    setAccessibleName(QStringLiteral("Picture ") + name + QStringLiteral(". Opens it."));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { AttachmentFileActions::open(path_); });
    // On a cache hit this callback runs before load() returns, still inside the constructor, so
    // image_ is set but no outside listener is connected yet. Passing this as the context drops
    // the callback when the view is destroyed first.
    AttachmentThumbnails::shared().load(path_, maxPixel, this, [this](const QImage& image) {
        if (image.isNull()) {
            emit unreadable();
            return;
        }
        image_ = image;
        updateGeometry();
        update();
        emit previewArrived();
    });
}

// One scale serves both sides, taken from the tighter limit: 1200 x 300 gives 0.25 and becomes 300
// x 75. For 100 x 50 the scale would be 3, so the size is kept. The minimum comes last: 2000 x 20
// scales to 300 x 3 and its height is raised to 40.
QSize ImageAttachmentView::frameFor(QSize size) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return {180, 120};
    const double s = std::min(300.0 / w, 220.0 / h);
    const double sw = s > 1 ? w : w * s, sh = s > 1 ? h : h * s;
    return {int(std::max(std::round(sw), 40.0)), int(std::max(std::round(sh), 40.0))};
}

QSize ImageAttachmentView::sizeHint() const {
    // Measured on the preview, not the file: 1200 x 900 arrives as 600 x 450 and is framed at 293
    // x 220.
    return image_.isNull() ? QSize(180, 120) : frameFor(image_.deviceIndependentSize().toSize());
}

void ImageAttachmentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 10, 10);
    QColor primary = palette().color(QPalette::WindowText);
    if (image_.isNull()) {
        QColor fill = primary;
        fill.setAlphaF(0.06);
        p.fillPath(shape, fill);
        // A still spinner: the preview is on its way.
        QColor arc = primary;
        arc.setAlphaF(0.4);
        p.setPen(QPen(arc, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise: from the top through 270
        // degrees, leaving the upper right quarter open.
        p.drawArc(QRectF(r.center() - QPointF(8, 8), QSizeF(16, 16)), 90 * 16, 270 * 16);
    } else {
        // The clip is undone before the outline is drawn, or the outer half of the stroke would be
        // cut off.
        p.save();
        p.setClipPath(shape);
        p.drawImage(r, image_);
        p.restore();
    }
    QColor line = primary;
    line.setAlphaF(0.15);
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawPath(shape);
    }
}

} // namespace tevra
