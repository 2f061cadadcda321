/*
 * Checks a whole analysis run through its two callbacks, one that hands over sample rows and one
 * that takes the text for a numbered field. A fake window stands behind both: it owns the samples,
 * keeps the last text given for a field and logs the calls, so a test can compare results and
 * order alike. The tests cover the texts themselves, the separator, the sequence of calls, and
 * what is already written when a run ends in an exception. Samples and fields are numbered from 1,
 * as the callbacks receive them.
 */
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SyntheticSample.h"
#include "ThrownMessage.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

// Six synthetic samples and eleven fields, with a log of every row read and
// field written, in the order they happen.
class FakeWindow {
public:
    explicit FakeWindow(const std::array<std::int32_t, 6>& inkCounts)
    {
        for (std::size_t i = 0; i < inkCounts.size(); ++i)
            samples_[i] = std::make_unique<SyntheticSample>(inkCounts[i]);
    }

    // The sample number must lie in 1 to 6, since the index is not checked here. The window takes
    // ownership and destroys the picture it held before.
    void Replace(int sample, std::unique_ptr<SyntheticSample> picture)
    {
        samples_[static_cast<std::size_t>(sample - 1)] = std::move(picture);
    }

    void Run(std::string_view separator = ".")
    {
        RunAnalysis(
            [this](int sample, std::int32_t row) {
                // Logged before the row is fetched, so that a read that throws still shows in the
                // log.
                log_.push_back("read " + std::to_string(sample) + ":" + std::to_string(row));
                return samples_.at(static_cast<std::size_t>(sample - 1))->Row(row);
            },
            [this](int field, const std::string& text) {
                log_.push_back("write " + std::to_string(field));
                fields_.at(static_cast<std::size_t>(field - 1)) = text;
            },
            separator);
    }

    const std::array<std::string, 11>& Fields() const { return fields_; }
    void SetField(int field, std::string text)
    {
        fields_.at(static_cast<std::size_t>(field - 1)) = std::move(text);
    }
    const std::vector<std::string>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    std::array<std::unique_ptr<SyntheticSample>, 6> samples_;
    std::array<std::string, 11> fields_;
    std::vector<std::string> log_;
};

constexpr std::array<std::int32_t, 6> BuiltInTotals = {6720, 5630, 5823, 6020, 5422, 5902};

using Texts = std::array<std::string, 11>;

TEST(RunAnalysis, WritesTheElevenTexts)
{
    // Fields 7 to 9 hold the mean, the deviation (dividing by 6, not 5) and the count within the
    // band; 10 and 11 repeat mean and deviation for those counted. With the built-in totals 6720
    // lies 1.97 deviations above 5919.5 and drops out, while 5422, 1.22 below, stays: 28797 / 5
    // gives 5759.4, shown as its nearest single-precision value. In the second case that value is
    // 2048.333251953125, whose final 5 must round up at 15 digits.
    const struct {
        const char* name;
        std::array<std::int32_t, 6> totals;
        Texts texts;
    } cases[] = {
        {"built-in totals",
         BuiltInTotals,
         {"6720", "5630", "5823", "6020", "5422", "5902", "5919.5", "406.578308105469", "5",
          "5759.39990234375", "211.128005981445"}},
        {"mean ending in an exact half",
         {2048, 2048, 2048, 2048, 2048, 2050},
         {"2048", "2048", "2048", "2048", "2048", "2050", "2048.33325195313", "0.745356023311615",
          "5", "2048", "0"}},
        {"all within the band",
         {0, 1, 2, 3, 4, 5},
         {"0", "1", "2", "3", "4", "5", "2.5", "1.70782518386841", "6", "2.5", "1.70782518386841"}},
    };
    for (const auto& c : cases) {
        FakeWindow window(c.totals);
        window.Run();
        EXPECT_EQ(window.Fields(), c.texts) << c.name;
        // The fields now hold the first run's texts, and a repeat must neither add to them nor
        // carry totals over.
        window.Run();
        EXPECT_EQ(window.Fields(), c.texts) << c.name << ", second run";
    }
}

TEST(RunAnalysis, UsesTheGivenDecimalSeparator)
{
    FakeWindow window(BuiltInTotals);
    // This separator takes two bytes in UTF-8, so it must be passed on as a string, not a single
    // char.
    window.Run("\u066B");
    EXPECT_EQ(window.Fields()[6], "5919\u066B5");
    EXPECT_EQ(window.Fields()[9], "5759\u066B39990234375");
    EXPECT_EQ(window.Fields()[8], "5");
}

TEST(RunAnalysis, MeasuresAndWritesEachSampleBeforeReadingTheNext)
{
    FakeWindow window(BuiltInTotals);
    window.Run();

    // Comparing the whole log, 6 * 257 + 5 = 1547 entries, also rules out repeated or extra calls.
    std::vector<std::string> expected;
    for (int sample = 1; sample <= 6; ++sample) {
        for (int row = 0; row < 256; ++row)
            expected.push_back("read " + std::to_string(sample) + ":" + std::to_string(row));
        expected.push_back("write " + std::to_string(sample));
    }
    for (int field = 7; field <= 11; ++field)
        expected.push_back("write " + std::to_string(field));
    EXPECT_EQ(window.Log(), expected);
}

// Equal totals have a deviation of 0 and none counts as inside the band, so the count is 0 and the
// mean of those counted has nothing to divide by.
TEST(RunAnalysis, EqualTotalsFailAfterTheCount)
{
    const struct {
        const char* name;
        std::int32_t total;
        const char* mean;
    } cases[] = {
        {"all white", 0, "0"},
        {"equal totals", 5000, "5000"},
        {"all black", 65536, "65536"},
    };
    for (const auto& c : cases) {
        FakeWindow window({c.total, c.total, c.total, c.total, c.total, c.total});
        // Old texts tell a field left alone from one written as empty.
        window.SetField(10, "old mean");
        window.SetField(11, "old deviation");
        EXPECT_EQ(ThrownMessage<EInvalidOp>([&] { window.Run(); }),
                  "Invalid floating point operation")
            << c.name;
        const std::string total = std::to_string(c.total);
        const Texts expected = {total,  total, total, total,      total,          total,
                                c.mean, "0",   "0",   "old mean", "old deviation"};
        EXPECT_EQ(window.Fields(), expected) << c.name;
        EXPECT_EQ(window.Log().back(), "write 9") << c.name;
    }
}

TEST(RunAnalysis, RowErrorStopsTheRunAfterTheEarlierSamples)
{
    // A height of 255 fails only at the last row, 255, so even a nearly finished sample must leave
    // its field unwritten.
    const struct {
        const char* name;
        int sample;
        std::int32_t width, height;
        std::string message;
    } cases[] = {
        {"shallow sample 4", 4, 256, 255, "Scan line index out of range"},
        {"shallow sample 1", 1, 256, 10, "Scan line index out of range"},
        {"narrow sample 6", 6, 200, 256,
         "Row 0 of the sample holds 600 bytes, fewer than the 768 of 256 pixels"},
    };
    for (const auto& c : cases) {
        FakeWindow window(BuiltInTotals);
        window.Replace(c.sample, std::make_unique<SyntheticSample>(0, c.width, c.height));
        EXPECT_EQ(ThrownMessage<Exception>([&] { window.Run(); }), c.message) << c.name;
        // Fields 7 to 11 fall in the empty branch in every case, as no sample number exceeds 6.
        for (int field = 1; field <= 11; ++field) {
            const std::string& text = window.Fields()[static_cast<std::size_t>(field - 1)];
            if (field < c.sample)
                EXPECT_EQ(text, std::to_string(BuiltInTotals[static_cast<std::size_t>(field - 1)]))
                    << c.name << ", field " << field;
            else
                EXPECT_EQ(text, "") << c.name << ", field " << field;
        }
    }
}

}  // namespace
}  // namespace inkstat
