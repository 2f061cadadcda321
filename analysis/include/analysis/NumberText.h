#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace inkstat {

// Plain decimal digits, "-" for a negative value: "6720", "0", "-12".
std::string IntegerText(std::int32_t value);

// The value widened exactly to double and written with 15 significant digits,
// a half in the 16th digit rounded away from zero, trailing zeros dropped:
//   5759.39990234375f  -> "5759.39990234375"
//   2048.333251953125f -> "2048.33325195313"   (exact half, rounds up)
//   0.0f, -0.0f        -> "0"
//   1e20f              -> "1.00000002004088E20"
//   1e-5f              -> "9.99999974737875E-6"
// Fixed notation while the rounded integer part has at most 15 digits and the
// magnitude is at least 0.0001, scientific otherwise. decimalSeparator is
// inserted as given and may be several bytes long.
std::string StatisticText(float value, std::string_view decimalSeparator);

}  // namespace inkstat
