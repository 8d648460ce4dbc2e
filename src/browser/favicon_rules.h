#pragma once
// The rules of a page's icon: the script that finds the address a page declares, when the
// browser may fetch a copy, and what a fetched answer must be to become one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

// Answers the first icon link's resolved href, else "/favicon.ico" on an http(s) page's
// origin, else "". Read from the isolated world, where the page cannot change the DOM
// functions it calls.
extern const std::string_view FAVICON_SCRIPT;

inline constexpr std::size_t kFaviconByteLimit = 524288;

// A stored copy: the browser's own small PNG of the icon (icon_image.h) as a data URL, and
// its type, always "image/png".
struct FaviconCopy {
    std::string mime_type;
    std::string data_url;
};

// An icon address that is itself a base64 data: image within the limit gives the copy of
// its image; none when it holds no raster image the browser decodes (an SVG above all).
std::optional<FaviconCopy> data_url_copy(std::string_view icon_url);

// Only an http(s) icon of the page's own origin is fetched.
bool may_fetch_icon(std::string_view page_url, std::string_view icon_url);

// The type of a Content-Type header value: visible ASCII and tabs only, the part before
// ";" trimmed, beginning "image/" exactly; none otherwise.
std::optional<std::string> icon_mime_type(std::string_view content_type);

// The copy of a fetched body: 1 to kFaviconByteLimit bytes with an image type, whose
// bytes decode as a raster image.
std::optional<FaviconCopy> fetched_copy(const std::optional<std::string>& mime_type, std::string_view body);

} // namespace zuvo
