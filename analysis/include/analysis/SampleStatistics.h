#pragma once

#include <cstdint>
#include <vector>

namespace inkstat {

// Half-width of the band, in deviations, inside which a value is kept.
inline constexpr double BandFactor = 1.64;

// Mean of values[0..n), accumulated in single precision with every partial
// sum rounded as it is stored. Raises EInvalidOp for n == 0.
float Average(const std::int32_t* values, std::int32_t n);

// Population standard deviation (dividing by n) of values[0..n) about mean,
// the squares accumulated in single precision. Raises EInvalidOp for n == 0.
float StandardDeviation(const std::int32_t* values, std::int32_t n, float mean);

// The values v with mean - 1.64 * deviation < v < mean + 1.64 * deviation, in
// input order; the bounds are computed in double and not rounded.
std::vector<std::int32_t> WithinBand(const std::int32_t* values, std::int32_t n, float mean,
                                     float deviation);

}  // namespace inkstat
