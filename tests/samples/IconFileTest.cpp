/*
 * Decodes the committed PNG icons with Qt and checks their size, palette and pixels. The first
 * test looks at one icon alone, while the parameterised one loads an enlarged icon together with
 * the drawing it comes from and compares them pixel by pixel. Paths are built by joining literals,
 * so INKSTAT_SAMPLES_DIR has to be a string literal macro.
 */
#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// The program icon as Qt reads it: 32 x 32, a palette of at most 16 colours,
// a transparent background around blue buildings.
TEST(IconFile, QtReadsA32By32PaletteImageOfAtMost16Colours)
{
    const QImage icon(QString::fromUtf8(INKSTAT_SAMPLES_DIR "/inkstat.png"));
    // QImage reports a file it can't open or decode only by being null, so this has to stop the
    // test before any pixel is read.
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
                // The comparison adds 0 or 1. The margin of 40 leaves out greys and faint tints:
                // with red at 100, blue counts from 141 up.
                blue += colour.blue() > colour.red() + 40;
            }
        }
    EXPECT_GT(opaque, 32 * 32 / 2) << "the buildings fill most of the icon";
    EXPECT_GT(blue, opaque / 2) << "most of what is drawn is blue";
}

// The desktop's larger icons repeat each pixel of a drawing, so they stay as
// sharp as the pixel art they come from; the 16-pixel one is drawn on its own.
struct DesktopIcon {
    int side;
    const char* drawing;
    int factor;
};

void PrintTo(const DesktopIcon& icon, std::ostream* out)
{
    *out << icon.side << " pixels, " << icon.drawing << " times " << icon.factor;
}

class DesktopIconTest : public testing::TestWithParam<DesktopIcon> {};

TEST_P(DesktopIconTest, RepeatsEveryPixelOfItsDrawing)
{
    const DesktopIcon& param = GetParam();
    // One arg() call fills both %1 markers, so side 48 gives inkstat-48x48.png.
    const QImage icon(QString::fromUtf8(INKSTAT_SAMPLES_DIR "/icons/inkstat-%1x%1.png")
                          .arg(param.side));
    const QImage drawing(QString::fromUtf8(INKSTAT_SAMPLES_DIR) + QLatin1Char('/')
                         + QString::fromUtf8(param.drawing));
    ASSERT_FALSE(icon.isNull());
    ASSERT_FALSE(drawing.isNull());
    EXPECT_EQ(icon.format(), QImage::Format_Indexed8);
    EXPECT_LE(icon.colorCount(), 16);
    ASSERT_EQ(icon.width(), param.side);
    ASSERT_EQ(icon.height(), param.side);
    ASSERT_EQ(drawing.width() * param.factor, param.side);

    // Integer division maps each factor by factor block to one drawing pixel: at factor 3, x 0 to
    // 2 read column 0 and x 47 reads column 15.
    int differing = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            differing += icon.pixelColor(x, y)
                         != drawing.pixelColor(x / param.factor, y / param.factor);
    EXPECT_EQ(differing, 0);
}

// The 16-pixel entry compares its file with itself, so only its format, palette and size checks
// can fail.
INSTANTIATE_TEST_SUITE_P(
    IconFile, DesktopIconTest,
    testing::Values(DesktopIcon{16, "icons/inkstat-16x16.png", 1},
                    DesktopIcon{48, "icons/inkstat-16x16.png", 3},
                    DesktopIcon{64, "inkstat.png", 2},
                    DesktopIcon{128, "inkstat.png", 4},
                    DesktopIcon{256, "inkstat.png", 8}),
    [](const testing::TestParamInfo<DesktopIcon>& info) {
        return "Side" + std::to_string(info.param.side);
    });

}  // namespace
