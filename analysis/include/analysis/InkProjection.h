#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace inkstat {

// Hands out one row of a sample, top row first: 24-bit pixels, blue byte
// first. The span covers the row's real bytes, so its length is checkable.
// Each span must stay valid until the ProjectionTotal that asked for it
// returns: the count holds several rows at once and reads them together.
using RowAccess = std::function<std::span<const std::uint8_t>(std::int32_t row)>;

// Number of ink pixels (blue byte 0) in the top-left 256 x 256 pixels of a
// sample, from 0 to 65,536. Asks for rows 0 to 255 once each, in order, and
// reads only the first 768 bytes of each.
// Errors raised by rowOf pass through unchanged; a row shorter than 768 bytes
// is refused with an Exception naming the row and its length, before any of
// it is read.
std::int32_t ProjectionTotal(const RowAccess& rowOf);

}  // namespace inkstat
