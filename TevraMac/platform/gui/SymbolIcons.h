#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tevra {

// The application's symbols: one table from the symbol names the views use ("folder.fill",
// "xmark", ...) to SVG drawings of our own in the ":/tevra/symbols" resource. Each symbol
// is drawn in a single colour chosen by the caller. GUI thread only: renderers and
// pixmaps are cached.
class SymbolIcons {
public:
    // Every symbol name of the table, sorted.
    static QStringList names();
    static bool has(const QString& name);
    // The resource path of a symbol's drawing; "" for a name the table does not know.
    static QString resourcePath(const QString& name);

    // The side of the square a symbol takes when set at a font size in points, so that a
    // symbol reads as large as text of that size.
    static double sideForPointSize(double pointSize) { return pointSize * 1.2; }

    // The symbol in one colour, `side` device-independent pixels square, for the pixel
    // ratio given. A null image for an unknown name or a side below 1.
    static QImage image(const QString& name, double side, const QColor& colour, qreal pixelRatio = 1);
    static QPixmap pixmap(const QString& name, double side, const QColor& colour, qreal pixelRatio = 1);
    // Draws the symbol into the rectangle (kept square, centred) in the painter's pixel ratio.
    static void paint(QPainter* painter, const QRectF& rect, const QString& name, const QColor& colour);
    // An icon of the symbol: `colour` normally, faded while disabled.
    static QIcon icon(const QString& name, const QColor& colour);

private:
    SymbolIcons() = delete;
};

} // namespace tevra
