#pragma once
// PNG in and out of straight 8-bit RGBA, through libpng.

#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// Straight (not premultiplied) RGBA, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Any PNG colour type and depth, converted to 8-bit RGBA. The error is libpng's message.
// An image of more than `max_pixels` is refused before its pixels are read.
Result<RgbaImage> decode_png(std::string_view bytes, std::uint64_t max_pixels = UINT64_MAX);

// 8-bit RGBA with fast compression and an adaptive filter choice per row.
Result<std::string> encode_png(const RgbaImage& image);

} // namespace zuvo
