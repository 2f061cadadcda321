// Average, StandardDeviation and WithinBand against a plain reference.
//
// The first byte chooses how the rest is read: as 32-bit values (little
// endian), or as one 32-bit base followed by signed byte offsets from it, so
// that lists of close and equal values, where the band's edges lie, are
// common. With its second bit set, four more bytes after the first give a mean
// and four a deviation for WithinBand, besides the list's own.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Reference.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

static_assert(BandFactor == 1.64, "the band is 1.64 deviations wide");

[[noreturn]] void Fail(const std::string& what, const std::vector<std::int32_t>& values)
{
    std::fprintf(stderr, "%s; values:", what.c_str());
    for (const std::int32_t v : values)
        std::fprintf(stderr, " %d", v);
    std::fprintf(stderr, "\n");
    std::abort();
}

std::string Exact(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (%a)", static_cast<double>(value),
                  static_cast<double>(value));
    return text;
}

void ExpectSame(const char* what, float actual, float expected,
                const std::vector<std::int32_t>& values)
{
    if (std::bit_cast<std::uint32_t>(actual) != std::bit_cast<std::uint32_t>(expected))
        Fail(std::string(what) + " " + Exact(actual) + ", expected " + Exact(expected), values);
}

template <class Call>
void ExpectInvalidOp(const char* what, Call&& call, const std::vector<std::int32_t>& values)
{
    try {
        call();
    } catch (const EInvalidOp& e) {
        if (std::string(e.what()) != "Invalid floating point operation")
            Fail(std::string(what) + " raised EInvalidOp with \"" + e.what() + "\"", values);
        return;
    }
    Fail(std::string(what) + " returned for an empty list", values);
}

void ExpectBand(const std::vector<std::int32_t>& values, float mean, float deviation)
{
    const std::vector<std::int32_t> kept =
        WithinBand(values.data(), static_cast<std::int32_t>(values.size()), mean, deviation);
    if (kept != reference::Band(values, mean, deviation))
        Fail("WithinBand about " + Exact(mean) + " +- 1.64 * " + Exact(deviation) + " kept " +
                 std::to_string(kept.size()) + " values, not those expected",
             values);
}

std::uint32_t Word(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void Check(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    const bool offsets = (data[0] & 1) != 0;
    const bool ownBand = (data[0] & 2) != 0;
    std::size_t at = 1;
    float bandMean = 0.0f, bandDeviation = 0.0f;
    if (ownBand) {
        if (size < at + 8)
            return;
        bandMean = std::bit_cast<float>(Word(data + at));
        bandDeviation = std::bit_cast<float>(Word(data + at + 4));
        at += 8;
    }
    std::vector<std::int32_t> values;
    if (offsets) {
        if (size < at + 4)
            return;
        const std::uint32_t base = Word(data + at);
        for (at += 4; at < size; ++at)
            values.push_back(static_cast<std::int32_t>(
                base + static_cast<std::uint32_t>(static_cast<std::int8_t>(data[at]))));
    } else {
        for (; at + 4 <= size; at += 4)
            values.push_back(static_cast<std::int32_t>(Word(data + at)));
    }
    const auto n = static_cast<std::int32_t>(values.size());

    if (n == 0) {
        ExpectInvalidOp("Average", [&] { Average(values.data(), 0); }, values);
        ExpectInvalidOp("StandardDeviation", [&] { StandardDeviation(values.data(), 0, bandMean); },
                        values);
        ExpectBand(values, bandMean, bandDeviation);
        return;
    }

    const float mean = Average(values.data(), n);
    ExpectSame("Average", mean, reference::Mean(values), values);

    // Where every partial sum is an integer of at most 24 bits, a float holds
    // each exactly, and the mean is the exact sum divided once.
    std::int64_t sum = 0;
    bool exact = true;
    for (const std::int32_t v : values) {
        sum += v;
        exact = exact && std::llabs(sum) <= (std::int64_t{1} << 24);
    }
    if (exact)
        ExpectSame("Average of an exact sum", mean,
                   static_cast<float>(static_cast<double>(sum) / n), values);

    const float deviation = StandardDeviation(values.data(), n, mean);
    ExpectSame("StandardDeviation", deviation, reference::Deviation(values, mean), values);
    if (!(deviation >= 0.0f))
        Fail("StandardDeviation " + Exact(deviation) + " is not a length", values);

    ExpectBand(values, mean, deviation);
    // Equal values whose sum a float holds exactly have no deviation, and the
    // empty band keeps none of them. (With a larger sum the mean is rounded
    // off the values, and the deviation is not 0.)
    if (exact &&
        std::all_of(values.begin(), values.end(), [&](std::int32_t v) { return v == values[0]; }) &&
        (deviation != 0.0f || !WithinBand(values.data(), n, mean, deviation).empty()))
        Fail("equal values kept, or with a deviation " + Exact(deviation), values);

    if (ownBand && std::isfinite(bandMean) && std::isfinite(bandDeviation))
        ExpectBand(values, bandMean, bandDeviation);
}

}  // namespace
}  // namespace inkstat

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    inkstat::Check(data, size);
    return 0;
}
