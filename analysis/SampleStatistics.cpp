#include "analysis/SampleStatistics.h"

#include <cmath>

#include "analysis/Exception.h"

namespace inkstat {

namespace {

// Each partial result is rounded to its stated precision at every store. On
// x87 a value may stay in a wider register, and GCC's C++ front end does not
// promise to round a cast there; a volatile store rounds on every compiler and
// target. No input found so far gives a different result without these
// stores: they make the rounding a rule of the code rather than a matter of
// register allocation.
float StoreSingle(double value)
{
    volatile float stored = static_cast<float>(value);
    return stored;
}

double StoreDouble(double value)
{
    volatile double stored = value;
    return stored;
}

// The only invalid operation these functions can meet is 0 / 0 for an empty
// list; testing the divisor stands in for a floating-point trap.
void CheckDivisor(std::int32_t n)
{
    if (n == 0)
        throw EInvalidOp();
}

}  // namespace

float Average(const std::int32_t* values, std::int32_t n)
{
    float sum = 0.0f;
    for (std::int32_t i = 0; i < n; ++i)
        sum = StoreSingle(static_cast<double>(sum) + static_cast<double>(values[i]));
    CheckDivisor(n);
    return StoreSingle(static_cast<double>(sum) / static_cast<double>(n));
}

float StandardDeviation(const std::int32_t* values, std::int32_t n, float mean)
{
    float sumOfSquares = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        const double d = StoreDouble(static_cast<double>(values[i]) - static_cast<double>(mean));
        sumOfSquares = StoreSingle(static_cast<double>(sumOfSquares) + d * d);
    }
    CheckDivisor(n);
    const double variance = StoreDouble(static_cast<double>(sumOfSquares) / static_cast<double>(n));
    return StoreSingle(std::sqrt(variance));
}

std::vector<std::int32_t> WithinBand(const std::int32_t* values, std::int32_t n, float mean,
                                     float deviation)
{
    const double halfWidth = BandFactor * static_cast<double>(deviation);
    const double lower = static_cast<double>(mean) - halfWidth;
    const double upper = static_cast<double>(mean) + halfWidth;

    std::vector<std::int32_t> kept;
    for (std::int32_t i = 0; i < n; ++i) {
        const double v = values[i];
        if (lower < v && v < upper)
            kept.push_back(values[i]);
    }
    return kept;
}

}  // namespace inkstat
