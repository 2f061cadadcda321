/*
 * Checks the text forms of the program's numbers: integers through IntegerText, and
 * single-precision statistics through StatisticText with a decimal separator supplied by the
 * caller. A table drives the statistic checks: each row becomes a test of its own, which formats
 * the row's value with a point and compares the whole string. Separate tests then vary the
 * separator and pass values that have no decimal form. The tests share no mutable state and may
 * run in any order.
 */
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

// The minimum is a row because its magnitude, 2147483648, does not fit in 32 signed bits: negating
// it before taking digits would overflow.
TEST(IntegerText, PlainDecimalDigits)
{
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {5, "5"},
        {6720, "6720"},
        {65536, "65536"},
        {-12, "-12"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
    };
    // The rows share one assertion, so the streamed value tells which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(IntegerText(c.value), c.text) << c.value;
}

struct StatisticTextCase {
    const char* name;
    // Already rounded to single precision: 1e-5f is held as 0.00000999999974737875..., hence the
    // expected 9.99999974737875E-6 and not 1E-5.
    float value;
    const char* text;
};

// GoogleTest finds this overload through the namespace of the struct, so the two must stay
// together; a failing row is then reported by its name.
void PrintTo(const StatisticTextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Expected texts come from the exact decimal expansion of each float, rounded
// half away from zero at the 15th significant digit. The examples of the
// header are rows here, so that it cannot promise what the code does not do.
const StatisticTextCase StatisticTextCases[] = {
    {"mean of the kept totals", 5759.39990234375f, "5759.39990234375"},
    {"deviation of the totals", 406.57830810546875f, "406.578308105469"},
    {"deviation of the kept totals", 211.1280059814453125f, "211.128005981445"},
    {"short fraction", 5919.5f, "5919.5"},
    {"integer", 2048.0f, "2048"},
    {"integer with zeros", 1e10f, "10000000000"},
    {"exact half rounds up", 2048.333251953125f, "2048.33325195313"},
    {"another exact half", 2128.700927734375f, "2128.70092773438"},
    {"negative exact half rounds away from zero", -2048.333251953125f, "-2048.33325195313"},
    {"below one", 0.745356023311614990234375f, "0.745356023311615"},
    {"carry through several digits", 1.61213588714599609375f, "1.612135887146"},
    {"zero", 0.0f, "0"},
    {"negative zero", -0.0f, "0"},
    {"negative", -5919.5f, "-5919.5"},
    {"largest fixed integer part", 999999986991104.0f, "999999986991104"},
    {"sixteen integer digits", 1000000054099968.0f, "1.00000005409997E15"},
    {"smallest fixed magnitude", 0.0001000000047497451305389404296875f, "0.000100000004749745"},
    {"just below 0.0001", 0.0000999999974737875163555145263671875f, "9.99999974737875E-5"},
    {"scientific", 1e-5f, "9.99999974737875E-6"},
    {"negative scientific", -1e-5f, "-9.99999974737875E-6"},
    {"huge", 1e20f, "1.00000002004088E20"},
    {"largest float", std::numeric_limits<float>::max(), "3.40282346638529E38"},
    {"smallest normal", std::numeric_limits<float>::min(), "1.17549435082229E-38"},
    {"smallest subnormal", std::numeric_limits<float>::denorm_min(), "1.40129846432482E-45"},
    {"two to the 60th", 0x1p60f, "1.15292150460685E18"},
    {"half of the smallest fixed magnitude", 1e-4f * 0.5f, "4.99999987368938E-5"},
};

class StatisticTextTable : public testing::TestWithParam<StatisticTextCase> {};

TEST_P(StatisticTextTable, FifteenSignificantDigits)
{
    // For 2048.333251953125 the 16th digit is an exact 5, so the text ends in 313, where rounding
    // half to even would give 312. In 1.61213588714599609375 the carry turns 599 into 600, and the
    // trailing zeros are dropped.
    EXPECT_EQ(StatisticText(GetParam().value, "."), GetParam().text);
}

// The last argument derives each test's name from its row; GoogleTest needs those names to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, StatisticTextTable, testing::ValuesIn(StatisticTextCases),
                         CaseName());

TEST(StatisticTextSeparator, IsInsertedAsGiven)
{
    // U+066B, the Arabic decimal separator, is two bytes in UTF-8.
    const std::string arabic = "\u066B";
    EXPECT_EQ(StatisticText(5919.5f, ","), "5919,5");
    EXPECT_EQ(StatisticText(5759.39990234375f, arabic), "5759" + arabic + "39990234375");
    EXPECT_EQ(StatisticText(0.5f, arabic), "0" + arabic + "5");
    EXPECT_EQ(StatisticText(1e20f, arabic), "1" + arabic + "00000002004088E20");
    // Without a fraction no separator may appear.
    EXPECT_EQ(StatisticText(2048.0f, arabic), "2048");
    EXPECT_EQ(StatisticText(0x1p-100f, ","), "7,88860905221012E-31");
}

TEST(StatisticTextErrors, NonFiniteValuesAreInvalid)
{
    // NaN compares false with every limit, so a range check alone could let it through.
    EXPECT_THROW(StatisticText(std::numeric_limits<float>::quiet_NaN(), "."), EInvalidOp);
    EXPECT_THROW(StatisticText(std::numeric_limits<float>::infinity(), "."), EInvalidOp);
    EXPECT_THROW(StatisticText(-std::numeric_limits<float>::infinity(), "."), EInvalidOp);
}

}  // namespace
}  // namespace inkstat
