#pragma once
// Icons as the browser keeps and shows them: small PNG images that the browser decoded and
// scaled itself. Whatever a page, a site or a bookmark file gives as an icon goes through
// here; anything that is not a raster image within bounds (SVG above all, whose drawing has
// no bound) is refused, so the interface never draws a stranger's image data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

// A stored copy is at most this wide and this high.
inline constexpr std::uint32_t kIconSide = 32;
// Larger images are not decoded at all.
inline constexpr std::uint32_t kIconSourceSide = 4096;
inline constexpr std::uint64_t kIconSourcePixels = 4u * 1024 * 1024;
// A data URL longer than this cannot be a copy the browser made.
inline constexpr std::size_t kIconCopyLimit = 16384;

inline constexpr std::string_view kIconCopyPrefix = "data:image/png;base64,";

// PNG, ICO and CUR (with PNG or BMP images inside), JPEG (baseline) or WebP bytes, scaled
// down to fit kIconSide and encoded as PNG; none for anything else.
std::optional<std::string> icon_png(std::string_view bytes);

// "data:image/png;base64,…" of icon_png's result.
std::optional<std::string> icon_copy(std::string_view bytes);

// The browser's copy of a "data:image/…;base64,…" address: what icon_copy makes of its
// bytes. A copy the browser made comes back unchanged.
std::optional<std::string> icon_copy_of_data_url(std::string_view data_url);

} // namespace zuvo
