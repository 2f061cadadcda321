#include "analysis/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include <double-conversion/double-to-string.h>

#include "analysis/Exception.h"

namespace inkstat {

namespace {

constexpr int SignificantDigits = 15;

// Largest integer part, in digits, still written in fixed notation; and the
// smallest decimal exponent (value = 0.d1d2... * 10^point) of a value of at
// least 0.0001.
constexpr int MaxFixedIntegerDigits = 15;
constexpr int MinFixedPoint = -3;

}  // namespace

std::string IntegerText(std::int32_t value)
{
    std::array<char, 12> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

std::string StatisticText(float value, std::string_view decimalSeparator)
{
    // Under the program's arithmetic rules a NaN or an infinity is never
    // produced: the operation that would have made it fails instead.
    if (!std::isfinite(value))
        throw EInvalidOp();
    if (value == 0.0f)
        return "0";

    // Correctly rounded digits of the exact value; halves round away from zero.
    std::array<char, SignificantDigits + 1> digitBuffer{};
    bool negative = false;
    int length = 0;
    int point = 0;
    double_conversion::DoubleToStringConverter::DoubleToAscii(
        static_cast<double>(value), double_conversion::DoubleToStringConverter::PRECISION,
        SignificantDigits, digitBuffer.data(), static_cast<int>(digitBuffer.size()), &negative,
        &length, &point);

    std::string_view digits(digitBuffer.data(), static_cast<std::size_t>(length));
    while (digits.size() > 1 && digits.back() == '0')
        digits.remove_suffix(1);

    std::string text;
    if (negative)
        text += '-';

    if (point <= MaxFixedIntegerDigits && point >= MinFixedPoint) {
        if (point <= 0) {
            text += '0';
            text += decimalSeparator;
            text.append(static_cast<std::size_t>(-point), '0');
            text += digits;
        } else if (static_cast<std::size_t>(point) >= digits.size()) {
            text += digits;
            text.append(static_cast<std::size_t>(point) - digits.size(), '0');
        } else {
            text += digits.substr(0, static_cast<std::size_t>(point));
            text += decimalSeparator;
            text += digits.substr(static_cast<std::size_t>(point));
        }
    } else {
        text += digits.front();
        if (digits.size() > 1) {
            text += decimalSeparator;
            text += digits.substr(1);
        }
        text += 'E';
        text += IntegerText(point - 1);
    }
    return text;
}

}  // namespace inkstat
