// The ink scan against the fastest pass over the same bytes that the C library
// offers: memchr looking for a byte value the picture does not hold. Compare
// the ratio of the two, not the absolute times, across machines. The ink count
// is measured on the path that the processor picks and on each path directly,
// so that the baseline's figure comes from an AVX2 machine too.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "analysis/Analysis.h"
#include "analysis/InkCountPaths.h"

namespace inkstat {
namespace {

constexpr std::int32_t Size = 256;
constexpr std::size_t RowBytes = Size * 3;

// A white card with a few thick pen strokes, about as much ink as a
// handwritten sample holds.
std::vector<std::uint8_t> StrokeSample(int hand)
{
    std::vector<std::uint8_t> bytes(RowBytes * Size, 0xFF);
    const double radius = 4.0 + hand * 0.3;
    const double strokes[][4] = {{40, 60, 110, 60},   {40, 60, 40, 200},   {110, 60, 110, 200},
                                 {40, 200, 110, 200}, {130, 40, 130, 230}, {130, 90, 220, 90},
                                 {220, 90, 200, 230}, {150, 150, 230, 150}};
    for (std::int32_t y = 0; y < Size; ++y)
        for (std::int32_t x = 0; x < Size; ++x)
            for (const auto& s : strokes) {
                const double dx = s[2] - s[0], dy = s[3] - s[1];
                double t = ((x - s[0]) * dx + (y - s[1]) * dy) / (dx * dx + dy * dy);
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                if (std::hypot(x - (s[0] + t * dx), y - (s[1] + t * dy)) <= radius) {
                    std::memset(&bytes[static_cast<std::size_t>(y) * RowBytes + 3 * x], 0, 3);
                    break;
                }
            }
    return bytes;
}

std::span<const std::uint8_t> RowOf(const std::vector<std::uint8_t>& bytes, std::int32_t row)
{
    return std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(row) * RowBytes,
                                                        RowBytes);
}

void MemchrFloor(benchmark::State& state)
{
    const std::vector<std::uint8_t> sample = StrokeSample(0);
    for (auto _ : state) {
        const void* found = std::memchr(sample.data(), 0x7F, sample.size());
        benchmark::DoNotOptimize(found);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(MemchrFloor);

void ProjectionTotalOfOneSample(benchmark::State& state)
{
    const std::vector<std::uint8_t> sample = StrokeSample(0);
    const RowAccess rowOf = [&sample](std::int32_t row) { return RowOf(sample, row); };
    for (auto _ : state)
        benchmark::DoNotOptimize(ProjectionTotal(rowOf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(ProjectionTotalOfOneSample);

// Each way of counting in the same run, whichever the processor would pick:
// the baseline is what a processor without AVX2 runs.
void ProjectionTotalOnPath(benchmark::State& state, InkCountPaths::Path path)
{
    if (!InkCountPaths::Runs(path)) {
        state.SkipWithError("this processor does not run this path");
        return;
    }
    const std::vector<std::uint8_t> sample = StrokeSample(0);
    const RowAccess rowOf = [&sample](std::int32_t row) { return RowOf(sample, row); };
    for (auto _ : state)
        benchmark::DoNotOptimize(InkCountPaths::ProjectionTotalOn(path, rowOf));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK_CAPTURE(ProjectionTotalOnPath, Avx2, InkCountPaths::Path::Avx2);
BENCHMARK_CAPTURE(ProjectionTotalOnPath, Baseline, InkCountPaths::Path::Baseline);

void RunAnalysisOfSixSamples(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> samples;
    for (int hand = 0; hand < 6; ++hand)
        samples.push_back(StrokeSample(hand));
    const SampleRowAccess rowOf = [&samples](int sample, std::int32_t row) {
        return RowOf(samples[static_cast<std::size_t>(sample - 1)], row);
    };
    std::string fields[11];
    const SetFieldText setText = [&fields](int field, const std::string& text) {
        fields[field - 1] = text;
    };
    for (auto _ : state) {
        RunAnalysis(rowOf, setText, ".");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RunAnalysisOfSixSamples);

void StatisticTextOfAMean(benchmark::State& state)
{
    float value = 5759.39990234375f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(StatisticText(value, "."));
    }
}
BENCHMARK(StatisticTextOfAMean);

}  // namespace
}  // namespace inkstat
