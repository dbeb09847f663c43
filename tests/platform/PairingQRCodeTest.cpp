#include "PairingQRCode.h"

#include <gtest/gtest.h>

using tevra::PairingQRCode;

TEST(PairingQRCodeTest, MakesAndKeepsTheLastImage) {
    EXPECT_TRUE(PairingQRCode::make("").isNull());

    const QImage first = PairingQRCode::make(R"({"t":"invite","v":1})");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.width(), first.height());
    EXPECT_EQ(first.width() % PairingQRCode::kScale, 0);
    // A version-1 symbol is 21 modules, plus the light border.
    EXPECT_GE(first.width(), 23 * PairingQRCode::kScale);
    // Dark and light modules both appear, in pure black and white.
    bool dark = false, light = false;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const int g = qGray(first.pixel(x, y));
            ASSERT_TRUE(g == 0 || g == 255);
            (g == 0 ? dark : light) = true;
        }
    }
    EXPECT_TRUE(dark && light);
    // The finder pattern's corner module sits just inside the border.
    EXPECT_EQ(qGray(first.pixel(PairingQRCode::kScale, PairingQRCode::kScale)), 0);
    EXPECT_EQ(qGray(first.pixel(0, 0)), 255);

    EXPECT_EQ(PairingQRCode::make(R"({"t":"invite","v":1})").cacheKey(), first.cacheKey());
    EXPECT_TRUE(PairingQRCode::make("").isNull());
    EXPECT_EQ(PairingQRCode::make(R"({"t":"invite","v":1})").cacheKey(), first.cacheKey());

    const QImage other = PairingQRCode::make(QString(200, QLatin1Char('x')));
    ASSERT_FALSE(other.isNull());
    EXPECT_NE(other.cacheKey(), first.cacheKey());
    EXPECT_GT(other.width(), first.width());
    EXPECT_NE(PairingQRCode::make(R"({"t":"invite","v":1})").cacheKey(), first.cacheKey());
}
