#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "SyntheticSample.h"
#include "ThrownMessage.h"
#include "analysis/Analysis.h"
#include "analysis/InkCountPaths.h"

namespace inkstat {
namespace {

RowAccess RowsOf(const SyntheticSample& sample)
{
    return [&sample](std::int32_t row) { return sample.Row(row); };
}

TEST(ProjectionTotal, CountsBlackPixels)
{
    for (const std::int32_t ink : {0, 1, 255, 256, 257, 6720, 65535, 65536}) {
        const SyntheticSample sample(ink);
        EXPECT_EQ(ProjectionTotal(RowsOf(sample)), ink) << ink << " black pixels";
    }
}

TEST(ProjectionTotal, InkIsABlueByteOfZeroWhateverGreenAndRed)
{
    struct Case {
        const char* name;
        std::uint8_t blue, green, red;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"black", 0, 0, 0, 1},       {"pure red", 0, 0, 255, 1},   {"yellow", 0, 255, 255, 1},
        {"pure blue", 255, 0, 0, 0}, {"almost black", 1, 0, 0, 0}, {"white", 255, 255, 255, 0},
    };
    for (const Case& c : cases) {
        SyntheticSample sample(0);
        sample.SetPixel(100, 50, c.blue, c.green, c.red);
        EXPECT_EQ(ProjectionTotal(RowsOf(sample)), c.expected) << c.name;
    }
}

TEST(ProjectionTotal, FlippedOrMirroredSampleKeepsItsTotal)
{
    SyntheticSample original(0), flipped(0), mirrored(0);
    std::uint32_t state = 12345;
    std::int32_t ink = 0;
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x) {
            state = state * 1664525u + 1013904223u;
            if ((state >> 29) == 0) {
                original.SetPixel(x, y, 0, 0, 0);
                flipped.SetPixel(x, 255 - y, 0, 0, 0);
                mirrored.SetPixel(255 - x, y, 0, 0, 0);
                ++ink;
            }
        }
    EXPECT_EQ(ProjectionTotal(RowsOf(original)), ink);
    EXPECT_EQ(ProjectionTotal(RowsOf(flipped)), ink);
    EXPECT_EQ(ProjectionTotal(RowsOf(mirrored)), ink);
}

TEST(ProjectionTotal, ReadsOnlyTheTopLeft256By256Pixels)
{
    SyntheticSample large(0, 300, 280);
    large.SetPixel(255, 255, 0, 0, 0);
    large.SetPixel(256, 0, 0, 0, 0);
    large.SetPixel(0, 256, 0, 0, 0);
    large.SetPixel(299, 279, 0, 0, 0);
    EXPECT_EQ(ProjectionTotal(RowsOf(large)), 1);
}

TEST(ProjectionTotal, AsksForEachRowOnceInOrder)
{
    const SyntheticSample sample(1000);
    std::vector<std::int32_t> asked;
    ProjectionTotal([&](std::int32_t row) {
        asked.push_back(row);
        return sample.Row(row);
    });
    ASSERT_EQ(asked.size(), 256u);
    for (std::int32_t y = 0; y < 256; ++y)
        EXPECT_EQ(asked[static_cast<std::size_t>(y)], y);
}

// An error type of the row access's own: caught and thrown again as an
// Exception, it would no longer be caught as itself, and the test body would
// fail on an uncaught exception.
class RowAccessError : public Exception {
public:
    using Exception::Exception;
};

TEST(ProjectionTotal, RowAccessErrorPassesThroughUnchanged)
{
    const SyntheticSample sample(0);
    const RowAccess failAtRow100 = [&](std::int32_t row) {
        if (row == 100)
            throw RowAccessError("Scan line index out of range");
        return sample.Row(row);
    };
    EXPECT_EQ(ThrownMessage<RowAccessError>([&] { ProjectionTotal(failAtRow100); }),
              "Scan line index out of range");
}

// The rows are exact-size allocations, so a read past the span's end is
// reported by AddressSanitizer in the sanitizer build.
TEST(ProjectionTotal, RefusesARowShorterThan256Pixels)
{
    struct Case {
        std::int32_t width;
        std::string message;
    };
    const Case cases[] = {
        {255, "Row 0 of the sample holds 765 bytes, fewer than the 768 of 256 pixels"},
        {1, "Row 0 of the sample holds 3 bytes, fewer than the 768 of 256 pixels"},
    };
    for (const Case& c : cases) {
        const SyntheticSample narrow(0, c.width, 256);
        EXPECT_EQ(ThrownMessage<Exception>([&] { ProjectionTotal(RowsOf(narrow)); }), c.message)
            << c.width << " pixels wide";
    }
}

TEST(ProjectionTotal, RefusesAShortRowFurtherDown)
{
    const SyntheticSample sample(0);
    const RowAccess shortRow200 = [&](std::int32_t row) {
        return row == 200 ? sample.Row(row).first(767) : sample.Row(row);
    };
    EXPECT_EQ(ThrownMessage<Exception>([&] { ProjectionTotal(shortRow200); }),
              "Row 200 of the sample holds 767 bytes, fewer than the 768 of 256 pixels");
}

// ProjectionTotal runs one way of counting, the fastest the processor runs;
// each of the others is run here directly wherever the processor runs it.
struct PathCase {
    const char* name;
    InkCountPaths::Path path;
};

// GoogleTest would print the case's bytes, a pointer among them, into the
// test's name, which would then differ between builds.
void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProjectionTotalOnEachPath : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        if (!InkCountPaths::Runs(GetParam().path))
            GTEST_SKIP() << "this processor does not run this path";
    }

    std::int32_t Total(const RowAccess& rowOf) const
    {
        return InkCountPaths::ProjectionTotalOn(GetParam().path, rowOf);
    }
};

TEST_P(ProjectionTotalOnEachPath, CountsBlackPixels)
{
    for (const std::int32_t ink : {0, 1, 31, 32, 255, 256, 257, 6720, 32768, 65535, 65536}) {
        const SyntheticSample sample(ink);
        EXPECT_EQ(Total(RowsOf(sample)), ink) << ink << " black pixels";
    }
}

// Every column black in every row fills each counter to its limit for a
// block; random bytes put zeros in every lane, in the green and red bytes too.
TEST_P(ProjectionTotalOnEachPath, AgreesWithAPixelByPixelCount)
{
    struct Case {
        const char* name;
        std::uint32_t zeroOneIn;
    };
    for (const Case c : {Case{"sparse", 50}, Case{"half", 2}, Case{"dense", 1}}) {
        SyntheticSample sample(0);
        std::uint32_t state = 2024u + c.zeroOneIn;
        std::int32_t ink = 0;
        for (std::int32_t y = 0; y < 256; ++y)
            for (std::int32_t x = 0; x < 256; ++x) {
                std::uint8_t bytes[3];
                for (std::uint8_t& b : bytes) {
                    state = state * 1664525u + 1013904223u;
                    b = (state >> 8) % c.zeroOneIn == 0 ? 0 : static_cast<std::uint8_t>(state >> 24);
                }
                sample.SetPixel(x, y, bytes[0], bytes[1], bytes[2]);
                ink += bytes[0] == 0;
            }
        EXPECT_EQ(Total(RowsOf(sample)), ink) << c.name;
    }
}

// Each row is a heap block of exactly 768 bytes, so AddressSanitizer reports
// a read of any byte past a row's end.
TEST_P(ProjectionTotalOnEachPath, ReadsNothingPastA768ByteRow)
{
    std::vector<std::unique_ptr<std::uint8_t[]>> rows;
    for (std::int32_t y = 0; y < 256; ++y) {
        rows.emplace_back(new std::uint8_t[768]);
        for (std::int32_t i = 0; i < 768; ++i)
            rows.back()[i] = (i % 3 == 0 && (i / 3 + y) % 7 == 0) ? 0 : 0xFF;
    }
    std::int32_t ink = 0;
    for (std::int32_t y = 0; y < 256; ++y)
        for (std::int32_t x = 0; x < 256; ++x)
            ink += (x + y) % 7 == 0;
    EXPECT_EQ(Total([&rows](std::int32_t y) {
                  return std::span<const std::uint8_t>(rows[static_cast<std::size_t>(y)].get(), 768);
              }),
              ink);
}

// A short row in the middle of the rows that are read together: the rows
// before it are asked for, in order, and none after it.
TEST_P(ProjectionTotalOnEachPath, RefusesAShortRowAndAsksForNoMore)
{
    const SyntheticSample sample(0);
    std::vector<std::int32_t> asked;
    const RowAccess shortRow201 = [&](std::int32_t row) {
        asked.push_back(row);
        return row == 201 ? sample.Row(row).first(765) : sample.Row(row);
    };
    EXPECT_EQ(ThrownMessage<Exception>([&] { Total(shortRow201); }),
              "Row 201 of the sample holds 765 bytes, fewer than the 768 of 256 pixels");
    ASSERT_EQ(asked.size(), 202u);
    for (std::int32_t y = 0; y <= 201; ++y)
        EXPECT_EQ(asked[static_cast<std::size_t>(y)], y);
}

const PathCase PathCases[] = {
    {"baseline", InkCountPaths::Path::Baseline},
    {"AVX2", InkCountPaths::Path::Avx2},
};
INSTANTIATE_TEST_SUITE_P(Paths, ProjectionTotalOnEachPath, testing::ValuesIn(PathCases), CaseName());

}  // namespace
}  // namespace inkstat
