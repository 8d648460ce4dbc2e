#pragma once
// Tab icons: the address a tab's page declares for its icon, and a copy of the icon kept in
// the browser database for history and bookmarks, fetched only from the page's own origin,
// without redirects, within 4 s and 524,288 bytes.

#include "browser/favicon_rules.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zuvo::services {

inline constexpr std::chrono::seconds kFaviconFetchLimit { 4 };

// The icon address of a tab of `window_label` ("" when the page declares none and is not
// an http(s) page); an icon given as data is answered as the browser's PNG copy of it, ""
// when it holds no image the browser decodes. For an ordinary tab the icon's row is stored, with a copy when one can
// be made; a new copy is sent with the history and the bookmarks, a row without one only
// rebuilds the menus. A private tab's icon is never looked up, fetched or stored.
// `then` gets the answer once: no thread waits for the page, which has the page-script limit
// to answer, and the fetch runs on the blocking pool.
void tab_favicon(platform::Platform& app, BrowserState& state, const std::string& window_label,
                 const std::string& tab_id, std::function<void(Result<std::string>)> then);

// One GET of an icon address: no redirects, `limit` in total, a declared or received body
// above the byte limit stops it. None when there is no usable answer.
struct FetchedIcon {
    long status = 0;
    std::optional<std::string> content_type; // the header's value as sent
    std::string body;
};
std::optional<FetchedIcon> fetch_icon(const std::string& url, std::chrono::milliseconds limit = kFaviconFetchLimit);

// The copy of an icon address, fetched when the rules allow; none when there is none.
std::optional<FaviconCopy> make_favicon_copy(const std::string& page_url, const std::string& icon_url);

} // namespace zuvo::services
