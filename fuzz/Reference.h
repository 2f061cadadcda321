#pragma once

// What the fuzz targets hold the analysis library to: each result worked out
// the slow, plain way, from the promises of the library's headers and not from
// its code. Written inside namespace inkstat so that the library's names are
// reached the same way whether they live in it or in the global namespace.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace inkstat::reference {

constexpr std::int32_t SampleSize = 256;
constexpr std::size_t RowBytes = 768;

// Ink pixels of one row's first 256 pixels: those whose first (blue) byte is 0.
// Left out of the fuzzer's coverage: its compares, run 65,536 times a picture,
// would take most of the time and tell the fuzzer nothing. Not inlined,
// since a caller's coverage would reach it there.
[[clang::no_sanitize("coverage"), gnu::noinline]] inline std::int32_t InkOfRow(const std::uint8_t* row)
{
    std::int32_t ink = 0;
    for (std::size_t x = 0; x < static_cast<std::size_t>(SampleSize); ++x)
        if (row[3 * x] == 0)
            ++ink;
    return ink;
}

// A store to memory, so that the value is rounded to its type here and not
// left in a wider register.
inline float Single(double value)
{
    volatile float stored = static_cast<float>(value);
    return stored;
}

inline double Double(double value)
{
    volatile double stored = value;
    return stored;
}

// The mean: each partial sum rounded to single precision as it is stored.
// values must not be empty.
inline float Mean(const std::vector<std::int32_t>& values)
{
    float sum = 0.0f;
    for (const std::int32_t v : values)
        sum = Single(static_cast<double>(sum) + v);
    return Single(static_cast<double>(sum) / static_cast<double>(values.size()));
}

// The population deviation about mean, the squares summed in single
// precision. values must not be empty.
inline float Deviation(const std::vector<std::int32_t>& values, float mean)
{
    float sumOfSquares = 0.0f;
    for (const std::int32_t v : values) {
        const double d = Double(v - static_cast<double>(mean));
        sumOfSquares = Single(static_cast<double>(sumOfSquares) + Double(d * d));
    }
    const double variance = Double(static_cast<double>(sumOfSquares) /
                                   static_cast<double>(values.size()));
    return Single(std::sqrt(variance));
}

// The values strictly inside mean -+ 1.64 deviations, bounds in double.
inline std::vector<std::int32_t> Band(const std::vector<std::int32_t>& values, float mean,
                                      float deviation)
{
    const double halfWidth = Double(1.64 * static_cast<double>(deviation));
    const double lower = Double(static_cast<double>(mean) - halfWidth);
    const double upper = Double(static_cast<double>(mean) + halfWidth);
    std::vector<std::int32_t> kept;
    for (const std::int32_t v : values)
        if (v > lower && v < upper)
            kept.push_back(v);
    return kept;
}

// The exact decimal expansion of a finite, non-zero value: its digits, the
// first one not 0, and the power of ten of the first digit. A float widened to
// double has at most 105 significant digits, so 150 after the point are exact
// and C's printf prints them without rounding anything.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

inline Decimal ExactDecimal(float value)
{
    char text[200];
    std::snprintf(text, sizeof text, "%.150e", static_cast<double>(value));
    Decimal d;
    const char* p = text;
    d.negative = *p == '-';
    if (d.negative)
        ++p;
    d.digits += *p;
    for (p += 2; *p != 'e'; ++p)
        d.digits += *p;
    d.exponent = std::atoi(p + 1);
    return d;
}

// The statistic text of a finite value: 15 significant digits, a 16th digit of
// 5 or more rounding the magnitude up (so an exact half goes away from zero),
// trailing zeros dropped; fixed notation for a value of at least 0.0001 whose
// rounded integer part has at most 15 digits, "E" notation otherwise.
inline std::string StatisticText(float value, std::string_view separator)
{
    if (value == 0.0f)
        return "0";
    const Decimal exact = ExactDecimal(value);
    std::string digits = exact.digits.substr(0, 15);
    int exponent = exact.exponent;
    if (exact.digits[15] >= '5') {
        int i = 14;
        while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
            digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            digits = "1" + digits.substr(0, 14);
            ++exponent;
        } else {
            ++digits[static_cast<std::size_t>(i)];
        }
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = exact.negative ? "-" : "";
    const bool fixed = exact.exponent >= -4 && exponent <= 14;
    if (!fixed) {
        text += digits[0];
        if (digits.size() > 1) {
            text += separator;
            text += digits.substr(1);
        }
        return text + "E" + std::to_string(exponent);
    }
    if (exponent < 0)
        return text + "0" + std::string(separator) +
               std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits)
        return text + digits + std::string(integerDigits - digits.size(), '0');
    return text + digits.substr(0, integerDigits) + std::string(separator) +
           digits.substr(integerDigits);
}

}  // namespace inkstat::reference
