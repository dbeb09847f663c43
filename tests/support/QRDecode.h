/*
 * Turns a picture into the text of a QR code found in it, or nothing when zbar finds none, by
 * handing zbar a plain grayscale copy.
 */
#pragma once

// Reads back the QR code in a picture of a view, with zbar.

#include <QImage>
#include <QString>

#include <zbar.h>

#include <optional>

namespace tevra::test {

inline std::optional<QString> decodeQR(const QImage& picture) {
    using namespace zbar;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    // QImage pads each scan line to a multiple of four bytes, while zbar reads width times height
    // bytes without gaps. A picture 30 pixels wide has 32-byte lines, so only the first 30 of each
    // are copied.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Turns every symbology off first, so that the next line leaves QR codes alone enabled.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    // With no cleanup handler zbar doesn't free the data: `pixels` keeps it and must outlive the
    // image.
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    std::optional<QString> text;
    if (zbar_scan_image(scanner, image) > 0) {
        if (const zbar_symbol_t* s = zbar_image_first_symbol(image))
            text = QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return text;
}

} // namespace tevra::test
