#pragma once

// What a widget draws, cut to its ink: tests that compare how two texts are drawn (their
// order, not their place) compare these.
#include <QImage>
#include <QRect>
#include <QWidget>

namespace tevra::test {

// The widget rendered on white at its size, cut to the pixels that are not white. A mark
// drawn from a fallback font one pixel taller moves a line a pixel, which this ignores.
inline QImage drawnInk(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                ink |= QRect(x, y, 1, 1);
    return image.copy(ink);
}

} // namespace tevra::test
