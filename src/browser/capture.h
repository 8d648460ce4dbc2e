#pragma once
// The rules of a full-page capture, without a page: reading the page's measurements,
// choosing the strip offsets, stitching strips into one image, the scripts that scroll
// the page and hide its fixed elements, and the default file name.

#include "browser/png.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvo::capture {

// Tallest page captured, in CSS pixels, and largest image, in pixels (400 MB of RGBA).
inline constexpr std::uint32_t kMaxPageHeight = 30000;
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// Answers a string: "[innerWidth, page height, innerHeight, scrollX, scrollY]" as JSON.
inline constexpr const char* kPageDimensionsScript
    = "JSON.stringify([window.innerWidth, Math.max(document.documentElement.scrollHeight, "
      "document.body?.scrollHeight || 0), window.innerHeight, window.scrollX, window.scrollY])";

// In CSS pixels: width and height rounded up, step (one strip) rounded down and at least 1.
struct PageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t step = 1;
    double scroll_x = 0;
    double scroll_y = 0;
};

// Reads the measurement script's text. Refuses text that is not an array of numbers, an
// array of other than five finite numbers of at least zero, and a page of zero width or of
// a height outside 1..kMaxPageHeight.
Result<PageDimensions> read_page_dimensions(std::string_view text);

// 0, step, 2·step, … below height − step, then height − step itself: every strip but the
// last is a full step below the one before; the last ends at the page's bottom.
std::vector<std::uint32_t> strip_offsets(std::uint32_t height, std::uint32_t step);

// The offsets of a page whose view is really `view_height` CSS pixels tall. A page can only
// be as many strips as its height takes at the view's own height; a measurement that asks
// for more (a viewport far smaller than the view) is refused rather than taken at its word.
Result<std::vector<std::uint32_t>> plan_strips(const PageDimensions& page, double view_height);

// The pixel size of the stitched image: the first strip's width, and the page's height at
// that width's scale. Refused past kMaxImagePixels.
struct CanvasSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1;
};
Result<CanvasSize> canvas_size(std::uint32_t first_strip_width, std::uint32_t css_width, std::uint32_t css_height);

// The image the strips are copied into, one strip at a time, so that only one decoded strip
// and the canvas are ever held. Its pixel width is the first strip's; its scale, that width
// over the page's CSS width.
class StripCanvas {
public:
    static Result<StripCanvas> create(std::uint32_t first_strip_width, std::uint32_t css_width,
                                      std::uint32_t css_height);
    // Copies a strip with its top at `offset` CSS pixels, clipped at the canvas edges; later
    // strips cover earlier ones. The scale and the offsets are rounded, so a strip never starts
    // below the end of the one before it, and the `last` one ends at the canvas's bottom (its
    // snapshot ends at the page's). A strip whose offset lies below the canvas is skipped. A
    // strip of another pixel width is refused.
    Status add(std::uint32_t offset, const RgbaImage& strip, bool last);
    Result<std::string> encode() const;

    std::uint32_t width() const { return m_image.width; }
    std::uint32_t height() const { return m_image.height; }

private:
    StripCanvas() = default;
    RgbaImage m_image;
    double m_scale = 1;
    std::uint32_t m_filled_to = 0; // the row below the strips copied so far
};

// Stitches PNG strips (offset, bytes), decoding one at a time.
Result<std::string> stitch_png_strips(const std::vector<std::pair<std::uint32_t, std::string>>& strips,
                                      std::uint32_t css_width, std::uint32_t css_height);

// Scripts, each answering a string. The marker attribute is "data-zuvo-shot-" + capture id.
// Measuring marks the document in the browser's world of the page, where the page cannot
// reach; a strip answers kPageLeft instead of scrolling once the page shows another document.
inline constexpr const char* kPageLeft = "left";
std::string measure_page_script(const std::string& capture_id);
std::string strip_scroll_script(std::uint32_t offset, const std::string& capture_id);
std::string scroll_restore_script(double x, double y);
std::string sticky_hide_script(const std::string& capture_id);
std::string sticky_show_script(const std::string& capture_id);

// The save panel's default name from the page title: ASCII letters, digits, "_" and "-"
// kept, every other character "-", hyphens trimmed from both ends, at most 80 characters,
// "webpage" when nothing is left, then ".png".
std::string screenshot_filename(std::string_view title);

// The shortest decimal text without exponent that reads back as `value` ("0", "12.5").
std::string shortest_decimal(double value);

} // namespace zuvo::capture
