// RunAnalysis over six fuzzed samples, with a field sink that records every
// write and a row access that checks every read.
//
// Four bytes make a sample: its ink count (17 bits, the first two bytes and
// the lowest bit of the third, modulo 65,537), where its ink starts (the rest
// of the third) and its height (the fourth); a seventh group's first byte picks the
// decimal separator. The run must read each sample's rows 0 to 255 in order
// and write its total before it reads the next sample, then write fields 7 to
// 11 in order with the reference's texts; a sample with fewer than 256 rows
// stops it with the row access's error after the fields of the samples
// before, and a band that keeps no total stops it with EInvalidOp after field
// 9.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Reference.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

using reference::RowBytes;
using reference::SampleSize;

constexpr int SampleCount = 6;
constexpr std::size_t BytesPerSample = 4;

class MissingRow : public Exception {
public:
    MissingRow() : Exception("Scan line index out of range") {}
};

// A white picture whose ink pixels, ink in reading order from first and
// wrapping round, are blue 0 with a green and red of their own. Each row is a
// heap block of exactly 768 bytes.
class Sample {
public:
    // Out of the fuzzer's coverage, as the reference's pixel count is.
    [[clang::no_sanitize("coverage"), gnu::noinline]] Sample(std::int32_t ink, std::int32_t first,
                                              std::int32_t height, std::uint8_t shade)
        : height_(height)
    {
        for (std::int32_t y = 0; y < std::min(height, SampleSize); ++y) {
            rows_.emplace_back(new std::uint8_t[RowBytes]);
            std::fill_n(rows_.back().get(), RowBytes, std::uint8_t{0xFF});
        }
        for (std::int32_t i = 0; i < ink; ++i) {
            const std::int32_t pixel = (first + i) % (SampleSize * SampleSize);
            const std::int32_t y = pixel / SampleSize;
            if (y >= height)
                continue;
            std::uint8_t* bytes = rows_[static_cast<std::size_t>(y)].get() + 3 * (pixel % SampleSize);
            bytes[0] = 0;
            bytes[1] = shade;
            bytes[2] = static_cast<std::uint8_t>(~shade);
        }
    }

    std::int32_t Height() const { return height_; }

    std::span<const std::uint8_t> Row(std::int32_t y) const
    {
        if (y >= height_)
            throw MissingRow();
        return {rows_[static_cast<std::size_t>(y)].get(), RowBytes};
    }

private:
    std::int32_t height_;
    std::vector<std::unique_ptr<std::uint8_t[]>> rows_;
};

std::string IntegerReference(std::int32_t value)
{
    char buffer[16];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

using Writes = std::vector<std::pair<int, std::string>>;

std::string Describe(const Writes& writes, const std::string& error)
{
    std::string text;
    for (const auto& [field, value] : writes)
        text += "  Edit" + std::to_string(field) + " \"" + value + "\"\n";
    return text + "  then " + error + "\n";
}

void Check(const std::uint8_t* data, std::size_t size)
{
    if (size < SampleCount * BytesPerSample)
        return;
    std::vector<std::unique_ptr<Sample>> samples;
    for (int k = 0; k < SampleCount; ++k) {
        const std::uint8_t* b = data + k * BytesPerSample;
        const std::int32_t ink = (b[0] | b[1] << 8 | (b[2] & 1) << 16) % (SampleSize * SampleSize + 1);
        const std::int32_t height = b[3] < 224 ? SampleSize : (b[3] - 224) * 8;
        samples.push_back(std::make_unique<Sample>(ink, (b[2] >> 1) * 517, height, b[2]));
    }
    static constexpr std::string_view Separators[] = {".", ",", "\xD9\xAB"};
    const std::string_view separator =
        Separators[size > SampleCount * BytesPerSample ? data[SampleCount * BytesPerSample] % 3 : 0];

    // The writes and the error that the steps of a run give.
    Writes expected;
    std::string expectedError = "(none)";
    std::vector<std::int32_t> totals;
    for (int k = 0; k < SampleCount && expectedError == "(none)"; ++k) {
        const Sample& sample = *samples[static_cast<std::size_t>(k)];
        if (sample.Height() < SampleSize) {
            expectedError = "Scan line index out of range";
            break;
        }
        std::int32_t total = 0;
        for (std::int32_t y = 0; y < SampleSize; ++y)
            total += reference::InkOfRow(sample.Row(y).data());
        totals.push_back(total);
        expected.emplace_back(k + 1, IntegerReference(total));
    }
    if (expectedError == "(none)") {
        float mean = reference::Mean(totals);
        float deviation = reference::Deviation(totals, mean);
        expected.emplace_back(7, reference::StatisticText(mean, separator));
        expected.emplace_back(8, reference::StatisticText(deviation, separator));
        const std::vector<std::int32_t> kept = reference::Band(totals, mean, deviation);
        expected.emplace_back(9, IntegerReference(static_cast<std::int32_t>(kept.size())));
        if (kept.empty()) {
            expectedError = "Invalid floating point operation";
        } else {
            mean = reference::Mean(kept);
            deviation = reference::Deviation(kept, mean);
            expected.emplace_back(10, reference::StatisticText(mean, separator));
            expected.emplace_back(11, reference::StatisticText(deviation, separator));
        }
    }

    // Rows are checked as they are read: the next row of the sample whose
    // field is the next to be written.
    Writes writes;
    int readingSample = 1;
    std::int32_t nextRow = 0;
    auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "%s\nexpected:\n%s", what.c_str(),
                     Describe(expected, expectedError).c_str());
        std::abort();
    };
    const SampleRowAccess rowOf = [&](int sample, std::int32_t row) {
        if (sample != readingSample || row != nextRow)
            fail("read sample " + std::to_string(sample) + " row " + std::to_string(row) +
                 " where sample " + std::to_string(readingSample) + " row " +
                 std::to_string(nextRow) + " was next, after\n" + Describe(writes, "..."));
        ++nextRow;
        return samples[static_cast<std::size_t>(sample - 1)]->Row(row);
    };
    const SetFieldText setText = [&](int field, const std::string& text) {
        if (field <= SampleCount) {
            if (field != readingSample || nextRow != SampleSize)
                fail("Edit" + std::to_string(field) + " written while reading sample " +
                     std::to_string(readingSample) + " at row " + std::to_string(nextRow));
            ++readingSample;
            nextRow = 0;
        }
        writes.emplace_back(field, text);
    };

    std::string error = "(none)";
    bool rightType = true;
    try {
        RunAnalysis(rowOf, setText, separator);
    } catch (const MissingRow& e) {
        error = e.what();
    } catch (const EInvalidOp& e) {
        error = e.what();
    } catch (const Exception& e) {
        error = e.what();
        rightType = false;
    }
    if (writes != expected || error != expectedError || !rightType)
        fail("the run wrote\n" + Describe(writes, error));
}

}  // namespace
}  // namespace inkstat

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    inkstat::Check(data, size);
    return 0;
}
