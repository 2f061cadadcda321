/*
 * Checks the sample bitmaps at three levels: header fields, pixel colours and the black pixel
 * count that the analysis code gets from them. SetUp loads the whole file into bytes_ before each
 * test, and Field and Row only read from that buffer. Its exact size check is what keeps the fixed
 * offsets used later within bounds.
 */
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/Analysis.h"

namespace {

constexpr std::int32_t Side = 256;
// A row takes 768 bytes, already a multiple of the 4 that bitmap rows are padded to, so rows
// follow each other without a gap.
constexpr std::size_t RowBytes = 3 * Side;
constexpr std::size_t PixelBytes = RowBytes * Side;
constexpr std::size_t HeaderBytes = 54;

struct SampleFile {
    const char* name;
    std::int32_t blackPixels;
};

void PrintTo(const SampleFile& file, std::ostream* out)
{
    *out << file.name << " with " << file.blackPixels << " black pixels";
}

// The committed bitmaps, read byte by byte the way the window's resource
// holds them: a 24-bit bottom-up bitmap behind the usual 54-byte headers.
class SampleFileTest : public testing::TestWithParam<SampleFile> {
protected:
    void SetUp() override
    {
        const auto path = std::filesystem::path(INKSTAT_SAMPLES_DIR) / GetParam().name;
        std::ifstream in(path, std::ios::binary);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test indexes a
        // missing or short file.
        ASSERT_TRUE(in) << "cannot open " << path;
        // Stream buffer iterators take every byte as it is, where formatted reading would skip
        // whitespace values.
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes_.size(), HeaderBytes + PixelBytes) << path;
    }

    // The little-endian header field of `size` bytes at `offset`, put together
    // byte by byte so that it reads the same on a big-endian machine.
    std::uint32_t Field(std::size_t offset, std::size_t size) const
    {
        std::uint32_t value = 0;
        // Runs from the last byte to the first, testing i before lowering it so that the unsigned
        // index ends at 0. The size field's bytes 36 00 03 00 (hex) give 0x30036, which is 196662.
        // A size above 4 would shift the upper bytes out.
        for (std::size_t i = size; i-- > 0;)
            value = value << 8 | bytes_[offset + i];
        return value;
    }

    // Row y as displayed, 0 being the top; the file stores the bottom row first.
    std::span<const std::uint8_t> Row(std::int32_t y) const
    {
        if (y < 0 || y >= Side)
            throw std::out_of_range("row " + std::to_string(y));
        // Row 0 is stored last, at 54 + 255 * 768 = 195894, and row 255 starts right at byte 54.
        // The span returned points into bytes_ and doesn't own the data.
        const auto stored = static_cast<std::size_t>(Side - 1 - y);
        return std::span(bytes_).subspan(HeaderBytes + stored * RowBytes, RowBytes);
    }

    std::vector<std::uint8_t> bytes_;
};

TEST_P(SampleFileTest, HeadersDescribeAnUncompressedBottomUp24BitSquare)
{
    EXPECT_EQ(bytes_[0], 'B');
    EXPECT_EQ(bytes_[1], 'M');
    EXPECT_EQ(Field(2, 4), bytes_.size()) << "file size";
    EXPECT_EQ(Field(10, 4), HeaderBytes) << "offset of the pixels";
    EXPECT_EQ(Field(14, 4), 40u) << "info header size";
    EXPECT_EQ(static_cast<std::int32_t>(Field(18, 4)), Side) << "width";
    EXPECT_EQ(static_cast<std::int32_t>(Field(22, 4)), Side) << "height, positive for bottom-up";
    EXPECT_EQ(Field(26, 2), 1u) << "planes";
    EXPECT_EQ(Field(28, 2), 24u) << "bits per pixel";
    EXPECT_EQ(Field(30, 4), 0u) << "compression";
    EXPECT_EQ(Field(34, 4), PixelBytes) << "pixel data size";
}

TEST_P(SampleFileTest, EveryPixelIsPureBlackOrPureWhite)
{
    std::int32_t mixed = 0;
    std::string first;
    for (std::int32_t y = 0; y < Side; ++y) {
        const auto row = Row(y);
        for (std::int32_t x = 0; x < Side; ++x) {
            const auto* pixel = &row[static_cast<std::size_t>(3 * x)];
            const bool black = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
            const bool white = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
            // The counter goes up only for a pixel that is neither colour, so the position kept is
            // the first one met from the top left.
            if (!black && !white && mixed++ == 0)
                first = "x " + std::to_string(x) + ", y " + std::to_string(y);
        }
    }
    EXPECT_EQ(mixed, 0) << "first at " << first;
}

TEST_P(SampleFileTest, ProjectionTotalIsItsBlackPixelCount)
{
    // The analysis pulls rows through this callback in displayed order, with 0 at the top, so it
    // never sees the bottom-up storage.
    EXPECT_EQ(inkstat::ProjectionTotal([this](std::int32_t y) { return Row(y); }), GetParam().blackPixels);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, SampleFileTest,
    testing::Values(SampleFile{"sample1.bmp", 6720}, SampleFile{"sample2.bmp", 5630},
                    SampleFile{"sample3.bmp", 5823}, SampleFile{"sample4.bmp", 6020},
                    SampleFile{"sample5.bmp", 5422}, SampleFile{"sample6.bmp", 5902}),
    [](const testing::TestParamInfo<SampleFile>& info) {
        // GoogleTest allows no dot in a test name, so sample1.bmp becomes sample1.
        const std::string name = info.param.name;
        return name.substr(0, name.find('.'));
    });

}  // namespace
