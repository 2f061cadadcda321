#include "analysis/InkProjection.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "analysis/Exception.h"
#include "analysis/InkCountPaths.h"

namespace inkstat {

namespace {

constexpr std::int32_t SampleSize = 256;
constexpr std::size_t BytesPerPixel = 3;
constexpr std::size_t RowBytes = SampleSize * BytesPerPixel;

// Zero bytes seen at each byte position of a row, over a block of rows. The
// blue byte of column x is position 3 * x, so counter 3 * x is column x's
// share of the column projection. The green and red positions are counted too
// because counting contiguous bytes vectorises without the shuffles that
// picking every third byte needs, and are masked off when the block is added
// up.
using ZeroCounts = std::array<std::uint8_t, RowBytes>;

// The compare results of this many rows are added up in registers before the
// counters are loaded, added to and stored back once. Touching the counters
// for every row costs more in store traffic than reading the row does.
constexpr std::int32_t RowsPerStep = 8;

// Each row adds at most 1 to a counter, so a block of this many rows cannot
// overflow an 8-bit count; a step adds at most RowsPerStep.
constexpr std::int32_t RowsPerBlock = 128;

static_assert(RowsPerBlock <= 255, "an 8-bit count holds at most 255");
static_assert(SampleSize % RowsPerBlock == 0 && RowsPerBlock % RowsPerStep == 0);

using StepRows = std::array<const std::uint8_t*, RowsPerStep>;

// The compiler's own vector types rather than one processor's intrinsics:
// every target builds them and maps them onto its vector unit (SSE2, AVX2,
// NEON, ...), or onto plain words where it has none. Spelt out per width
// because GCC 12 drops a vector_size that depends on a template parameter
// from an alias, silently.
template <std::size_t Width>
struct Vectors;

template <>
struct Vectors<16> {
    typedef std::uint8_t Bytes __attribute__((vector_size(16)));
    typedef std::uint16_t Words __attribute__((vector_size(32)));
};

template <>
struct Vectors<32> {
    typedef std::uint8_t Bytes __attribute__((vector_size(32)));
    typedef std::uint16_t Words __attribute__((vector_size(64)));
};

// Unaligned, whatever the rows' addresses. The vectors go by reference:
// passed by value, a 32-byte vector would change the calling convention of
// the baseline build.
template <class Vector>
[[gnu::always_inline]] inline Vector& Load(Vector& v, const std::uint8_t* from)
{
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <class Vector>
[[gnu::always_inline]] inline void Store(std::uint8_t* to, const Vector& v)
{
    std::memcpy(to, &v, sizeof v);
}

[[noreturn, gnu::noinline, gnu::cold]] void RefuseShortRow(std::int32_t y, std::size_t size)
{
    throw Exception("Row " + std::to_string(y) + " of the sample holds " + std::to_string(size) +
                    " bytes, fewer than the " + std::to_string(RowBytes) + " of 256 pixels");
}

// Inlined so that the row access's call is the only call per row; the refusal
// stays out of the way.
[[gnu::always_inline]] inline const std::uint8_t* RowBytesOf(const RowAccess& rowOf,
                                                             std::int32_t y)
{
    const std::span<const std::uint8_t> row = rowOf(y);
    if (row.size() < RowBytes)
        RefuseShortRow(y, row.size());
    return row.data();
}

template <std::size_t Width>
[[gnu::always_inline]] inline void CountZeroBytes(ZeroCounts& counts, const StepRows& rows)
{
    using Bytes = typename Vectors<Width>::Bytes;
    static_assert(RowBytes % Width == 0);
#pragma GCC unroll 48
    for (std::size_t i = 0; i < RowBytes; i += Width) {
        // A lane's compare result is all ones, -1, for a zero byte, so the
        // sum over the step's rows is minus the step's zero count.
        Bytes step{}, bytes;
        for (const std::uint8_t* row : rows)
            step += reinterpret_cast<Bytes>(Load(bytes, row + i) == 0);
        Bytes count;
        Load(count, counts.data() + i) -= step;
        Store(counts.data() + i, count);
    }
}

// One byte in three, the blue ones, over the three vectors after which the
// pattern repeats.
template <std::size_t Width>
constexpr std::array<std::uint8_t, 3 * Width> BlueBytes = [] {
    std::array<std::uint8_t, 3 * Width> mask{};
    for (std::size_t i = 0; i < mask.size(); i += BytesPerPixel)
        mask[i] = 0xFF;
    return mask;
}();

// The block's share of the projection total: its counters at the blue
// positions, added in 16-bit lanes, which hold RowBytes / Width counts of at
// most RowsPerBlock each.
template <std::size_t Width>
[[gnu::always_inline]] inline std::int32_t BlueTotal(const ZeroCounts& counts)
{
    using Bytes = typename Vectors<Width>::Bytes;
    using Words = typename Vectors<Width>::Words;
    static_assert(RowBytes / Width * RowsPerBlock <= 0xFFFF);
    Words sums{};
    for (std::size_t i = 0; i < RowBytes; i += 3 * Width)
        for (std::size_t k = 0; k < 3; ++k) {
            Bytes count, blue;
            Load(count, counts.data() + i + k * Width);
            Load(blue, BlueBytes<Width>.data() + k * Width);
            sums += __builtin_convertvector(count & blue, Words);
        }
    std::int32_t total = 0;
    for (std::size_t lane = 0; lane < Width; ++lane)
        total += sums[lane];
    return total;
}

template <std::size_t Width>
[[gnu::always_inline]] inline std::int32_t CountInk(const RowAccess& rowOf)
{
    std::int32_t total = 0;
    for (std::int32_t firstRow = 0; firstRow < SampleSize; firstRow += RowsPerBlock) {
        ZeroCounts zeros{};
        for (std::int32_t y = firstRow; y < firstRow + RowsPerBlock; y += RowsPerStep) {
            StepRows rows;
            for (std::int32_t r = 0; r < RowsPerStep; ++r)
                rows[r] = RowBytesOf(rowOf, y + r);
            CountZeroBytes<Width>(zeros, rows);
        }
        total += BlueTotal<Width>(zeros);
    }
    return total;
}

std::int32_t BaselineTotal(const RowAccess& rowOf)
{
    return CountInk<16>(rowOf);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] std::int32_t Avx2Total(const RowAccess& rowOf)
{
    return CountInk<32>(rowOf);
}
#endif

}  // namespace

namespace InkCountPaths {

bool Runs(Path path)
{
    switch (path) {
    case Path::Baseline:
        return true;
    case Path::Avx2:
#if defined(__x86_64__) || defined(__i386__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

std::int32_t ProjectionTotalOn(Path path, const RowAccess& rowOf)
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == Path::Avx2 && Runs(Path::Avx2))
        return Avx2Total(rowOf);
#else
    (void)path;
#endif
    return BaselineTotal(rowOf);
}

}  // namespace InkCountPaths

std::int32_t ProjectionTotal(const RowAccess& rowOf)
{
    // AVX2 where the processor has it, the baseline everywhere else.
    return InkCountPaths::ProjectionTotalOn(InkCountPaths::Path::Avx2, rowOf);
}

}  // namespace inkstat
