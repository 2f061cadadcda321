/*
 * Turns six samples into figures in one pass: ink totals, their mean and deviation, then both
 * again over the totals near the mean. Input and output go through the caller's two callbacks, and
 * no state outlives a run. Exceptions pass straight to the caller.
 */
#include "analysis/AnalysisRun.h"

#include <array>
#include <vector>

#include "analysis/InkProjection.h"
#include "analysis/NumberText.h"
#include "analysis/SampleStatistics.h"

namespace inkstat {

namespace {

constexpr int SampleCount = 6;

enum Field : int {
    // The totals take SampleCount consecutive fields from here, 1 to 6, so a larger count would
    // run into MeanField.
    FirstTotalField = 1,
    MeanField = 7,
    DeviationField = 8,
    KeptCountField = 9,
    KeptMeanField = 10,
    KeptDeviationField = 11,
};

}  // namespace

void RunAnalysis(const SampleRowAccess& rowOf, const SetFieldText& setText,
                 std::string_view decimalSeparator)
{
    std::array<std::int32_t, SampleCount> totals{};
    for (int k = 0; k < SampleCount; ++k) {
        const int sample = k + 1;
        totals[k] =
            ProjectionTotal([&rowOf, sample](std::int32_t row) { return rowOf(sample, row); });
        setText(FirstTotalField + k, IntegerText(totals[k]));
    }

    float mean = Average(totals.data(), SampleCount);
    setText(MeanField, StatisticText(mean, decimalSeparator));
    float deviation = StandardDeviation(totals.data(), SampleCount, mean);
    setText(DeviationField, StatisticText(deviation, decimalSeparator));

    // Both bounds are exclusive: six equal totals give deviation 0 and keep nothing, so field 9
    // shows "0" and the next Average throws EInvalidOp.
    const std::vector<std::int32_t> kept = WithinBand(totals.data(), SampleCount, mean, deviation);
    const auto count = static_cast<std::int32_t>(kept.size());
    setText(KeptCountField, IntegerText(count));

    // The kept list is already a plain array of count values: the
    // recomputation reads it where it is.
    mean = Average(kept.data(), count);
    setText(KeptMeanField, StatisticText(mean, decimalSeparator));
    // Measured about the kept values' mean, so mean must be reassigned first.
    deviation = StandardDeviation(kept.data(), count, mean);
    setText(KeptDeviationField, StatisticText(deviation, decimalSeparator));
}

}  // namespace inkstat
