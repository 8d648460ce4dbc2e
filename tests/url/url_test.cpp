// What the rest of the browser relies on beyond the shared test suite: origin equality,
// path segments and the form encoding.

#include <gtest/gtest.h>

#include "browser/url.h"

namespace zuvo {
namespace {

// Checks the URL type by parsing literal addresses and comparing the origins, path segments and
// serialised text that come out. Most tests go through this helper, which reports a failed parse
// and still returns a usable Url; the relative-reference checks call Url::parse themselves, since
// they need a base or expect failure. The last test covers the form encoder byte by byte, without
// any Url.
Url parse(const char* text)
{
    auto url = Url::parse(text);
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(url.has_value()) << text;
    return url ? std::move(*url) : *Url::parse("about:invalid");
}

TEST(UrlOrigin, TupleOriginsCompareSchemeHostAndPort)
{
    const auto page = parse("https://Example.com/a?b#c").origin();
    EXPECT_EQ(page.serialize(), "https://example.com");
    EXPECT_EQ(page, parse("https://example.com:443/other").origin());
    // A blob address takes the origin of the address inside it.
    EXPECT_EQ(page, parse("blob:https://example.com/0c1d").origin());
    EXPECT_NE(page, parse("http://example.com/").origin());
    EXPECT_NE(page, parse("https://example.com:8443/").origin());
    EXPECT_NE(page, parse("https://www.example.com/").origin());
    EXPECT_EQ(parse("http://127.0.0.1:3000/").origin().serialize(), "http://127.0.0.1:3000");
    // 80 is the default for http, so no port is kept.
    EXPECT_EQ(parse("http://[::1]:80/").origin().port(), std::nullopt);
}

TEST(UrlOrigin, OpaqueOriginsEqualOnlyTheirOwnCopies)
{
    for (const char* text :
         { "about:blank", "data:text/plain,x", "file:///tmp/a", "blob:about:blank", "foo://host/" }) {
        const auto url = parse(text);
        const auto origin = url.origin();
        const auto copy = origin;
        EXPECT_TRUE(origin.is_opaque()) << text;
        EXPECT_EQ(origin.serialize(), "null") << text;
        EXPECT_EQ(origin, copy) << text;
        // Asking the same Url again gives a new opaque origin, so code that needs equality has to
        // hold on to a copy.
        EXPECT_NE(origin, url.origin()) << text;
        EXPECT_NE(origin, parse("https://example.com/").origin()) << text;
    }
}

TEST(UrlPath, SegmentsStayPercentEncoded)
{
    using Segments = std::vector<std::string_view>;
    EXPECT_EQ(parse("https://h/a/b%20c/d\u00E9.txt?q#f").path_segments(), (Segments { "a", "b%20c", "d%C3%A9.txt" }));
    EXPECT_EQ(parse("https://h/dir/").path_segments(), (Segments { "dir", "" }));
    EXPECT_EQ(parse("https://h").path_segments(), (Segments { "" }));
    EXPECT_EQ(parse("foo://h").path_segments(), Segments {});
    const auto data = parse("data:text/plain,hello");
    EXPECT_TRUE(data.has_opaque_path());
    EXPECT_TRUE(data.path_segments().empty());
}

TEST(UrlParse, RelativeToABaseAndWithoutOne)
{
    // The base loses its last segment "x", ".." removes "b", and "c?d" is added to what remains,
    // "/a/".
    EXPECT_EQ(Url::parse("../c?d", "https://h/a/b/x")->href(), "https://h/a/c?d");
    EXPECT_EQ(Url::parse("//other/p", "https://h/a")->href(), "https://other/p");
    EXPECT_FALSE(Url::parse("relative/path").has_value());
    EXPECT_FALSE(Url::parse("x", "not a base").has_value());
    // A space in a query becomes %20 here, not the "+" of the form encoding.
    EXPECT_EQ(parse("https://h/?q=a b#f g").serialize(Url::ExcludeFragment::Yes), "https://h/?q=a%20b");
    EXPECT_EQ(parse("HTTP://u:p@H:80/").has_credentials(), true);
    // 0x7f is 127, and the last part fills the three remaining bytes, giving 0.0.1.
    EXPECT_EQ(parse("http://0x7f.1/").hostname(), "127.0.0.1");
    EXPECT_EQ(parse("http://0x7f.1/").host_kind(), HostKind::Ipv4);
}

TEST(FormUrlencoded, KeepsOnlyTheUnreservedFourAndAlphanumerics)
{
    std::string all;
    // Byte 0 is included, so the encoder has to go by length and not stop at a NUL.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const std::string encoded = form_urlencoded_bytes(all);
    std::string expected;
    // The counter is an int because isalnum needs a non-negative value; a signed char would be
    // negative from 128 up.
    for (int b = 0; b < 256; ++b) {
        if (b == ' ')
            expected += '+';
        else if (isalnum(b) || b == '*' || b == '-' || b == '.' || b == '_')
            expected += char(b);
        else {
            // Room for the percent sign, two hex digits and the closing NUL.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", b);
            expected += buf;
        }
    }
    EXPECT_EQ(encoded, expected);
    EXPECT_EQ(form_urlencoded_bytes("a+b ~c"), "a%2Bb+%7Ec");
}

} // namespace
} // namespace zuvo
