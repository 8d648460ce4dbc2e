#pragma once
// The one rule that turns what a user types (or a link, a launch request, a saved tab) into an
// address a page view may load: an http or https URL with a host and no credentials, or a
// web search. What a tab, the history or the icon store keeps of an address is bounded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "browser/url.h"
#include "core/result.h"

namespace zuvo {

// Where text that is not an address is searched: https://{host}/search?q={terms}.
inline constexpr std::string_view web_search_host = "duckduckgo.com";

// The most of an address a tab, the history and the icon store keep. A longer address loses
// its fragment; one still longer without it is refused: a page must not store megabytes in
// the profile through the addresses it visits.
inline constexpr std::size_t kMaxKeptUrlBytes = 65536;

// The accepted address, within kMaxKeptUrlBytes (its fragment dropped past it).
Result<Url> allowed_navigation_url(std::string_view text);

// `serialized` (an address as the engine or a page gives it) as kept: unchanged within
// kMaxKeptUrlBytes, else without its fragment, and nullopt when that is still too long.
std::optional<std::string> kept_address(std::string_view serialized);

} // namespace zuvo
