#include "analysis/InkProjection.h"

#include <array>
#include <cstddef>
#include <string>

#include "analysis/Exception.h"

namespace {

constexpr std::int32_t SampleSize = 256;
constexpr std::size_t BytesPerPixel = 3;
constexpr std::size_t RowBytes = SampleSize * BytesPerPixel;

// One counter per column. A column holds at most 256 ink pixels, so 16 bits
// suffice, and twice as many counters fit in a vector register as with 32.
using ColumnProjection = std::array<std::uint16_t, SampleSize>;

// Branch-free, so that the compiler turns it into vector code: the ink test is
// a comparison whose result is added, never a jump. Built for AVX2 as well as
// the baseline; the loader picks the version the processor can run.
__attribute__((target_clones("avx2", "default"))) void AddRow(ColumnProjection& projection,
                                                              const std::uint8_t* row)
{
    for (std::size_t x = 0; x < SampleSize; ++x)
        projection[x] += row[BytesPerPixel * x] == 0;
}

}  // namespace

std::int32_t ProjectionTotal(const RowAccess& rowOf)
{
    ColumnProjection projection{};
    for (std::int32_t y = 0; y < SampleSize; ++y) {
        const std::span<const std::uint8_t> row = rowOf(y);
        if (row.size() < RowBytes)
            throw Exception("Row " + std::to_string(y) + " of the sample holds " +
                            std::to_string(row.size()) + " bytes, fewer than the " +
                            std::to_string(RowBytes) + " of 256 pixels");
        AddRow(projection, row.data());
    }

    std::int32_t total = 0;
    for (const std::uint16_t count : projection)
        total += count;
    return total;
}
