#include "analysis/InkProjection.h"

#include <array>
#include <cstddef>
#include <string>

#include "analysis/Exception.h"

namespace {

constexpr std::int32_t SampleSize = 256;
constexpr std::size_t BytesPerPixel = 3;
constexpr std::size_t RowBytes = SampleSize * BytesPerPixel;

using ColumnProjection = std::array<std::int32_t, SampleSize>;

// Zero bytes seen at each byte position of a row, over a block of rows. The
// blue byte of column x is position 3 * x; the green and red positions are
// counted too because counting contiguous bytes vectorises without the
// shuffles that picking every third byte needs, and are then ignored.
using ZeroCounts = std::array<std::uint8_t, RowBytes>;

// Few enough rows that an 8-bit count cannot overflow.
constexpr std::int32_t RowsPerBlock = 128;

// Branch-free, so that the compiler turns it into vector code: the test is a
// comparison whose result is added, never a jump. Built for AVX2 as well as
// the baseline; the loader picks the version the processor can run.
__attribute__((target_clones("avx2", "default"))) void CountZeroBytes(ZeroCounts& counts,
                                                                      const std::uint8_t* row)
{
    for (std::size_t i = 0; i < RowBytes; ++i)
        counts[i] += row[i] == 0;
}

}  // namespace

std::int32_t ProjectionTotal(const RowAccess& rowOf)
{
    ColumnProjection projection{};
    for (std::int32_t firstRow = 0; firstRow < SampleSize; firstRow += RowsPerBlock) {
        ZeroCounts zeros{};
        for (std::int32_t y = firstRow; y < firstRow + RowsPerBlock; ++y) {
            const std::span<const std::uint8_t> row = rowOf(y);
            if (row.size() < RowBytes)
                throw Exception("Row " + std::to_string(y) + " of the sample holds " +
                                std::to_string(row.size()) + " bytes, fewer than the " +
                                std::to_string(RowBytes) + " of 256 pixels");
            CountZeroBytes(zeros, row.data());
        }
        for (std::size_t x = 0; x < SampleSize; ++x)
            projection[x] += zeros[BytesPerPixel * x];
    }

    std::int32_t total = 0;
    for (const std::int32_t count : projection)
        total += count;
    return total;
}
