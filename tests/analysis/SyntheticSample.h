#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/Analysis.h"

// A white 24-bit picture of any size whose first inkCount pixels, in reading
// order, are black.
class SyntheticSample {
public:
    explicit SyntheticSample(std::int32_t inkCount, std::int32_t width = 256,
                             std::int32_t height = 256)
        : width_(width), height_(height), bytes_(static_cast<std::size_t>(width * height * 3), 0xFF)
    {
        for (std::int32_t i = 0; i < inkCount; ++i)
            SetPixel(i % width, i / width, 0, 0, 0);
    }

    void SetPixel(std::int32_t x, std::int32_t y, std::uint8_t blue, std::uint8_t green,
                  std::uint8_t red)
    {
        std::uint8_t* pixel = &bytes_[static_cast<std::size_t>((y * width_ + x) * 3)];
        pixel[0] = blue;
        pixel[1] = green;
        pixel[2] = red;
    }

    std::int32_t Height() const { return height_; }

    // Exactly the row's bytes, so that reading past them is a detectable
    // fault; rows past the bottom are refused as a bitmap refuses them.
    std::span<const std::uint8_t> Row(std::int32_t y) const
    {
        if (y < 0 || y >= height_)
            throw inkstat::Exception("Scan line index out of range");
        const auto rowBytes = static_cast<std::size_t>(width_ * 3);
        return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(y) * rowBytes,
                                                             rowBytes);
    }

private:
    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint8_t> bytes_;
};
