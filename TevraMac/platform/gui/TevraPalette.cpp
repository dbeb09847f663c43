/*
 * Holds each colour in a function-local static, so the returned reference stays valid until the
 * program's statics are destroyed, and C++ lets just one thread construct it when several make the
 * first call together.
 */
#include "TevraPalette.h"

namespace tevra {

const QColor& TevraPalette::rust() {
    static const QColor colour = QColor::fromRgb(194, 65, 12);
    return colour;
}

const QColor& TevraPalette::success() {
    static const QColor colour = QColor::fromRgb(95, 159, 96);
    return colour;
}

const QColor& TevraPalette::inkBlue() {
    static const QColor colour = QColor::fromRgb(30, 41, 59);
    return colour;
}

const QColor& TevraPalette::warmEmber() {
    static const QColor colour = QColor::fromRgb(221, 107, 32);
    return colour;
}

const QColor& TevraPalette::warmPaper() {
    static const QColor colour = QColor::fromRgb(250, 250, 247);
    return colour;
}

const QColor& TevraPalette::deepInk() {
    static const QColor colour = QColor::fromRgb(14, 23, 38);
    return colour;
}

} // namespace tevra
