#pragma once

#include "ComposerAttachment.h"

#include <QImage>
#include <QWidget>

namespace tevra {

// The 32-pixel picture of one composer file: its thumbnail once one is loaded (pictures
// only, decoded off the GUI thread by the shared thumbnails), else an icon of its kind.
class ComposerAttachmentIcon : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 32;
    static constexpr int kThumbnailPixels = 96;
    explicit ComposerAttachmentIcon(const ComposerAttachment& item, QWidget* parent = nullptr);

    void setItem(const ComposerAttachment& item);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override { return QSize(kSide, kSide); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void load();

    ComposerAttachment item_;
    QImage image_;
};

} // namespace tevra
