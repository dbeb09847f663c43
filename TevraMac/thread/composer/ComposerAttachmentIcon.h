#pragma once

#include "ComposerAttachment.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace tevra {

// The 32-pixel picture of one composer file: its thumbnail once one is loaded (pictures
// only), else an icon of its kind.
class ComposerAttachmentIcon : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSide = 32;
    static constexpr int kThumbnailPixels = 96;
    // Loads a thumbnail of at most `maxPixel` off the main thread and hands it to `done` on
    // the main thread (a null image when there is none); nothing runs once `context` is gone.
    using Loader = std::function<void(const QUrl& url, int maxPixel, QObject* context,
                                      std::function<void(const QImage&)> done)>;
    // The thumbnails' source; without one every file shows its kind's icon.
    static void setLoader(Loader loader);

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
