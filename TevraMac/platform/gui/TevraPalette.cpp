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

} // namespace tevra
