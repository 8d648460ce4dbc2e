// The address-input rule, step by step, and what users really type into the address field.

#include <gtest/gtest.h>

#include "browser/address.h"

namespace zuvo {
namespace {

// Feeds typed text to allowed_navigation_url and compares either the accepted address or the exact
// refusal sentence. Two tests walk tables of cases through expect_case; search rows leave both
// outcomes null and take their expected address from a second table, joined by case name. The
// other two tests check that an accepted address survives a second pass and that the length bound
// holds, also for kept_address. These three sentences are matched in full, so rewording one in the
// rule breaks the rows that name it.
constexpr const char* empty_text = "Enter a web address or search term";
constexpr const char* invalid = "Enter a valid web address or search term";
constexpr const char* only_http = "Only HTTP(S) URLs without embedded credentials are allowed";

// With href and error both null the row expects a search, and its name must then match an entry in
// the searches table of the same test exactly.
struct Case {
    const char* name;
    const char* input;
    const char* href; // the accepted address, or nullptr
    const char* error; // the refusal sentence, or nullptr
};

// The argument is pasted in as it stands, so callers pass text that is already form-encoded, such
// as "a%09b" for a typed tab.
std::string search(const char* encoded)
{
    return "https://" + std::string(web_search_host) + "/search?q=" + encoded;
}

// The expected address is a separate parameter because search rows have none in c.href. On a
// refusal row href is not looked at. A failed ASSERT here leaves only this helper, so the caller's
// loop still runs the remaining rows.
void expect_case(const Case& c, const std::string& href)
{
    auto result = allowed_navigation_url(c.input);
    if (c.error) {
        // The streamed text is evaluated only when the assertion fails, which here means the
        // result is ok and may be dereferenced.
        ASSERT_FALSE(result.ok()) << c.name << ": accepted as " << result->href();
        EXPECT_EQ(result.message(), c.error) << c.name;
    } else {
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
        EXPECT_EQ(result->href(), href) << c.name;
    }
}

TEST(AllowedNavigationUrl, FollowsEachStepOfTheRule)
{
    const Case cases[] = {
        // White_Space is trimmed; nothing left is the first refusal.
        { "empty", "", nullptr, empty_text },
        { "ascii white space only", " \t\r\n\v\f", nullptr, empty_text },
        { "unicode white space only", "\u00A0\u2003\u3000\u0085\u2028", nullptr, empty_text },
        { "trimmed unicode spaces", "\u3000example.com\u00A0", "https://example.com/", nullptr },
        // An explicit lower-case scheme goes to the parser unchanged.
        { "http as given", "http://example.com/a b?c d", "http://example.com/a%20b?c%20d", nullptr },
        { "https normalised", "https://Example.COM:443/./x/../y", "https://example.com/y", nullptr },
        { "scheme alone", "http://", nullptr, invalid },
        { "space in host", "http://exa mple.com/", nullptr, invalid },
        { "password only", "https://:pw@example.com/", nullptr, only_http },
        { "user and password", "http://user:pw@host/", nullptr, only_http },
        // Upper-case schemes are not schemes: with a dot https:// goes in front, without one the colon refuses.
        { "capital scheme with dot", "HTTPS://EXAMPLE.COM", "https://https//EXAMPLE.COM", nullptr },
        { "capital scheme without dot", "HTTP://localhost", nullptr, only_http },
        // Inner white space of any kind makes a search.
        { "words", "what is a url", nullptr, nullptr },
        { "tab inside", "a\tb", nullptr, nullptr },
        { "ideographic space inside", "a\u3000b", nullptr, nullptr },
        { "dotted text with a space", "  Example.COM/a b ", nullptr, nullptr },
        // Local-host prefix: http, with or without a dot; a prefix test, not a host test.
        { "localhost", "localhost", "http://localhost/", nullptr },
        { "localhost with port", "localhost:3000", "http://localhost:3000/", nullptr },
        { "loopback v4 with port", "127.0.0.1:8000", "http://127.0.0.1:8000/", nullptr },
        { "loopback v6 with port", "[::1]:8080", "http://[::1]:8080/", nullptr },
        { "prefix of a longer host", "localhost.test", "http://localhost.test/", nullptr },
        { "prefix of another address", "127.0.0.15", "http://127.0.0.15/", nullptr },
        { "local port out of range", "localhost:99999", nullptr, invalid },
        // Other dotted text becomes https.
        { "bare host", "example.com", "https://example.com/", nullptr },
        { "host with path, query, fragment", "Example.COM/p?x=1#f", "https://example.com/p?x=1#f", nullptr },
        { "international name", "b\u00FCcher.de", "https://xn--bcher-kva.de/", nullptr },
        { "host with port", "example.com:8080/x", "https://example.com:8080/x", nullptr },
        { "forbidden host character", "exa%mple.com", nullptr, invalid },
        { "invalid punycode", "xn--te\u0161la.com", nullptr, invalid },
        { "user name in dotted text", "name@example.com", nullptr, only_http },
        // A colon without a dot, not local: refused before parsing.
        { "about blank", "about:blank", nullptr, only_http },
        { "javascript", "javascript:alert(1)", nullptr, only_http },
        { "mailto", "mailto:someone", nullptr, only_http },
        { "host and port without dot", "intranet:8080", nullptr, only_http },
        // A single word is a search.
        { "single word", "weather", nullptr, nullptr },
    };
    // Only the encoded query stands here; search() adds the rest. A plain space turns into "+",
    // while other white space is encoded byte by byte: a tab gives %09 and U+3000 gives its three
    // UTF-8 bytes, %E3%80%80. The outer spaces of the dotted text are trimmed first and leave no
    // "+", and its capitals stay.
    const std::pair<const char*, const char*> searches[] = {
        { "words", "what+is+a+url" },
        { "tab inside", "a%09b" },
        { "ideographic space inside", "a%E3%80%80b" },
        { "dotted text with a space", "Example.COM%2Fa+b" },
        { "single word", "weather" },
    };
    for (const auto& c : cases) {
        std::string href = c.href ? c.href : "";
        for (const auto& [name, encoded] : searches)
            if (std::string(name) == c.name)
                href = search(encoded);
        // Catches a search row whose name has no partner in the table above. Without it the row
        // would be compared with an empty address and the cause would be harder to see. Being in
        // the test body, it ends the whole test.
        ASSERT_TRUE(c.error || !href.empty()) << c.name;
        expect_case(c, href);
    }
}

TEST(AllowedNavigationUrl, AcceptsWhatUsersType)
{
    const Case cases[] = {
        { "bare host", "example.com", "https://example.com/", nullptr },
        { "spaces and a path", "  Example.COM/a b ", nullptr, nullptr },
        { "dev server", "localhost:3000", "http://localhost:3000/", nullptr },
        { "v6 loopback", "[::1]:8080", "http://[::1]:8080/", nullptr },
        { "credentials", "http://user:pw@host/", nullptr, only_http },
        { "script", "javascript:alert(1)", nullptr, only_http },
        { "blank page", "about:blank", nullptr, only_http },
        { "umlaut domain", "b\u00FCcher.de", "https://xn--bcher-kva.de/", nullptr },
        { "question", "what is a url", nullptr, nullptr },
        { "ideographic space", "a\u3000b", nullptr, nullptr },
        { "shouted address", "HTTPS://EXAMPLE.COM", "https://https//EXAMPLE.COM", nullptr },
        { "plus signs", "c++ tutorial", nullptr, nullptr },
    };
    // Unlike the table in the test above, these entries hold whole addresses. A typed plus must
    // become %2B, because a bare "+" in the query stands for a space: "c++ tutorial" gives
    // "c%2B%2B+tutorial".
    const std::pair<const char*, std::string> searches[] = {
        { "spaces and a path", search("Example.COM%2Fa+b") },
        { "question", search("what+is+a+url") },
        { "ideographic space", search("a%E3%80%80b") },
        { "plus signs", search("c%2B%2B+tutorial") },
    };
    for (const auto& c : cases) {
        std::string href = c.href ? c.href : "";
        for (const auto& [name, url] : searches)
            if (std::string(name) == c.name)
                href = url;
        expect_case(c, href);
    }
}

TEST(AllowedNavigationUrl, AcceptedAddressesPassAgainUnchanged)
{
    // Session restore and launch requests run stored addresses through the rule once more.
    for (const char* input : { "example.com", "localhost:3000", "what is a url", "b\u00FCcher.de", "[::1]:8080" }) {
        auto first = allowed_navigation_url(input);
        ASSERT_TRUE(first.ok()) << input;
        auto again = allowed_navigation_url(first->href());
        ASSERT_TRUE(again.ok()) << input;
        EXPECT_EQ(again->href(), first->href());
    }
}

TEST(AllowedNavigationUrl, KeepsNoAddressPastTheBound)
{
    // These 18 bytes are subtracted from the bound below, so site + full is exactly
    // kMaxKeptUrlBytes long. The site is written in normalised form so that parsing does not
    // change its length.
    const std::string site = "https://site.test/";
    // A path that brings the address exactly to the bound.
    const std::string full = std::string(kMaxKeptUrlBytes - site.size(), 'p');
    const std::string megabyte(1 << 20, 'x');
    struct BoundCase {
        const char* name;
        std::string input;
        std::optional<std::string> kept; // nullopt: refused
    };
    // An address that is too long first loses its fragment, whole and not cut short, and is then
    // measured again. So site + full + "#f", two bytes over, is kept as site + full, while a long
    // path or query is still refused after the fragment has gone. The bound itself is allowed; one
    // byte more is not.
    const BoundCase cases[] = {
        { "at the bound", site + full, site + full },
        { "fragment within the bound", site + "a#" + std::string(1000, 'f'), site + "a#" + std::string(1000, 'f') },
        { "megabyte fragment", site + "a?q=1#" + megabyte, site + "a?q=1" },
        { "fragment after a path at the bound", site + full + "#f", site + full },
        { "megabyte path", site + megabyte, std::nullopt },
        { "megabyte query with a fragment", site + "?" + megabyte + "#f", std::nullopt },
        { "one byte past the bound", site + full + "p", std::nullopt },
    };
    for (const auto& c : cases) {
        auto result = allowed_navigation_url(c.input);
        if (!c.kept) {
            EXPECT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.message(), "That address is too long to keep") << c.name;
        } else {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
            EXPECT_EQ(result->href(), *c.kept) << c.name;
        }
        // kept_address gets the same raw input and must agree with the navigation rule in each
        // row, with nullopt in place of the refusal.
        EXPECT_EQ(kept_address(c.input), c.kept) << c.name;
    }
}

} // namespace
} // namespace zuvo
