#pragma once
// Icons for tests: real images in each format the browser decodes, and hostile ones.

#include <cstdint>
#include <string>
#include <string_view>

namespace zuvo::testing {

// One colour, 0xRRGGBB, fully opaque.
std::string sample_png(std::uint32_t width, std::uint32_t height, std::uint32_t rgb = 0xd010e0);
std::string sample_jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t rgb, bool progressive = false);
std::string sample_webp(std::uint32_t width, std::uint32_t height, std::uint32_t rgb);
// An ICO with a 16 by 16 two-colour bitmap whose left half the mask makes clear, a 32-bit
// bitmap of `side` and a PNG of 48 pixels, all in `rgb`; or the two-colour bitmap alone.
enum class IcoImages { All, TwoColourOnly };
std::string sample_ico(std::uint32_t side, std::uint32_t rgb, IcoImages images = IcoImages::All);

// A PNG header declaring width by height, with no pixels behind it.
std::string png_claiming(std::uint32_t width, std::uint32_t height);
// A small SVG whose drawing grows without bound: each level draws the one before ten times.
std::string svg_bomb();

// "data:{type};base64,{bytes}"
std::string data_url(std::string_view type, std::string_view bytes);

} // namespace zuvo::testing
