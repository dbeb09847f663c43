/*
 * Draws a small rounded square for one composer attachment: its thumbnail once there is one,
 * otherwise a symbol on a faint background. The constructor and a change of url start a load for
 * images, whose callback stores the picture and asks for a repaint.
 */
#include "ComposerAttachmentIcon.h"

#include "AttachmentThumbnails.h"
#include "SymbolIcons.h"
#include "ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace tevra {

ComposerAttachmentIcon::ComposerAttachmentIcon(const ComposerAttachment& item, QWidget* parent)
    : QWidget(parent), item_(item) {
    setFixedSize(kSide, kSide);
    load();
}

void ComposerAttachmentIcon::setItem(const ComposerAttachment& item) {
    // Compared before item_ is overwritten. With the same url the picture is kept and no new load
    // starts.
    const bool moved = item.url != item_.url;
    item_ = item;
    if (moved) {
        image_ = QImage();
        load();
    }
    update();
}

void ComposerAttachmentIcon::load() {
    if (item_.kind != QStringLiteral("image"))
        return;
    const QUrl asked = item_.url;
    QPointer<ComposerAttachmentIcon> self(this);
    AttachmentThumbnails::shared().load(asked.toLocalFile(), kThumbnailPixels, this,
                                        [self, asked](const QImage& image) {
                                            // The widget may be gone or show another url when the
                                            // picture arrives, so a late reply must not replace
                                            // the newer one. A null image leaves the symbol in
                                            // place.
                                            if (!self || self->item_.url != asked || image.isNull())
                                                return;
                                            self->image_ = image;
                                            self->update();
                                        });
}

void ComposerAttachmentIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    p.setClipPath(clip);
    if (!image_.isNull()) {
        // Scaled to fill the square: cropped, never distorted.
        const QSizeF size =
            QSizeF(image_.size()).scaled(QSizeF(kSide, kSide), Qt::KeepAspectRatioByExpanding);
        // An image twice as wide as high is drawn 2 * kSide wide from x = -kSide / 2, and the clip
        // cuts the same amount from both sides.
        p.drawImage(
            QRectF((kSide - size.width()) / 2, (kSide - size.height()) / 2, size.width(), size.height()),
            image_);
        return;
    }
    p.fillPath(clip, ViewStyle::faded(ViewStyle::primary(palette()), 0.08));
    // Images show the photo symbol while their thumbnail loads, or for good if none comes.
    const QString symbol =
        item_.kind == QStringLiteral("image") ? QStringLiteral("photo") : QStringLiteral("doc");
    SymbolIcons::paint(&p, QRectF(6, 6, kSide - 12, kSide - 12), symbol, ViewStyle::secondary(palette()));
}

} // namespace tevra
