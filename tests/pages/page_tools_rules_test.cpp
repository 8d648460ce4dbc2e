// The rules behind the page tools, without a page or a database: the security verdict and
// the popover's texts, the probe's answer, the favicon copy rules, the list of other
// browsers and the texts of handing a link over.

#include "browser/external.h"
#include "browser/favicon_rules.h"
#include "browser/page_security.h"

#include "support/icon_samples.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zuvo;

// Two inputs decide the verdict: the address gives the origin, and the connection is secure only
// when the scheme is https and the certificate was verified. The page's own claims have no way in.
TEST(SecurityVerdict, OriginFromTheAddressAndHttpsOnlyWithAVerifiedCertificate)
{
    struct Case {
        const char* url;
        bool verified;
        const char* origin;
        bool secure;
    } cases[] = {
        { "https://bank.example/account?x=1", true, "https://bank.example", true },
        { "https://bank.example:8443/", true, "https://bank.example:8443", true },
        { "https://bank.example/", false, "https://bank.example", false }, // certificate errors
        { "http://127.0.0.1:8080/page", false, "http://127.0.0.1:8080", false },
        // A verified certificate never makes plain http secure.
        { "http://example.com/", true, "http://example.com", false },
        { "HTTPS://Example.COM:443/", true, "https://example.com", true },
        { "about:blank", false, "null", false },
        { "data:text/html,hi", true, "null", false },
        { "", false, "null", false },
        { "not an address", true, "null", false },
    };
    for (const auto& c : cases) {
        auto verdict = security_verdict(c.url, c.verified);
        EXPECT_EQ(verdict.origin, c.origin) << c.url;
        EXPECT_EQ(verdict.secure_https, c.secure) << c.url;
    }
}

// The labels are padded with spaces to 13 characters so that the states line up: "Camera" gets
// seven spaces, "Microphone" three.
TEST(SecurityPopoverTexts, ConnectionPermissionAndAudioLines)
{
    EXPECT_EQ(connection_text(true), "\u2713  Secure HTTPS connection");
    EXPECT_EQ(connection_text(false), "!  Not a validated HTTPS connection");
    // States are matched exactly. "Granted" with a capital, like the empty string, falls through
    // to the "Checking" text, so an unexpected word is not shown as a permission the page holds.
    struct Case {
        const char* name;
        const char* state;
        const char* line;
    } cases[] = {
        { "Location", "granted", "Location     Allowed" },
        { "Camera", "denied", "Camera       Blocked" },
        { "Microphone", "prompt", "Microphone   Ask first" },
        { "Location", "unsupported", "Location     Not reported" },
        { "Camera", "unknown", "Camera       Checking\u2026" },
        { "Camera", "Granted", "Camera       Checking\u2026" },
        { "Microphone", "", "Microphone   Checking\u2026" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(permission_line(c.name, c.state), c.line) << c.state;
    EXPECT_EQ(audio_line(true), "Audio        Playing");
    EXPECT_EQ(audio_line(false), "Audio        Not playing");
}

TEST(SecurityProbe, AnswerIsAJsonStringHoldingTheFourFields)
{
    // The text is parsed twice: the outer JSON is a string, and that string's content is the
    // object with the fields.
    auto read = read_probe_answer(
        R"("{\"location\":\"granted\",\"camera\":\"unknown\",\"microphone\":\"denied\",\"playingAudio\":true}")");
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value().location, "granted");
    EXPECT_EQ(read.value().camera, "unknown");
    EXPECT_EQ(read.value().microphone, "denied");
    EXPECT_TRUE(read.value().playing_audio);

    // Besides missing fields, wrong types are refused: a number for location, the text "yes" for
    // playingAudio, and an array instead of an object. No default is filled in, so a partial
    // answer does not read as a real one.
    const char* refused[] = {
        "", // the script yielded nothing
        R"({"location":"granted"})", // an object, not the text of one
        R"("{\"location\":\"granted\"}")", // fields missing
        R"("{\"location\":1,\"camera\":\"a\",\"microphone\":\"b\",\"playingAudio\":false}")",
        R"("{\"location\":\"a\",\"camera\":\"a\",\"microphone\":\"b\",\"playingAudio\":\"yes\"}")",
        R"("[1,2,3]")",
    };
    for (const char* text : refused)
        EXPECT_FALSE(read_probe_answer(text).ok()) << text;
}

TEST(FaviconRules, DataAddressesGiveTheCopyOfTheirImageWithinTheLimit)
{
    const auto own = zuvo::testing::data_url("image/png", zuvo::testing::sample_png(16, 16));
    auto png = data_url_copy(own);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->mime_type, "image/png");
    // A PNG address comes back unchanged, which the padding check further down builds on.
    EXPECT_EQ(png->data_url, own);
    // An ICO is accepted too, but its copy is a PNG, so the type of the result can differ from the
    // type in the address.
    auto icon = data_url_copy(zuvo::testing::data_url("image/x-icon", zuvo::testing::sample_ico(32, 0xff0000)));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->mime_type, "image/png");

    // Within the limit: padding the base64 text with line breaks, which decoding skips.
    std::string longest = own;
    // Adds just enough line breaks after the comma to bring the whole address to kFaviconByteLimit
    // characters, the longest that is accepted.
    longest.insert(longest.find(',') + 1, kFaviconByteLimit - own.size(), '\n');
    // The copy equals the unpadded address, so it is encoded anew from the decoded image and not
    // taken over from the input text.
    EXPECT_EQ(data_url_copy(longest)->data_url, own);
    // insert() changes `longest` and returns it, so the address tested here is one character over
    // the limit.
    EXPECT_FALSE(data_url_copy(longest.insert(longest.find(',') + 1, "\n")));
    // The refusals cover SVG in both spellings, a PNG whose twelve base64 characters hold at most
    // nine bytes and so no picture, an address cut short, other types, an upper-case scheme, a web
    // address and the empty string. The message prints 40 characters at most, because a sample may
    // be long.
    for (const std::string refused : { std::string("data:image/svg+xml,<svg/>"),
                                       zuvo::testing::data_url("image/svg+xml", zuvo::testing::svg_bomb()),
                                       std::string("data:image/png;base64,iVBORw0KGgo="), std::string("data:image/"),
                                       std::string("data:text/html,hi"), std::string("DATA:image/png,x"),
                                       std::string("https://a.test/i.png"), std::string() })
        EXPECT_FALSE(data_url_copy(refused)) << refused.substr(0, 40);
}

TEST(FaviconRules, OnlyHttpIconsOfThePagesOwnOriginAreFetched)
{
    struct Case {
        const char* page;
        const char* icon;
        bool fetch;
    } cases[] = {
        { "https://a.test/dir/page", "https://a.test/favicon.ico", true },
        { "https://a.test/", "https://a.test:443/i.png", true },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080/img/i.png", true },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8081/i.png", false }, // other port
        { "https://a.test/", "http://a.test/i.png", false }, // other scheme
        { "https://a.test/", "https://cdn.a.test/i.png", false }, // other host
        { "https://a.test/", "ftp://a.test/i.png", false },
        { "https://a.test/", "not a url", false },
        { "", "https://a.test/i.png", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_fetch_icon(c.page, c.icon), c.fetch) << c.page << " " << c.icon;
}

TEST(FaviconRules, ContentTypeMustNameAnImageInLowerCase)
{
    // Parameters after the semicolon and the blanks around the type are cut off. What remains
    // needs the lower-case prefix "image/", and nothing has to follow it: "image/" passes as it
    // is. Control characters and bytes outside ASCII refuse the whole header.
    struct Case {
        const char* header;
        const char* type; // nullptr: none
    } cases[] = {
        { "image/png", "image/png" },
        { "image/svg+xml; charset=utf-8", "image/svg+xml" },
        { "  image/x-icon\t;x=1", "image/x-icon" },
        { "Image/PNG", nullptr },
        { "text/html", nullptr },
        { "image", nullptr },
        { "image/", "image/" },
        { "", nullptr },
        { "image/png\x01", nullptr },
        { "image/p\xc3\xa9ng", nullptr },
    };
    for (const auto& c : cases) {
        auto type = icon_mime_type(c.header);
        if (c.type) {
            // An ASSERT, because the next line reads through the optional.
            ASSERT_TRUE(type) << c.header;
            EXPECT_EQ(*type, c.type);
        } else {
            EXPECT_FALSE(type) << c.header;
        }
    }
}

TEST(FaviconRules, FetchedCopyNeedsATypeAndARasterImageWithinTheLimit)
{
    const auto png = zuvo::testing::sample_png(16, 16);
    auto copy = fetched_copy("image/png", png);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->mime_type, "image/png");
    EXPECT_EQ(copy->data_url, zuvo::testing::data_url("image/png", png));
    // The bytes decide, not the type the site sends.
    EXPECT_EQ(fetched_copy("image/gif", png)->data_url, copy->data_url);
    EXPECT_FALSE(fetched_copy("image/svg+xml", zuvo::testing::svg_bomb()));
    // Six bytes cannot be a PNG, whose signature alone takes eight; a promising start is not
    // enough.
    EXPECT_FALSE(fetched_copy("image/png", std::string("\x89PNG\xff\xfe", 6)));
    EXPECT_FALSE(fetched_copy("image/png", ""));
    // Without a usable type even a good image is refused, so the header is still required although
    // it does not choose the label.
    EXPECT_FALSE(fetched_copy(std::nullopt, png));
    // Fills the body up to exactly kFaviconByteLimit bytes. Here the limit applies to the raw
    // bytes, while for data addresses it applies to the length of the text.
    auto padded = png + std::string(kFaviconByteLimit - png.size(), '\0'); // bytes after the image's end
    EXPECT_TRUE(fetched_copy("image/png", padded));
    EXPECT_FALSE(fetched_copy("image/png", padded + '\0'));
}

TEST(ExternalBrowserList, SortedByCaseFreeNameWithoutDuplicatesOrThisBrowser)
{
    // Ten entries, of which four must go: the second alpha.desktop, the one with an empty id, and
    // this browser under its id with and without ".desktop". Duplicates are told by id and not by
    // name, and the first one wins.
    std::vector<ExternalBrowser> installed = {
        { "gamma.desktop", "Gamma" },
        { "org.zuvo.Browser.desktop", "Zuvo" },
        { "alpha.desktop", "alpha" },
        { "beta.desktop", "Beta" },
        { "alpha.desktop", "Alpha (second copy)" },
        { "", "No id" },
        { "org.zuvo.Browser", "Zuvo again" },
        { "eclair.desktop", "\u00c9clair" },
        { "echo.desktop", "\u00e9cho" },
        { "beta2.desktop", "BETA" },
    };
    // The accented names come after "Gamma" because é sorts behind the plain letters. With case
    // set aside both start alike, so "écho" precedes "Éclair" by h before l.
    std::vector<ExternalBrowser> expected = {
        { "alpha.desktop", "alpha" },        { "beta.desktop", "Beta" },
        { "beta2.desktop", "BETA" }, // equal keys keep the desktop's order
        { "gamma.desktop", "Gamma" },        { "echo.desktop", "\u00e9cho" },
        { "eclair.desktop", "\u00c9clair" },
    };
    EXPECT_EQ(browser_list(installed, "org.zuvo.Browser"), expected);
    EXPECT_EQ(to_json(expected[0]).dump(), R"({"id":"alpha.desktop","name":"alpha"})");
}

TEST(ExternalBrowserList, PageAddressesThatMayBeHandedOver)
{
    // Despite the variable's name, this sentence also answers addresses that parse but are not
    // HTTP(S), such as about: and file:. Text that does not parse as an address gets the other
    // message.
    const char* credentials = "Only HTTP(S) pages without embedded credentials can be opened in another browser";
    struct Case {
        const char* text;
        const char* error; // nullptr: accepted
    } cases[] = {
        { "https://example.com/a?b#c", nullptr },
        { "http://127.0.0.1:8000/", nullptr },
        { "about:blank", credentials },
        { "data:text/html,x", credentials },
        { "https://user:pw@example.com/", credentials },
        { "https://user@example.com/", credentials },
        { "file:///etc/passwd", credentials },
        { "", "Open a web page first" },
        { "no address", "Open a web page first" },
    };
    for (const auto& c : cases) {
        auto url = page_url(c.text);
        if (c.error)
            EXPECT_EQ(url.message(), c.error) << c.text;
        else
            EXPECT_TRUE(url.ok()) << c.text;
    }
}

TEST(ExternalBrowserList, ConsentDialogAndLaunchFailureTexts)
{
    const ExternalBrowser browser { "firefox-esr.desktop", "Firefox ESR" };
    // Parsing encodes the space, so the dialog shows the address in the form the Url holds, with
    // %20, and not as it was typed.
    auto link = Url::parse("https://example.com/a b");
    ASSERT_TRUE(link);
    auto text = consent_dialog_text(browser, *link);
    EXPECT_EQ(text.title, "Open link in Firefox ESR?");
    EXPECT_EQ(text.message,
              "This page wants to open a link in Firefox ESR:\n\nhttps://example.com/a%20b\n\n"
              "Firefox ESR will use its own cookies and settings, not Zuvo's private mode or filtering.");
    EXPECT_EQ(text.confirm, "Open in Firefox ESR");
    EXPECT_EQ(text.cancel, "Cancel");
    EXPECT_EQ(could_not_open(browser, "Failed to execute child process"),
              "Could not open Firefox ESR: Failed to execute child process");

    // A long link shows its site and its end, cut in the middle; one of 300 bytes shows whole.
    const std::string start = "https://site.example/";
    for (std::size_t length : { 300u, 301u, 100000u }) {
        // Fills the path so that the address has exactly `length` bytes: for 300 that is 21 for
        // the start, 276 times "a" and 3 for "END".
        const auto path = std::string(length - start.size() - 3, 'a') + "END";
        auto long_link = Url::parse(start + path);
        ASSERT_TRUE(long_link);
        const auto message = consent_dialog_text(browser, *long_link).message;
        // Cuts the link out of the message: it stands between the first and the last blank line,
        // and the 2 skips the line breaks themselves.
        const auto shown = message.substr(message.find("\n\n") + 2, message.rfind("\n\n") - message.find("\n\n") - 2);
        EXPECT_TRUE(shown.starts_with(start) && shown.ends_with("aaEND")) << length;
        // Above 300 bytes the first 150 and the last 150 remain around the ellipsis. At 301 just
        // one byte is left out, which pins down the boundary; at 100000 it is 99700.
        if (length <= 300)
            EXPECT_EQ(shown, start + path);
        else
            EXPECT_EQ(shown,
                      std::string(start + path).substr(0, 150) + "\u2026"
                          + std::string(start + path).substr(length - 150));
    }
}
