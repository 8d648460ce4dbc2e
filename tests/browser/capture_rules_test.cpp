// The rules of a full-page capture on synthetic strips: measurements, offsets, the strip
// bound, stitching with a fixed header, the canvas limit, scripts and file names.

#include "browser/capture.h"
#include "browser/png.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace zuvo;
using namespace zuvo::capture;

namespace {

using Colour = std::array<std::uint8_t, 4>;

RgbaImage solid(std::uint32_t width, std::uint32_t height, Colour colour)
{
    RgbaImage image { width, height, {} };
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        image.rgba.insert(image.rgba.end(), colour.begin(), colour.end());
    return image;
}

// A strip as the view shows it: `header` rows of the fixed header on top, then the body.
std::string strip_png(std::uint32_t width, std::uint32_t height, Colour body, std::uint32_t header = 0,
                      Colour header_colour = { 0, 0, 0, 255 })
{
    auto image = solid(width, height, body);
    for (std::uint32_t y = 0; y < header && y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            std::copy(header_colour.begin(), header_colour.end(),
                      image.rgba.begin() + (std::size_t(y) * width + x) * 4);
    return encode_png(image).value();
}

Colour pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const auto* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

constexpr Colour kRed { 255, 0, 0, 255 };
constexpr Colour kGreen { 0, 255, 0, 255 };
constexpr Colour kBlue { 0, 0, 255, 255 };
constexpr Colour kHeader { 20, 20, 20, 255 };
constexpr Colour kClear { 0, 0, 0, 0 };

const std::string kHeightRefusal = "page height must be between 1 and 30000 CSS pixels to capture";

TEST(CaptureRules, PageDimensionsAreReadOrRefusedWithTheirSentence)
{
    struct Case {
        const char* text;
        std::string error; // empty: accepted
        PageDimensions expected;
    };
    const Case cases[] = {
        { "[800.2, 2500.5, 600.9, 0, 12.5]", "", { 801, 2501, 600, 0, 12.5 } },
        { "[800, 30000, 600, 0, 0]", "", { 800, 30000, 600, 0, 0 } },
        { "[800, 300, 0.4, -0, 0]", "", { 800, 300, 1, 0, 0 } }, // a step is at least 1; -0 passes
        { "[800, 30001, 600, 0, 0]", kHeightRefusal, {} },
        { "[800, 0, 600, 0, 0]", kHeightRefusal, {} },
        { "[0, 1000, 600, 0, 0]", kHeightRefusal, {} },
        { "[1e300, 1e300, 600, 0, 0]", kHeightRefusal, {} },
        { "[800, 1000, 600, -1, 0]", "the webpage returned invalid dimensions", {} },
        { "[800, 1000, 600, 0]", "the webpage returned invalid dimensions", {} },
        { "[800, 1000, 600, 0, 0, 0]", "the webpage returned invalid dimensions", {} },
        { "[]", "the webpage returned invalid dimensions", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_page_dimensions(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.message(), c.error);
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(read->width, c.expected.width);
        EXPECT_EQ(read->height, c.expected.height);
        EXPECT_EQ(read->step, c.expected.step);
        EXPECT_EQ(read->scroll_x, c.expected.scroll_x);
        EXPECT_EQ(read->scroll_y, c.expected.scroll_y);
    }
    // Not an array of numbers: the reader's own words follow.
    for (const char* text : { "not json", "{\"a\": 1}", "[800, null, 600, 0, 0]", "\"[1,2,3,4,5]\"" }) {
        auto read = read_page_dimensions(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_TRUE(read.message().starts_with("could not read webpage dimensions: ")) << read.message();
        EXPECT_GT(read.message().size(), std::string("could not read webpage dimensions: ").size());
    }
}

TEST(CaptureRules, OffsetsStepDownThePageAndEndAtItsBottom)
{
    struct Case {
        std::uint32_t height, step;
        std::vector<std::uint32_t> offsets;
    };
    const Case cases[] = {
        { 1000, 400, { 0, 400, 600 } },
        { 1200, 400, { 0, 400, 800 } },
        { 401, 400, { 0, 1 } },
        { 400, 400, { 0 } },
        { 10, 400, { 0 } },
        { 5, 0, { 0, 1, 2, 3, 4 } }, // a step is at least 1
        { 4294967295u, 4294967295u, { 0 } },
        { 4294967295u, 2147483648u, { 0, 2147483647u } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_offsets(c.height, c.step), c.offsets) << c.height << " by " << c.step;
}

TEST(CaptureRules, StripsAreBoundByTheViewsRealHeight)
{
    // A page measured with a 1-pixel viewport in a 600-pixel view would take 29,400 strips.
    PageDimensions lying { 800, 30000, 1, 0, 0 };
    auto refused = plan_strips(lying, 600);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "the webpage returned invalid dimensions");

    // A viewport taller than the view would leave gaps: the view's height is the step.
    PageDimensions tall_viewport { 800, 1500, 900, 0, 0 };
    EXPECT_EQ(plan_strips(tall_viewport, 600.7).value(), (std::vector<std::uint32_t> { 0, 600, 900 }));

    // A zoomed view measures a little differently; the page's own step is kept then.
    PageDimensions zoomed { 800, 1000, 400, 0, 0 };
    EXPECT_EQ(plan_strips(zoomed, 401.5).value(), (std::vector<std::uint32_t> { 0, 400, 600 }));
}

TEST(CaptureRules, StripsStitchIntoThePagesBandsWithTheHeaderOnTopOnly)
{
    // Page 1000 CSS pixels tall in a 400-pixel view at scale 2; the first strip shows the
    // fixed header, later ones were taken with it hidden. The last strip (offset 600)
    // overwrites the lower 200 CSS pixels of the second.
    const std::vector<std::pair<std::uint32_t, std::string>> strips {
        { 0, strip_png(8, 800, kRed, 60, kHeader) },
        { 400, strip_png(8, 800, kGreen) },
        { 600, strip_png(8, 800, kBlue) },
    };
    auto png = stitch_png_strips(strips, 4, 1000);
    ASSERT_TRUE(png.ok()) << png.message();
    auto image = decode_png(png.value()).value();
    ASSERT_EQ(image.width, 8u);
    ASSERT_EQ(image.height, 2000u);
    struct Row {
        std::uint32_t y;
        Colour colour;
    };
    for (const Row row : { Row { 0, kHeader },
                           { 59, kHeader },
                           { 60, kRed },
                           { 799, kRed },
                           { 800, kGreen },
                           { 1199, kGreen },
                           { 1200, kBlue },
                           { 1999, kBlue } }) {
        EXPECT_EQ(pixel(image, 0, row.y), row.colour) << "row " << row.y;
        EXPECT_EQ(pixel(image, 7, row.y), row.colour) << "row " << row.y;
    }
}

TEST(CaptureRules, OneStripAndUncoveredRows)
{
    // A page no taller than its view is one strip; rows no strip reaches stay transparent.
    auto one = decode_png(stitch_png_strips({ { 0, strip_png(3, 5, kRed) } }, 3, 5).value()).value();
    EXPECT_EQ(one.height, 5u);
    EXPECT_EQ(pixel(one, 2, 4), kRed);
    auto gap = decode_png(stitch_png_strips({ { 0, strip_png(3, 2, kRed) } }, 3, 5).value()).value();
    EXPECT_EQ(pixel(gap, 0, 1), kRed);
    EXPECT_EQ(pixel(gap, 0, 2), kClear);
    // A strip whose offset lies below the canvas is skipped, not copied out of bounds.
    auto skipped = stitch_png_strips({ { 0, strip_png(3, 2, kRed) }, { 9, strip_png(3, 2, kBlue) } }, 3, 5);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(pixel(decode_png(skipped.value()).value(), 0, 4), kClear);
}

// A zoomed page as the engine measures it, in a view 960 by 711 device pixels: its viewport in
// whole CSS pixels, so the scale read from its width is off a little, and snapshots of the
// view's whole device rows. The strips meet and the last one reaches the bottom.
TEST(CaptureRules, ZoomedStripsLeaveNoTransparentRow)
{
    struct Case {
        double zoom;
        std::uint32_t inner_width;
        std::uint32_t inner_height;
        std::uint32_t page_height;
    };
    for (const Case c : { Case { 1.0, 960, 711, 2521 }, Case { 1.1, 872, 646, 2294 }, Case { 1.2, 799, 592, 2105 },
                          Case { 1.5, 640, 474, 1692 } }) {
        SCOPED_TRACE("zoom " + std::to_string(c.zoom));
        const auto offsets = strip_offsets(c.page_height, c.inner_height);
        std::vector<std::pair<std::uint32_t, std::string>> strips;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            strips.emplace_back(offsets[i], strip_png(960, 711, i % 2 ? kGreen : kBlue, i == 0 ? 40 : 0, kHeader));
        auto png = stitch_png_strips(strips, c.inner_width, c.page_height);
        ASSERT_TRUE(png.ok()) << png.message();
        auto image = decode_png(png.value()).value();
        std::vector<std::uint32_t> transparent;
        for (std::uint32_t y = 0; y < image.height; ++y)
            if (pixel(image, 0, y) == kClear || pixel(image, 959, y) == kClear)
                transparent.push_back(y);
        EXPECT_TRUE(transparent.empty()) << image.height
                                         << " rows, transparent: " << ::testing::PrintToString(transparent);
        EXPECT_EQ(pixel(image, 0, 0), kHeader);
        EXPECT_EQ(pixel(image, 0, image.height - 1), offsets.size() % 2 ? kBlue : kGreen)
            << "the last strip at the bottom";
    }
}

TEST(CaptureRules, StitchingFailuresSayWhatWentWrong)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::string>> strips;
        std::string error_start;
    };
    const Case cases[] = {
        { "no strips", {}, "the webpage produced no screenshot" },
        { "not a PNG", { { 0, "not a png" } }, "could not decode a webpage screenshot: " },
        { "second strip not a PNG",
          { { 0, strip_png(4, 4, kRed) }, { 2, "\x89PNG\r\n\x1a\n" } },
          "could not decode a webpage screenshot: " },
        { "width changed",
          { { 0, strip_png(4, 4, kRed) }, { 2, strip_png(5, 4, kRed) } },
          "the webpage changed width while it was being captured" },
    };
    for (const auto& c : cases) {
        auto stitched = stitch_png_strips(c.strips, 4, 6);
        ASSERT_FALSE(stitched.ok()) << c.name;
        EXPECT_TRUE(stitched.message().starts_with(c.error_start)) << c.name << ": " << stitched.message();
    }
}

TEST(CaptureRules, TheImageMayHoldAHundredMillionPixelsAndNoMore)
{
    struct Case {
        std::uint32_t strip_width, css_width, css_height;
        bool accepted;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        { 10000, 10000, 10000, true, 10000, 10000 }, // exactly 100,000,000
        { 10000, 10000, 10001, false, 0, 0 }, // one row more
        { 1600, 800, 1000, true, 1600, 2000 }, // backing scale 2
        { 5000, 2500, 30000, false, 0, 0 }, // 5000 x 60000
        { 4294967295u, 1, 30000, false, 0, 0 }, // no overflow on the way
    };
    for (const auto& c : cases) {
        auto size = canvas_size(c.strip_width, c.css_width, c.css_height);
        ASSERT_EQ(size.ok(), c.accepted) << c.strip_width << "x" << c.css_height;
        if (c.accepted) {
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        } else {
            EXPECT_EQ(size.message(), "the webpage is too tall to capture as one PNG image");
        }
    }
}

TEST(CaptureRules, DefaultFileNamesFromTitles)
{
    struct Case {
        std::string title;
        std::string name;
    };
    const Case cases[] = {
        { "Hello, World!", "Hello--World.png" },
        { "***", "webpage.png" },
        { "", "webpage.png" },
        { std::string(100, 'a'), std::string(80, 'a') + ".png" },
        { "\xc3\x89t\xc3\xa9", "t.png" }, // Été: one hyphen per letter
        { "a\xc3\xa9"
          "b",
          "a-b.png" },
        { "snake_case-name 2", "snake_case-name-2.png" },
        { "../../etc/passwd", "etc-passwd.png" },
        { "a\xff"
          "b",
          "a-b.png" }, // a stray byte is one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(screenshot_filename(c.title), c.name) << c.title;
}

TEST(CaptureRules, ScriptsCarryTheirValues)
{
    EXPECT_EQ(strip_scroll_script(600, "42"),
              "window.__zuvoShot !== '42' ? 'left' : (window.scrollTo({left: 0, top: "
              "600, behavior: 'instant'}), 'ok')");
    EXPECT_EQ(measure_page_script("42"), std::string("(window.__zuvoShot = '42', ") + kPageDimensionsScript + ")");
    EXPECT_EQ(scroll_restore_script(0, 12.5), "window.scrollTo({left: 0, top: 12.5, behavior: 'instant'}); 'ok'");
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>> {
             { 0, "0" }, { 12.5, "12.5" }, { 0.1, "0.1" }, { 1e21, "1000000000000000000000" }, { 1234.25, "1234.25" } })
        EXPECT_EQ(shortest_decimal(value), text);
    const auto hide = sticky_hide_script("42");
    EXPECT_NE(hide.find("const key = 'data-zuvo-shot-42'"), std::string::npos);
    EXPECT_NE(hide.find("style.dataset.zuVoShot = '42'"), std::string::npos);
    const auto show = sticky_show_script("42");
    EXPECT_NE(show.find("style[data-zu-vo-shot=\"42\"]"), std::string::npos);
    EXPECT_EQ(show.find("{}"), std::string::npos);
}

} // namespace
