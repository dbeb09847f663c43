#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace tevra {

// The framed QR image of the login code: the code drawn sharp at 264 x 264 (a white square
// when no code can be made), 14 of padding on a white rounded card with a separator border.
class LinkQRImage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kImageSide = 264;
    static constexpr int kPadding = 14;
    static constexpr int kSide = kImageSide + 2 * kPadding;
    static constexpr double kRadius = 18;

    explicit LinkQRImage(const QString& payload = {}, QWidget* parent = nullptr);

    const QString& payload() const { return payload_; }
    void setPayload(const QString& payload);
    // The code's image as made (null when none could be made).
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString payload_;
    QImage image_;
};

} // namespace tevra
