#pragma once

#include <QAbstractButton>
#include <QImage>

namespace tevra {

// A picture of a message, drawn small: a grey placeholder while its preview is made, then
// the picture fitted inside 300 x 220 (never enlarged, no side under 40). A click opens it.
// When no preview can be made it says so through `unreadable`, and its item shows the file
// card instead.
class ImageAttachmentView : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int maxPixel = 600;

    ImageAttachmentView(const QString& path, const QString& name, QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    bool loaded() const { return !image_.isNull(); }
    // The frame the picture is drawn in, for an image of `size` points.
    static QSize frameFor(QSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void unreadable();
    // The preview arrived: the view took its size.
    void previewArrived();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    QImage image_;
};

} // namespace tevra
