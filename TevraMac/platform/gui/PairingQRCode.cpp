/*
 * Encodes the text's UTF-8 bytes with libqrencode and paints the symbol into an 8-bit grey image,
 * each module a square of kScale pixels. The last image made stays in a function-local static and
 * answers a repeated request; a failure is not stored, so it is tried again and leaves the earlier
 * entry in place.
 */
#include "PairingQRCode.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace tevra {

namespace {

struct Cached {
    QString value;
    QImage image;
};

std::optional<Cached>& last() {
    static std::optional<Cached> entry;
    return entry;
}

// The generator's own output keeps one light module around the symbol.
constexpr int kMargin = 1;

} // namespace

QImage PairingQRCode::make(const QString& text) {
    if (text.isEmpty())
        return {};
    if (last() && last()->value == text)
        return last()->image;
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
                          reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code || code->width <= 0)
        return {};
    // A symbol 21 modules wide becomes 23 with its margins, so the image is 138 pixels a side.
    const int modules = code->width + 2 * kMargin;
    QImage image(modules * kScale, modules * kScale, QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of a module's byte is its colour, 1 for dark; the other bits describe the
            // symbol's structure and are masked off.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < kScale; ++dy) {
                uchar* line = image.scanLine((y + kMargin) * kScale + dy);
                std::fill_n(line + (x + kMargin) * kScale, kScale, uchar(0));
            }
        }
    }
    last() = Cached{text, image};
    return image;
}

} // namespace tevra
