// The ink count on every way of counting, against a pixel-by-pixel count.
//
// The input picks the way of counting, how many rows the picture has, which
// stored row the access hands out for each row index, each row's length and
// the picture's bytes. Every row is a heap block of its own, exactly its
// length; a row longer than 768 bytes has its tail poisoned, so that a read of
// any byte past the first 768 stops the run under AddressSanitizer.

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Reference.h"
#include "analysis/Analysis.h"
#include "analysis/InkCountPaths.h"

namespace inkstat {
namespace {

using reference::RowBytes;
using reference::SampleSize;

// What the row access raises past the picture's last row; its own type, so
// that the target sees the error arrive unchanged.
class MissingRow : public Exception {
public:
    MissingRow() : Exception("Scan line index out of range") {}
};

class Row {
public:
    Row(std::size_t length, const std::uint8_t* bytes) : length_(length)
    {
        bytes_.reset(new std::uint8_t[length]);
        if (length > 0)
            std::memcpy(bytes_.get(), bytes, length);
        if (length > RowBytes)
            ASAN_POISON_MEMORY_REGION(bytes_.get() + RowBytes, length - RowBytes);
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row()
    {
        if (length_ > RowBytes)
            ASAN_UNPOISON_MEMORY_REGION(bytes_.get() + RowBytes, length_ - RowBytes);
    }

    std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), length_}; }

private:
    std::size_t length_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

// A row's length from one byte: mostly exactly 768, sometimes longer, and
// sometimes short, from one byte short to empty.
std::size_t RowLength(std::uint8_t code)
{
    static constexpr std::size_t ShortLengths[] = {767, 766, 765, 764, 761, 760, 752, 744,
                                                   736, 512, 384, 100, 3,   2,   1,   0};
    if (code < 208)
        return RowBytes;
    if (code < 240)
        return RowBytes + (code - 208u) * 3u + 1u;
    return ShortLengths[code - 240u];
}

// The bytes of 256 rows of 768, pattern repeated over them, or fill where
// there is no pattern.
std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t>& pattern, std::uint8_t fill)
{
    std::vector<std::uint8_t> bytes(RowBytes * SampleSize, fill);
    if (pattern.empty())
        return bytes;
    const std::size_t first = std::min(pattern.size(), bytes.size());
    std::memcpy(bytes.data(), pattern.data(), first);
    for (std::size_t done = first; done < bytes.size(); done += done)
        std::memcpy(bytes.data() + done, bytes.data(), std::min(done, bytes.size() - done));
    return bytes;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void Check(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    enum class Entry { ProjectionTotal, Baseline, Avx2 };
    const auto entry = static_cast<Entry>(input.ConsumeIntegralInRange<int>(0, 2));
    const auto heightCode = input.ConsumeIntegral<std::uint16_t>();
    const std::int32_t height = heightCode < 0x8000 ? SampleSize : heightCode % (SampleSize + 1);
    const int order = input.ConsumeIntegralInRange<int>(0, 2);
    const bool varyLengths = input.ConsumeBool();
    const std::uint8_t fill = input.ConsumeIntegral<std::uint8_t>();

    // Row index -> stored row: top-down, bottom-up as a bitmap stores it, or
    // any mapping, one stored row handed out for several indices.
    std::vector<std::size_t> storedRow(SampleSize);
    for (std::int32_t y = 0; y < SampleSize; ++y)
        storedRow[static_cast<std::size_t>(y)] =
            order == 0   ? static_cast<std::size_t>(y)
            : order == 1 ? static_cast<std::size_t>(SampleSize - 1 - y)
                         : input.ConsumeIntegral<std::uint8_t>();
    std::vector<std::size_t> lengths(SampleSize, RowBytes);
    if (varyLengths)
        for (std::size_t& length : lengths)
            length = RowLength(input.ConsumeIntegral<std::uint8_t>());

    // The picture's bytes repeat the rest of the input over the rows' first
    // 768 bytes; past them every byte is 0, ink if it were counted.
    const std::vector<std::uint8_t> pattern = input.ConsumeRemainingBytes<std::uint8_t>();
    const std::vector<std::uint8_t> picture = Repeated(pattern, fill);
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<std::uint8_t> bytes;
    for (std::size_t s = 0; s < static_cast<std::size_t>(SampleSize); ++s) {
        bytes.assign(std::max(lengths[s], RowBytes), 0);
        std::memcpy(bytes.data(), picture.data() + s * RowBytes, RowBytes);
        rows.push_back(std::make_unique<Row>(lengths[s], bytes.data()));
    }

    // The outcome the header promises: the first row that is missing or short
    // stops the count, after rows 0 to it have been asked for.
    std::string expectedError;
    bool expectMissingRow = false;
    std::int32_t expectedTotal = 0;
    std::int32_t lastRowAsked = SampleSize - 1;
    for (std::int32_t y = 0; y < SampleSize; ++y) {
        if (y >= height) {
            expectMissingRow = true;
            expectedError = "Scan line index out of range";
            lastRowAsked = y;
            break;
        }
        const Row& row = *rows[storedRow[static_cast<std::size_t>(y)]];
        if (row.Bytes().size() < RowBytes) {
            expectedError = "Row " + std::to_string(y) + " of the sample holds " +
                            std::to_string(row.Bytes().size()) +
                            " bytes, fewer than the 768 of 256 pixels";
            lastRowAsked = y;
            break;
        }
        expectedTotal += reference::InkOfRow(row.Bytes().data());
    }

    std::int32_t nextRow = 0;
    const RowAccess rowOf = [&](std::int32_t y) -> std::span<const std::uint8_t> {
        if (y != nextRow)
            Fail("asked for row " + std::to_string(y) + " where row " + std::to_string(nextRow) +
                 " was next");
        ++nextRow;
        if (y >= height)
            throw MissingRow();
        return rows[storedRow[static_cast<std::size_t>(y)]]->Bytes();
    };

    std::int32_t total = -1;
    std::string error = "(none)";
    bool missingRow = false;
    try {
        switch (entry) {
        case Entry::ProjectionTotal:
            total = ProjectionTotal(rowOf);
            break;
        case Entry::Baseline:
            total = InkCountPaths::ProjectionTotalOn(InkCountPaths::Path::Baseline, rowOf);
            break;
        case Entry::Avx2:
            total = InkCountPaths::ProjectionTotalOn(InkCountPaths::Path::Avx2, rowOf);
            break;
        }
    } catch (const MissingRow& e) {
        missingRow = true;
        error = e.what();
    } catch (const Exception& e) {
        error = e.what();
    }

    if (expectedError.empty()) {
        if (total != expectedTotal)
            Fail("total " + std::to_string(total) + " (error " + error + "), expected " +
                 std::to_string(expectedTotal));
    } else if (error != expectedError || missingRow != expectMissingRow) {
        Fail("error \"" + error + "\", expected \"" + expectedError + "\"");
    }
    if (nextRow != lastRowAsked + 1)
        Fail("asked for rows 0 to " + std::to_string(nextRow - 1) + ", expected 0 to " +
             std::to_string(lastRowAsked));
}

}  // namespace
}  // namespace inkstat

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    inkstat::Check(data, size);
    return 0;
}
