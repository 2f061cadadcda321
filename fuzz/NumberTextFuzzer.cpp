// StatisticText of any float bit pattern and IntegerText of any int32.
//
// Four bytes (little endian) are both the float's bits and the integer; a
// fifth, where there is one, picks the decimal separator. A finite value's
// text must equal the reference's, hold at most 15 significant digits, keep to
// the fixed and scientific forms, and read back, with strtod in the C locale,
// to a double that rounds to the same float. NaN and the infinities raise
// EInvalidOp.

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>

#include "Reference.h"
#include "analysis/Analysis.h"

namespace inkstat {
namespace {

[[noreturn]] void Fail(const std::string& what, std::uint32_t bits)
{
    std::fprintf(stderr, "%s; input bits 0x%08x (%a)\n", what.c_str(), bits,
                 static_cast<double>(std::bit_cast<float>(bits)));
    std::abort();
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Checks the text's form and gives it back with a full stop for the
// separator; the form is -?digits(.digits)?(E-?digits)?, with no leading zero
// but a lone one before the separator, no trailing zero after it, no
// separator without digits after it, and a single digit before it in the
// scientific form.
std::string CheckedForm(const std::string& text, std::string_view separator, std::uint32_t bits)
{
    std::string plain;
    std::size_t i = 0;
    auto fail = [&](const char* why) { Fail("\"" + text + "\": " + why, bits); };
    if (i < text.size() && text[i] == '-')
        plain += text[i++];
    const std::size_t integerStart = i;
    while (i < text.size() && IsDigit(text[i]))
        plain += text[i++];
    const std::size_t integerDigits = i - integerStart;
    if (integerDigits == 0)
        fail("no integer digits");
    if (integerDigits > 1 && text[integerStart] == '0')
        fail("a leading zero");
    std::size_t fractionDigits = 0;
    if (text.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        plain += '.';
        while (i < text.size() && IsDigit(text[i])) {
            plain += text[i++];
            ++fractionDigits;
        }
        if (fractionDigits == 0)
            fail("a separator without digits after it");
        if (text[i - 1] == '0')
            fail("a trailing zero");
    }
    if (i < text.size() && text[i] == 'E') {
        plain += text[i++];
        if (integerDigits != 1 || text[integerStart] == '0')
            fail("scientific without one non-zero digit before the separator");
        if (i < text.size() && text[i] == '-')
            plain += text[i++];
        const std::size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i]))
            plain += text[i++];
        if (i == exponentStart || (text[exponentStart] == '0'))
            fail("an exponent that is empty, zero or with a leading zero");
    }
    if (i != text.size())
        fail("characters after the number");

    std::size_t significant = 0;
    bool leading = true;
    for (std::size_t k = 0; k < plain.size() && plain[k] != 'E'; ++k) {
        if (!IsDigit(plain[k]))
            continue;
        leading = leading && plain[k] == '0';
        if (!leading)
            ++significant;
    }
    if (significant > 15)
        fail("more than 15 significant digits");
    return plain;
}

void CheckStatisticText(std::uint32_t bits, std::string_view separator)
{
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value)) {
        try {
            StatisticText(value, separator);
        } catch (const EInvalidOp&) {
            return;
        }
        Fail("a text for a value that is not finite", bits);
    }

    const std::string text = StatisticText(value, separator);
    const std::string expected = reference::StatisticText(value, separator);
    if (text != expected)
        Fail("\"" + text + "\", expected \"" + expected + "\"", bits);

    const std::string plain = CheckedForm(text, separator, bits);
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    const double back = strtod_l(plain.c_str(), &end, c);
    if (end != plain.c_str() + plain.size() || static_cast<float>(back) != value)
        Fail("\"" + text + "\" reads back as another float", bits);

    const bool scientific = plain.find('E') != std::string::npos;
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool fixedRange = magnitude >= 1e-4 && std::fabs(back) < 1e15;
    if (value != 0.0f && scientific == fixedRange)
        Fail("\"" + text + "\" in the wrong notation", bits);
}

void CheckIntegerText(std::int32_t value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string expected(buffer, result.ptr);
    const std::string text = IntegerText(value);
    if (text != expected)
        Fail("IntegerText \"" + text + "\", expected \"" + expected + "\"",
             static_cast<std::uint32_t>(value));
}

void Check(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return;
    const std::uint32_t bits = static_cast<std::uint32_t>(data[0]) |
                               static_cast<std::uint32_t>(data[1]) << 8 |
                               static_cast<std::uint32_t>(data[2]) << 16 |
                               static_cast<std::uint32_t>(data[3]) << 24;
    // The full stop, a comma, and the two bytes of U+066B, ARABIC DECIMAL
    // SEPARATOR.
    static constexpr std::string_view Separators[] = {".", ",", "\xD9\xAB"};
    const std::string_view separator = Separators[size > 4 ? data[4] % 3 : 0];
    CheckStatisticText(bits, separator);
    CheckIntegerText(static_cast<std::int32_t>(bits));
}

}  // namespace
}  // namespace inkstat

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    inkstat::Check(data, size);
    return 0;
}
