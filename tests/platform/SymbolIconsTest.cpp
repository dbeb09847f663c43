/*
 * Renders symbols by name and samples single pixels, mostly their alpha, to check colour, size,
 * cut-outs and refused input. Plain images, icons and direct painting are all covered, and in the
 * latter two the symbol must stay square and centred in a wider area. Sample points lie well
 * inside or well outside a shape, away from its softened edges.
 */
#include "SymbolIcons.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace tevra;

namespace {

// Counts only fully opaque pixels, so partly covered edges are left out. colour receives the last
// such pixel in row order and keeps its old value if there is none.
int opaquePixels(const QImage& image, QRgb* colour = nullptr) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) == 255) {
                ++n;
                if (colour)
                    *colour = px;
            }
        }
    }
    return n;
}

} // namespace

TEST(SymbolIconsTest, EverySymbolDrawsInTheColourAsked) {
    const QStringList names = SymbolIcons::names();
    // Without this an empty list would skip the loop and pass.
    ASSERT_GE(names.size(), 27);
    for (const QString& name : names) {
        // A side of 24 at a pixel ratio of 2 gives 48 by 48 real pixels.
        const QImage image = SymbolIcons::image(name, 24, QColor(10, 200, 30), 2);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(48, 48)) << name.toStdString();
        EXPECT_EQ(image.devicePixelRatio(), 2);
        QRgb seen = 0;
        const int opaque = opaquePixels(image, &seen);
        // Drawn, but not a filled square: something of the symbol and some space around it.
        EXPECT_GT(opaque, 20) << name.toStdString();
        // The limit is three quarters of the area: 1728 of 2304 pixels.
        EXPECT_LT(opaque, 48 * 48 * 3 / 4) << name.toStdString();
        EXPECT_EQ(QColor(seen), QColor(10, 200, 30)) << name.toStdString();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name.toStdString() << ": the corner is not clear";
    }
}

TEST(SymbolIconsTest, FilledSymbolsKeepTheirCutOuts) {
    // The cross of the clear button and the mark of the warning are holes in the shape.
    const QImage cross = SymbolIcons::image(QStringLiteral("xmark.circle.fill"), 48, Qt::black);
    // (24, 24) is the middle of the 48 pixel image. The limit of 40 instead of 0 leaves room for
    // slight cover from a softened edge.
    EXPECT_LT(qAlpha(cross.pixel(24, 24)), 40) << "the cross is cut out";
    EXPECT_EQ(qAlpha(cross.pixel(24, 6)), 255) << "the disc around it is filled";
    const QImage warning = SymbolIcons::image(QStringLiteral("exclamationmark.triangle.fill"), 48, Qt::black);
    EXPECT_LT(qAlpha(warning.pixel(24, 22)), 40);
    EXPECT_EQ(qAlpha(warning.pixel(10, 38)), 255);
}

TEST(SymbolIconsTest, UnknownNamesAndOddSizesGiveNothing) {
    EXPECT_FALSE(SymbolIcons::has(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(SymbolIcons::resourcePath(QStringLiteral("no.such.symbol")).isEmpty());
    EXPECT_TRUE(SymbolIcons::image(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    EXPECT_TRUE(SymbolIcons::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::red).isNull());
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol"), Qt::red).isNull());
    // Zero, negative, NaN and huge sides make no usable pixel count, so a known symbol gives a
    // null image, just as an unknown name does.
    for (double side : {0.0, -3.0, std::nan(""), 1e300})
        EXPECT_TRUE(SymbolIcons::image(QStringLiteral("plus"), side, Qt::red).isNull()) << side;
}

TEST(SymbolIconsTest, IconsFadeWhileDisabledAndPaintCentred) {
    const QIcon icon = SymbolIcons::icon(QStringLiteral("plus"), QColor(0, 0, 255));
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(QSize(32, 32)).toImage();
    const QImage disabled = icon.pixmap(QSize(32, 32), QIcon::Disabled).toImage();
    ASSERT_EQ(normal.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(normal.pixel(16, 16)), 255);
    // 115 of 255 is about 45 percent opacity; the margin of 3 allows for rounding.
    EXPECT_NEAR(qAlpha(disabled.pixel(16, 16)), 115, 3);
    // A wide request gets the square symbol in its middle.
    const QImage wide = icon.pixmap(QSize(64, 32)).toImage();
    // A 32 pixel square centred in a width of 64 covers x from 16 to 47, so x = 32 hits the symbol
    // and x = 4 is clear.
    EXPECT_EQ(wide.size(), QSize(64, 32));
    EXPECT_EQ(qAlpha(wide.pixel(32, 16)), 255);
    EXPECT_EQ(qAlpha(wide.pixel(4, 16)), 0);

    QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
    // A QImage made by size alone starts with undefined pixels, so the clear ones checked below
    // need this fill.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    SymbolIcons::paint(&p, QRectF(0, 0, 40, 20), QStringLiteral("plus"), Qt::black);
    p.end();
    // The square is 20 wide and spans x from 10 to 29: 20 is its middle and 3 lies outside.
    EXPECT_EQ(qAlpha(canvas.pixel(20, 10)), 255);
    EXPECT_EQ(qAlpha(canvas.pixel(3, 10)), 0) << "kept square, not stretched";
}
