#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace {

// The program icon as Qt reads it: 32 x 32, a palette of at most 16 colours,
// a transparent background around blue buildings.
TEST(IconFile, QtReadsA32By32PaletteImageOfAtMost16Colours)
{
    const QImage icon(QString::fromUtf8(INKSTAT_SAMPLES_DIR "/inkstat.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.width(), 32);
    EXPECT_EQ(icon.height(), 32);
    EXPECT_EQ(icon.format(), QImage::Format_Indexed8);
    EXPECT_GE(icon.colorCount(), 2);
    EXPECT_LE(icon.colorCount(), 16);
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << "top-left corner is background";

    int opaque = 0, blue = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor colour = icon.pixelColor(x, y);
            if (colour.alpha() == 255) {
                ++opaque;
                blue += colour.blue() > colour.red() + 40;
            }
        }
    EXPECT_GT(opaque, 32 * 32 / 2) << "the buildings fill most of the icon";
    EXPECT_GT(blue, opaque / 2) << "most of what is drawn is blue";
}

}  // namespace
