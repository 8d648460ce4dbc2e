/*
 * Turns typed text into a URL that may be loaded, or into an error sentence for the user. The text
 * is trimmed and made into a candidate by its prefix, white space, dots and colons; the parsed
 * candidate must then pass the scheme, host and credential checks whichever way it was built.
 * kept_address() bounds the length at the end.
 */
#include "browser/address.h"

#include <unicode/utf8.h>

#include "core/text.h"

namespace zuvo {

namespace {

constexpr const char* enter_address = "Enter a web address or search term";
constexpr const char* invalid_address = "Enter a valid web address or search term";
constexpr const char* only_http = "Only HTTP(S) URLs without embedded credentials are allowed";
constexpr const char* too_long = "That address is too long to keep";

bool contains_white_space(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i forward and gives a negative value for malformed UTF-8, which is skipped
        // and not taken for a space.
        if (c >= 0 && is_white_space(char32_t(c)))
            return true;
    }
    return false;
}

} // namespace

Result<Url> allowed_navigation_url(std::string_view input)
{
    const std::string_view text = trim(input);
    if (text.empty())
        return Error { enter_address };

    std::string candidate;
    if (text.starts_with("http://") || text.starts_with("https://")) {
        candidate = text;
    } else {
        // A prefix test on the text, not on the host: "localhost.test" counts as local too.
        const bool local = text.starts_with("localhost") || text.starts_with("127.0.0.1") || text.starts_with("[::1]");
        // White space decides before any dot does: "example.com reviews" is a search. Without it,
        // "example.com" gets https, "localhost:3000" gets http, "mailto:me" is refused for its
        // colon, and "weather" becomes a search.
        bool search = contains_white_space(text);
        if (!search) {
            if (text.find('.') != std::string_view::npos) {
                candidate = std::string(local ? "http" : "https") + "://" + std::string(text);
            } else if (local) {
                candidate = "http://" + std::string(text);
            } else if (text.find(':') != std::string_view::npos) {
                return Error { only_http };
            } else {
                search = true;
            }
        }
        if (search)
            candidate = "https://" + std::string(web_search_host) + "/search?q=" + form_urlencoded_bytes(text);
    }

    auto url = Url::parse(candidate);
    if (!url)
        return Error { invalid_address };
    if ((url->scheme() != "http" && url->scheme() != "https") || !url->has_host() || url->has_credentials())
        return Error { only_http };
    const auto serialized = url->serialize();
    if (serialized.size() <= kMaxKeptUrlBytes)
        return std::move(*url);
    auto kept = kept_address(serialized);
    if (!kept)
        return Error { too_long };
    // Cutting a serialized URL at its fragment leaves a URL that parses, so the result is used
    // without a test.
    return *Url::parse(*kept);
}

std::optional<std::string> kept_address(std::string_view serialized)
{
    if (serialized.size() <= kMaxKeptUrlBytes)
        return std::string(serialized);
    // The first # starts the fragment. With it at byte 200 of a 70000-byte address, the first 200
    // bytes are kept; at exactly the limit the rest still fits.
    const auto fragment = serialized.find('#');
    if (fragment == std::string_view::npos || fragment > kMaxKeptUrlBytes)
        return std::nullopt;
    return std::string(serialized.substr(0, fragment));
}

} // namespace zuvo
