// The fixed application configuration: policy text, served paths and their types, the
// configured window and the default icon.

#include "config/app_config.h"

#include <gtest/gtest.h>

#include <set>

using namespace zuvo::config;

TEST(AppConfig, ProductAndWindow)
{
    // The expected values are written out as literals, so changing a configured value means
    // changing it here as well.
    EXPECT_EQ(kProductName, "Zuvo");
    EXPECT_EQ(kVersion, "0.1.4");
    EXPECT_EQ(kIdentifier, "org.zuvo.Browser");
    const auto& main = main_window();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Zuvo");
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 800);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_FALSE(main.file_drop_enabled);
    EXPECT_FALSE(main.center);
    // A further window takes its label from the argument and loads the same document as the main
    // one.
    auto further = browser_window("browser-window-4");
    EXPECT_EQ(further.label, "browser-window-4");
    EXPECT_EQ(further.url, "index.html");
}

TEST(AppConfig, ContentSecurityPolicy)
{
    // Without hashes the policy ends in script-src 'self'. With one hash the text differs only by
    // a space and the hash at the very end, which counts as a script source because no other
    // directive follows.
    EXPECT_EQ(configured_content_security_policy(),
              "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
              "style-src 'self' 'unsafe-inline'; script-src 'self'");
    // The hash joins script-src, the last directive.
    EXPECT_EQ(content_security_policy({ "'sha256-abc='" }),
              "default-src 'self'; img-src 'self' asset: http://asset.localhost data:; "
              "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-abc='");
}

TEST(AppConfig, ResolvesRequestPaths)
{
    // Keys are stored decoded: the last one holds the bytes C3 A9, which the request
    // /caf%C3%A9.png reaches once its escapes are turned into bytes.
    const std::set<std::string> table = { "/index.html", "/assets/index-A1.js", "/assets/index-B2.css",
                                          "/about.html", "/docs/index.html",    "/caf\xC3\xA9.png" };
    // The set compares whole std::string keys, so the view is copied into a string for each
    // lookup.
    auto has = [&](std::string_view key) { return table.contains(std::string(key)); };
    // For /docs the table has neither that exact key nor /docs.html, so the index document beneath
    // it answers. /assets/index-A1.js/ is found without its final slash. /caf%E9.png decodes to
    // the lone byte E9, which is not valid UTF-8, and falls back to the interface document.
    struct Case {
        const char* request;
        const char* key;
        const char* mime;
        bool document;
    } cases[] = {
        { "/", "/index.html", "text/html", true },
        { "", "/index.html", "text/html", true },
        { "/index.html", "/index.html", "text/html", true },
        { "/assets/index-A1.js", "/assets/index-A1.js", "text/javascript", false },
        { "/assets/index-B2.css", "/assets/index-B2.css", "text/css", false },
        { "/assets/index-A1.js/", "/assets/index-A1.js", "text/javascript", false },
        { "/about", "/about.html", "text/html", true },
        { "/docs", "/docs/index.html", "text/html", true },
        { "/docs/", "/docs/index.html", "text/html", true },
        { "/%61ssets/index-A1.js", "/assets/index-A1.js", "text/javascript", false },
        { "/caf%C3%A9.png", "/caf\xC3\xA9.png", "image/png", false },
        // Unknown paths, broken escapes and invalid UTF-8 all answer the interface document.
        { "/no/such/file.js", "/index.html", "text/html", true },
        { "/settings", "/index.html", "text/html", true },
        { "/caf%E9.png", "/index.html", "text/html", true },
        { "/%zz", "/index.html", "text/html", true },
        { "/../../etc/passwd", "/index.html", "text/html", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto found = resolve_asset_path(c.request, has);
        EXPECT_EQ(found.key, c.key);
        EXPECT_EQ(found.mime, c.mime);
        EXPECT_EQ(found.is_document, c.document);
    }
}

TEST(AppConfig, MimeTypes)
{
    // The extension is matched without regard to case.
    EXPECT_EQ(mime_type_for_path("/a/b.SVG"), "image/svg+xml");
    EXPECT_EQ(mime_type_for_path("/x.woff2"), "font/woff2");
    EXPECT_EQ(mime_type_for_path("/x.json"), "application/json");
    EXPECT_EQ(mime_type_for_path("/noext"), "application/octet-stream");
    // Only a dot after the last slash starts an extension; the one in dir.d belongs to a
    // directory.
    EXPECT_EQ(mime_type_for_path("/dir.d/noext"), "application/octet-stream");
}

TEST(AppConfig, DefaultIcon)
{
    auto rgba = default_window_icon_rgba();
    // 64 by 64 pixels of four bytes make 16384. The check must stop the test, because px indexes
    // without a bounds check.
    ASSERT_EQ(rgba.size(), 16384u);
    // Rows lie one after another from the top: px(8, 32) starts at byte (32 * 64 + 8) * 4 = 8224.
    auto px = [&](int x, int y) {
        const auto* p = &rgba[(y * 64 + x) * 4];
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    std::array<int, 4> lavender { 177, 143, 232, 255 }, dark { 24, 23, 30, 255 };
    // Along row 32 the disc covers x = 8 to 56, which is 49 pixels around the centre at 32, hence
    // the radius of 24.5.
    EXPECT_EQ(px(32, 32), lavender);
    EXPECT_EQ(px(8, 32), lavender);
    EXPECT_EQ(px(56, 32), lavender);
    EXPECT_EQ(px(32, 8), lavender);
    EXPECT_EQ(px(7, 32), dark);
    EXPECT_EQ(px(57, 32), dark);
    EXPECT_EQ(px(0, 0), dark);
    EXPECT_EQ(px(63, 63), dark);
    // Only exact matches count, so pixels blended at the edge would lower the sum.
    int disc = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            disc += px(x, y) == lavender;
    // Hard edges: only the two colours, the disc about pi * 24.5^2.
    EXPECT_NEAR(disc, 1886, 40);
}
