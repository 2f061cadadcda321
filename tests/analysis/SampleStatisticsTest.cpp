#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "ThrownMessage.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

// Every expected statistic is the exact single-precision result; a wider
// accumulator or a missed rounding changes the last bits and fails the
// comparison.
struct StatisticsCase {
    std::string name;
    std::vector<std::int32_t> values;
    float mean;
    float deviation;
    std::vector<std::int32_t> kept;
};

void PrintTo(const StatisticsCase& c, std::ostream* out)
{
    *out << c.name;
}

const StatisticsCase StatisticsCases[] = {
    {"built-in totals",
     {6720, 5630, 5823, 6020, 5422, 5902},
     5919.5f,
     406.57830810546875f,
     {5630, 5823, 6020, 5422, 5902}},
    // The squares add up to 222875.2000000476..., which the single-precision
    // accumulator holds as 222875.1875; a double one would give
    // 211.128021240234375.
    {"kept built-in totals",
     {5630, 5823, 6020, 5422, 5902},
     5759.39990234375f,
     211.1280059814453125f,
     {5630, 5823, 6020, 5422, 5902}},
    {"mean ending in an exact half",
     {2048, 2048, 2048, 2048, 2048, 2050},
     2048.333251953125f,
     0.745356023311614990234375f,
     {2048, 2048, 2048, 2048, 2048}},
    {"all equal", {2048, 2048, 2048, 2048, 2048}, 2048.0f, 0.0f, {}},
    {"a single value", {65536}, 65536.0f, 0.0f, {}},
    // 2^24 + 1 is not a float: each addition of 1 is rounded away, where a
    // double accumulator would give a mean of 5592406.
    {"sum rounded at every store", {16777216, 1, 1}, 5592405.5f, 7908855.0f, {16777216, 1, 1}},
    // Equal values have no deviation only while their sum fits in 24 bits:
    // here the last partial sum, 50211414, is stored as 50211416, the mean
    // rounds to 16737139, and the band keeps all three.
    {"equal values whose sum is rounded",
     {16737138, 16737138, 16737138},
     16737139.0f,
     1.0f,
     {16737138, 16737138, 16737138}},
    {"negative values", {-10, 10}, 0.0f, 10.0f, {-10, 10}},
    // Each deviation from the mean is held in double: rounded to single
    // precision it would give 0.942808985710144.
    {"deviations held in double",
     {0, 0, 2},
     0.666666686534881591796875f,
     0.94280904531478881835937500f,
     {0, 0, 2}},
};

class SampleStatisticsTable : public testing::TestWithParam<StatisticsCase> {};

TEST_P(SampleStatisticsTable, GiveTheExactSinglePrecisionResults)
{
    const StatisticsCase& c = GetParam();
    const auto n = static_cast<std::int32_t>(c.values.size());

    const float mean = Average(c.values.data(), n);
    EXPECT_EQ(mean, c.mean);
    const float deviation = StandardDeviation(c.values.data(), n, mean);
    EXPECT_EQ(deviation, c.deviation);
    EXPECT_EQ(WithinBand(c.values.data(), n, mean, deviation), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleStatisticsTable, testing::ValuesIn(StatisticsCases),
                         CaseName());

TEST(SampleStatisticsErrors, EmptyListIsAnInvalidOperation)
{
    const std::int32_t none[1] = {0};
    EXPECT_THROW(Average(none, 0), EInvalidOp);
    EXPECT_THROW(StandardDeviation(none, 0, 5.0f), EInvalidOp);
    EXPECT_EQ(ThrownMessage<EInvalidOp>([] { Average(nullptr, 0); }),
              "Invalid floating point operation");
    EXPECT_TRUE(WithinBand(nullptr, 0, 1.0f, 1.0f).empty());
}

TEST(WithinBandBounds, ValuesOnABoundAreLeftOut)
{
    // 1.64 * 50 is 82 exactly in double, so the bounds are 18 and 182.
    const std::vector<std::int32_t> values = {18, 19, 100, 181, 182, 17, 183};
    EXPECT_EQ(WithinBand(values.data(), 7, 100.0f, 50.0f),
              (std::vector<std::int32_t>{19, 100, 181}));
}

TEST(WithinBandBounds, BoundsAreNotRoundedToSinglePrecision)
{
    // The upper bound is 4583.0000219726..., which rounds to 4583 as a float:
    // 4583 lies inside the band only while the bound stays in double.
    const std::int32_t values[] = {4583};
    EXPECT_EQ(WithinBand(values, 1, 4090.875f, 300.07623291015625f),
              (std::vector<std::int32_t>{4583}));
}

// Rows at the band's edge, with totals of some hundreds of millions, where
// adjacent floats lie 16 apart: each fails if the named quantity is rounded
// to single precision.
struct BandEdgeCase {
    std::string name;
    float mean;
    float deviation;
    std::vector<std::int32_t> values;
    std::vector<std::int32_t> kept;
};

void PrintTo(const BandEdgeCase& c, std::ostream* out)
{
    *out << c.name;
}

const BandEdgeCase BandEdgeCases[] = {
    // The half-width is 164000013.12, which is 164000016 as a float.
    {"half-width",
     0.0f,
     100000008.0f,
     {164000013, 164000014, -164000013, -164000014},
     {164000013, -164000013}},
    // 1.64 as a float is 1.63999998569..., which puts the bounds near
    // +-163999998.57 instead of +-164000000.
    {"factor", 0.0f, 100000000.0f, {163999999, -163999999}, {163999999, -163999999}},
    // The half-width 164000000 is a float, the bounds -163999996 and
    // 164000004 are not: as floats both would be 164000000 away from zero.
    {"bounds",
     4.0f,
     100000000.0f,
     {164000002, 164000005, -163999995, -163999997},
     {164000002, -163999995}},
};

class BandEdgeTable : public testing::TestWithParam<BandEdgeCase> {};

TEST_P(BandEdgeTable, StaysInDoublePrecision)
{
    const BandEdgeCase& c = GetParam();
    EXPECT_EQ(WithinBand(c.values.data(), static_cast<std::int32_t>(c.values.size()), c.mean,
                         c.deviation),
              c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, BandEdgeTable, testing::ValuesIn(BandEdgeCases), CaseName());

}  // namespace
}  // namespace inkstat
