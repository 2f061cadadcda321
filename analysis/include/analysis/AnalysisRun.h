#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace inkstat {

// Row access of sample 1..6: row 0..255 -> that row's bytes.
using SampleRowAccess = std::function<std::span<const std::uint8_t>(int sample, std::int32_t row)>;

// Replaces the whole text of field 1..11.
using SetFieldText = std::function<void(int field, const std::string& text)>;

// One whole analysis: fields 1-6 get the six projection totals, 7 and 8 their
// mean and deviation, 9 the count inside the band, 10 and 11 the mean and
// deviation of the values kept. Each field is written as soon as its value is
// known, so when an error stops the run the earlier fields hold this run's
// texts and the later ones are untouched.
void RunAnalysis(const SampleRowAccess& rowOf, const SetFieldText& setText,
                 std::string_view decimalSeparator);

}  // namespace inkstat
