#pragma once
// The one rule that turns what a user types (or a link, a launch request, a saved tab) into an
// address a page view may load: an http or https URL with a host and no credentials, or a
// web search.

#include <string_view>

#include "browser/url.h"
#include "core/result.h"

namespace zuvo {

// Where text that is not an address is searched: https://{host}/search?q={terms}.
inline constexpr std::string_view web_search_host = "duckduckgo.com";

Result<Url> allowed_navigation_url(std::string_view text);

} // namespace zuvo
