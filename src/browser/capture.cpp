/*
 * Turns a page's measurements into scroll offsets, joins the snapshots taken at those offsets into
 * one PNG, and builds the scripts to run in the page meanwhile. The text answered by the measuring
 * script goes through read_page_dimensions into plan_strips, whose offsets feed both
 * strip_scroll_script and the stitching. StripCanvas takes its scale from the first strip's width
 * and then expects strips from top to bottom, because each placement depends on how far the
 * earlier ones filled the image. The scripts of one capture must share one capture id: measuring
 * stores it in the window, scrolling compares it, and hiding and showing use it to find the same
 * elements.
 */
#include "browser/capture.h"

#include "core/json.h"
#include "core/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace zuvo::capture {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxFilenameStem = 80;

std::uint32_t saturate_u32(double value)
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 as well.
    if (!(value > 0))
        return 0;
    if (value >= double(kU32Max))
        return kU32Max;
    // Only values above 0 and below the maximum get here; converting a double outside the target's
    // range would be undefined behaviour.
    return std::uint32_t(value);
}

// The result serves as an attribute name and inside a CSS attribute selector, so the id must be
// made of characters valid in both.
std::string marker_attribute(const std::string& capture_id)
{
    return "data-zuvo-shot-" + capture_id;
}

// Replaces each "{}" of `pattern` by the next value.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    // Inserted values are not scanned again, so a "{}" inside a value stays as it is. Once the
    // values run out, further pairs are copied literally, and a lone "{" is always literal, which
    // lets the patterns hold ordinary JavaScript braces.
    std::string out;
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

Result<PageDimensions> read_page_dimensions(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed)
        return Error { "could not read webpage dimensions: " + parsed.message() };
    const Json& value = parsed.value();
    if (!value.is_array())
        return Error { "could not read webpage dimensions: " + json_type_error(value, "an array").message };
    std::vector<double> numbers;
    for (const auto& item : value) {
        if (!item.is_number())
            return Error { "could not read webpage dimensions: " + json_type_error(item, "a number").message };
        numbers.push_back(item.get<double>());
    }
    // Checked before any rounding: the indexing below relies on there being exactly five entries.
    if (numbers.size() != 5
        || std::any_of(numbers.begin(), numbers.end(), [](double n) { return !std::isfinite(n) || n < 0; }))
        return Error { "the webpage returned invalid dimensions" };

    PageDimensions page;
    page.width = saturate_u32(std::ceil(numbers[0]));
    page.height = saturate_u32(std::ceil(numbers[1]));
    // A view height of 0.5 floors to 0 and is raised to 1, since a step of 0 would never advance.
    page.step = std::max<std::uint32_t>(saturate_u32(std::floor(numbers[2])), 1);
    page.scroll_x = numbers[3];
    page.scroll_y = numbers[4];
    // Tested after rounding up, so a height of 29999.2 counts as 30000 and passes, while a huge
    // one saturates and is refused here.
    if (page.width == 0 || page.height == 0 || page.height > kMaxPageHeight)
        return Error { "page height must be between 1 and " + std::to_string(kMaxPageHeight)
                       + " CSS pixels to capture" };
    return page;
}

// For height 2500 and step 1000 the limit is 1500: the offsets are 0, 1000 and then 1500, cut back
// from 2000, so the last two strips overlap by 500. A page no taller than one step gets the single
// offset 0.
std::vector<std::uint32_t> strip_offsets(std::uint32_t height, std::uint32_t step)
{
    step = std::max<std::uint32_t>(step, 1);
    const std::uint32_t limit = step >= height ? 0 : height - step;
    std::vector<std::uint32_t> offsets { 0 };
    std::uint32_t candidate = 0;
    while (candidate < limit) {
        const std::uint32_t last = offsets.back();
        candidate = last > kU32Max - step ? kU32Max : last + step;
        const std::uint32_t next = std::min(candidate, limit);
        if (next == last)
            break;
        offsets.push_back(next);
    }
    return offsets;
}

Result<std::vector<std::uint32_t>> plan_strips(const PageDimensions& page, double view_height)
{
    const std::uint32_t real_step = std::max<std::uint32_t>(saturate_u32(std::floor(view_height)), 1);
    // A strip taller than the view would leave a gap below each snapshot; one far shorter
    // multiplies the strips a page can make us take.
    const std::uint32_t step = std::min(page.step, real_step);
    // With a real step of 800, a page step of 400 is still accepted and 399 is refused, which
    // keeps the plan to about twice the strips the view itself needs. The product is taken in 64
    // bits so that doubling cannot wrap.
    if (std::uint64_t(step) * 2 < real_step)
        return Error { "the webpage returned invalid dimensions" };
    return strip_offsets(page.height, step);
}

Result<CanvasSize> canvas_size(std::uint32_t first_strip_width, std::uint32_t css_width, std::uint32_t css_height)
{
    if (first_strip_width == 0 || css_width == 0)
        return Error { "could not decode a webpage screenshot: the image is empty" };
    CanvasSize size;
    size.width = first_strip_width;
    size.scale = double(first_strip_width) / double(css_width);
    // A strip 1500 pixels wide for 1000 CSS pixels gives scale 1.5, so a CSS height of 1001
    // becomes 1501.5 and then 1502 rows. Rounding up keeps the page's last partial row.
    size.height = saturate_u32(std::ceil(size.scale * double(css_height)));
    // Widened before multiplying: the product of two 32-bit sizes can exceed 32 bits and would
    // otherwise wrap below the limit.
    if (std::uint64_t(size.width) * size.height > kMaxImagePixels)
        return Error { "the webpage is too tall to capture as one PNG image" };
    return size;
}

Result<StripCanvas> StripCanvas::create(std::uint32_t first_strip_width, std::uint32_t css_width,
                                        std::uint32_t css_height)
{
    const auto size = TRY(canvas_size(first_strip_width, css_width, css_height));
    StripCanvas canvas;
    canvas.m_scale = size.scale;
    canvas.m_image.width = size.width;
    canvas.m_image.height = size.height;
    // Transparent black where no strip lands.
    canvas.m_image.rgba.assign(std::size_t(size.width) * size.height * 4, 0);
    return canvas;
}

Status StripCanvas::add(std::uint32_t offset, const RgbaImage& strip, bool last)
{
    if (strip.width != m_image.width)
        return Error { "the webpage changed width while it was being captured" };
    // The copy below trusts the strip's stated height, so its buffer must really hold that many
    // rows.
    if (strip.rgba.size() < std::size_t(strip.width) * strip.height * 4)
        return Error { "could not decode a webpage screenshot: the image data is short" };
    std::uint32_t y = saturate_u32(std::round(m_scale * double(offset)));
    if (y >= m_image.height)
        return {};
    // On a zoomed page the scale comes from a viewport width in whole CSS pixels and each
    // offset lands on a fraction of a device pixel: placed by rounding alone, a strip may start
    // a row below where the one before it ended, and the last end a row above the bottom.
    if (last && strip.height < m_image.height)
        y = std::max(y, m_image.height - strip.height);
    // Applied after the bottom alignment, so closing a gap wins over touching the bottom. At scale
    // 1.5 an offset of 333 rounds to row 500; if the earlier strips end at 499, the strip starts
    // there instead. Nothing is filled at first, so the first strip lands on row 0.
    y = std::min(y, m_filled_to);
    const std::size_t rows = std::min<std::size_t>(strip.height, m_image.height - y);
    const std::size_t stride = std::size_t(m_image.width) * 4;
    // One block copy is enough because equal widths, checked above, give strip and canvas the same
    // row length.
    std::memcpy(m_image.rgba.data() + stride * y, strip.rgba.data(), stride * rows);
    // Takes the maximum because a short strip may end above rows that are already filled.
    m_filled_to = std::max(m_filled_to, std::uint32_t(y + rows));
    return {};
}

Result<std::string> StripCanvas::encode() const
{
    auto encoded = encode_png(m_image);
    if (!encoded)
        return Error { "could not encode full-page screenshot: " + encoded.message() };
    return encoded;
}

Result<std::string> stitch_png_strips(const std::vector<std::pair<std::uint32_t, std::string>>& strips,
                                      std::uint32_t css_width, std::uint32_t css_height)
{
    if (strips.empty())
        return Error { "the webpage produced no screenshot" };
    // Empty until the first strip is decoded, since the canvas size depends on that strip's pixel
    // width.
    std::optional<StripCanvas> canvas;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        auto strip = decode_png(strips[i].second);
        if (!strip)
            return Error { "could not decode a webpage screenshot: " + strip.message() };
        if (!canvas)
            canvas = TRY(StripCanvas::create(strip.value().width, css_width, css_height));
        // The last strip is known by its position in the list, so the list must be in ascending
        // offset order.
        TRY(canvas->add(strips[i].first, strip.value(), i + 1 == strips.size()));
    }
    return canvas->encode();
}

std::string measure_page_script(const std::string& capture_id)
{
    // The comma expression stores the id and then yields the measurements, so one evaluation does
    // both. It has to run before the strip scripts, which compare this id and answer kPageLeft
    // when it differs.
    return fill("(window.__zuvoShot = '{}', {})", { capture_id, kPageDimensionsScript });
}

std::string strip_scroll_script(std::uint32_t offset, const std::string& capture_id)
{
    // Scrolling with 'instant' overrides a page's own smooth scrolling, which would still be
    // moving after the script has answered.
    return fill("window.__zuvoShot !== '{}' ? '{}' : (window.scrollTo({left: 0, top: {}, behavior: 'instant'}), 'ok')",
                { capture_id, kPageLeft, std::to_string(offset) });
}

std::string scroll_restore_script(double x, double y)
{
    return fill("window.scrollTo({left: {}, top: {}, behavior: 'instant'}); 'ok'",
                { shortest_decimal(x), shortest_decimal(y) });
}

std::string sticky_hide_script(const std::string& capture_id)
{
    // Hiding by visibility keeps each element's space, so the layout does not shift between
    // strips. The dataset property zuVoShot becomes the attribute data-zu-vo-shot, which is
    // distinct from the marker attribute and is what the show script looks up to remove the style.
    return fill("(() => { const key = '{}'; const style = document.createElement('style'); style.dataset.zuVoShot = "
                "'{}'; style.textContent = '[' + key + '=\"1\"] { visibility: hidden !important; }'; "
                "document.documentElement.appendChild(style); for (const element of document.querySelectorAll('*')) "
                "{ const position = getComputedStyle(element).position; if (position === 'fixed' || position === "
                "'sticky') element.setAttribute(key, '1'); } return 'ok'; })()",
                { marker_attribute(capture_id), capture_id });
}

std::string sticky_show_script(const std::string& capture_id)
{
    // The optional chaining lets this run without error when no such style element exists.
    return fill("(() => { const key = '{}'; for (const element of document.querySelectorAll('[' + key + "
                "'=\"1\"]')) element.removeAttribute(key); "
                "document.querySelector('style[data-zu-vo-shot=\"{}\"]')?.remove(); return 'ok'; })()",
                { marker_attribute(capture_id), capture_id });
}

std::string screenshot_filename(std::string_view title)
{
    std::string name;
    for (std::size_t i = 0; i < title.size();) {
        const std::size_t length = decode_utf8(title, i).length;
        // A multi-byte character gives one hyphen, not one per byte: "Café Menu!" becomes
        // "Caf--Menu-" and, after trimming, "Caf--Menu".
        name += length == 1 && is_name_character(title[i]) ? title[i] : '-';
        i += length;
    }
    const auto first = name.find_first_not_of('-');
    if (first == std::string::npos) {
        name.clear();
    } else {
        name = name.substr(first, name.find_last_not_of('-') - first + 1);
    }
    // The name is pure ASCII by now, so cutting by bytes cannot split a character. The extension
    // is added afterwards and is not counted in the limit.
    if (name.size() > kMaxFilenameStem)
        name.resize(kMaxFilenameStem);
    if (name.empty())
        name = "webpage";
    return name + ".png";
}

std::string shortest_decimal(double value)
{
    // Without an exponent the largest double takes 309 digits and the smallest positive one 326
    // characters, so finite values fit.
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc())
        return "0";
    return std::string(buffer, end);
}

} // namespace zuvo::capture
