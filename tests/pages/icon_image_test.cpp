// The browser's icon copies: every raster format it decodes becomes a small PNG of the same
// picture, and hostile bytes (an SVG that never finishes drawing, images declaring huge
// sizes, damaged files) become nothing, quickly.

#include "browser/icon_image.h"
#include "browser/png.h"
#include "support/icon_samples.h"

#include <gtest/gtest.h>

#include <glib.h>

using namespace zuvo;
using namespace zuvo::testing;

namespace {

constexpr std::uint32_t kColour = 0x2080c0;

RgbaImage decoded(const std::string& copy)
{
    EXPECT_TRUE(copy.starts_with(kIconCopyPrefix)) << copy.substr(0, 40);
    gsize length = 0;
    guchar* raw = g_base64_decode(copy.substr(kIconCopyPrefix.size()).c_str(), &length);
    auto image = decode_png(std::string_view(reinterpret_cast<const char*>(raw), length));
    g_free(raw);
    EXPECT_TRUE(image.ok());
    return image.ok() ? image.value() : RgbaImage {};
}

// The pixel at (x, y) as 0xRRGGBBAA.
std::uint32_t pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    const auto* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool near(std::uint32_t a, std::uint32_t b)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (d > 6 || d < -6)
            return false;
    }
    return true;
}

TEST(IconImage, RasterFormatsBecomeSmallPngsOfTheSamePicture)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t width, height;
    } cases[] = {
        { "small PNG", sample_png(16, 16, kColour), 16, 16 },
        { "large PNG", sample_png(512, 512, kColour), kIconSide, kIconSide },
        { "wide PNG", sample_png(300, 75, kColour), kIconSide, 8 },
        { "tall PNG one pixel wide", sample_png(1, 400, kColour), 1, kIconSide },
        { "JPEG", sample_jpeg(64, 64, kColour), kIconSide, kIconSide },
        { "WebP", sample_webp(20, 10, kColour), 20, 10 },
        { "ICO: its 32-pixel bitmap", sample_ico(32, kColour), 32, 32 },
        { "ICO: its 48-pixel PNG, scaled", sample_ico(24, kColour), kIconSide, kIconSide },
        { "ICO: two colours and a mask", sample_ico(32, kColour, IcoImages::TwoColourOnly), 16, 16 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = icon_copy(c.bytes);
        ASSERT_TRUE(copy);
        EXPECT_LE(copy->size(), kIconCopyLimit);
        auto image = decoded(*copy);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_TRUE(near(pixel(image, image.width - 1, image.height - 1), kColour << 8 | 0xff))
            << std::hex << pixel(image, image.width - 1, image.height - 1);
        // A copy the browser made is its own copy.
        EXPECT_EQ(icon_copy_of_data_url(*copy), copy);
    }
    // The mask of the two-colour bitmap clears its left half.
    auto masked = decoded(*icon_copy(sample_ico(32, kColour, IcoImages::TwoColourOnly)));
    EXPECT_EQ(pixel(masked, 0, 0) & 0xff, 0u);
    EXPECT_EQ(pixel(masked, 15, 15) & 0xff, 0xffu);
}

TEST(IconImage, HostileAndDamagedBytesGiveNoCopy)
{
    std::string ico_pointing_outside = sample_ico(32, kColour);
    ico_pointing_outside[6 + 12] = char(0xff); // the first entry's offset, far past the end
    ico_pointing_outside[6 + 16 + 15] = char(0x7f); // the second one's
    ico_pointing_outside[6 + 32 + 15] = char(0x7f); // the third one's
    std::string ico_of_many = sample_ico(32, kColour);
    ico_of_many[4] = char(0xff); // claims 65535 entries in a few hundred bytes
    ico_of_many[5] = char(0xff);
    std::string cut_png = sample_png(64, 64, kColour);
    cut_png.resize(cut_png.size() / 2);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        { "SVG", svg_bomb() },
        { "PNG claiming 100000 by 100000", png_claiming(100000, 100000) },
        { "PNG claiming 5000 by 1", png_claiming(5000, 1) },
        { "PNG cut short", cut_png },
        { "progressive JPEG", sample_jpeg(64, 64, kColour, true) },
        { "ICO pointing past its end", ico_pointing_outside },
        { "text", "<html>not an icon</html>" },
        { "nothing", "" },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(icon_copy(c.bytes)) << c.name;
    // Entries that do exist are still found among the missing ones.
    EXPECT_TRUE(icon_copy(ico_of_many));
}

TEST(IconImage, DataAddressesGiveTheCopyOfTheirBytes)
{
    const auto png = sample_png(64, 64, kColour);
    auto copy = icon_copy_of_data_url(data_url("image/png", png));
    ASSERT_TRUE(copy);
    EXPECT_EQ(decoded(*copy).width, kIconSide);
    // The declared type does not matter, the bytes do.
    EXPECT_EQ(icon_copy_of_data_url(data_url("image/x-icon", png)), copy);
    EXPECT_FALSE(icon_copy_of_data_url(data_url("image/svg+xml", svg_bomb())));
    EXPECT_FALSE(icon_copy_of_data_url(data_url("image/png", svg_bomb())));
    EXPECT_FALSE(icon_copy_of_data_url("data:image/svg+xml," + svg_bomb()));
    EXPECT_FALSE(icon_copy_of_data_url(data_url("text/html", png)));
    EXPECT_FALSE(icon_copy_of_data_url("data:image/png;base64,"));
}

} // namespace
