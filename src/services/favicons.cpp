#include "services/favicons.h"

#include "browser/address.h"
#include "core/json.h"
#include "core/pools.h"
#include "services/menu.h"
#include "services/bookmarks.h"
#include "services/database.h"
#include "services/history.h"
#include "services/script_answers.h"
#include "webviews.h"
#include "windows.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace zuvo::services {

namespace {

struct Exchange {
    CURL* curl = nullptr;
    std::optional<std::string> content_type;
    std::string body;
    bool refused = false; // status or length ruled the body out
};

bool header_is(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    return std::equal(name.begin(), name.end(), line.begin(),
                      [](char wanted, char got) { return std::tolower(static_cast<unsigned char>(got)) == wanted; });
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/"))
        exchange->content_type.reset(); // a new response (after 100 Continue)
    else if (header_is(line, "content-type")) {
        auto value = line.substr(13);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        exchange->content_type = std::string(value);
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->body.empty()) {
        // The first bytes: decide before reading on whether this answer can be used at all.
        long status = 0;
        curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t declared = -1;
        curl_easy_getinfo(exchange->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (status < 200 || status > 299 || declared > static_cast<curl_off_t>(kFaviconByteLimit)) {
            exchange->refused = true;
            return 0;
        }
    }
    if (exchange->body.size() + size * count > kFaviconByteLimit) {
        exchange->refused = true;
        return 0;
    }
    exchange->body.append(data, size * count);
    return size * count;
}

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

std::optional<FetchedIcon> fetch_icon(const std::string& url, std::chrono::milliseconds limit)
{
    init_curl_once();
    Exchange exchange;
    exchange.curl = curl_easy_init();
    if (!exchange.curl)
        return std::nullopt;
    CURL* curl = exchange.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for time-outs
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kFaviconByteLimit));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || exchange.refused || status < 200 || status > 299)
        return std::nullopt;
    return FetchedIcon { status, std::move(exchange.content_type), std::move(exchange.body) };
}

std::optional<FaviconCopy> make_favicon_copy(const std::string& page_url, const std::string& icon_url)
{
    if (auto copy = data_url_copy(icon_url))
        return copy;
    if (!may_fetch_icon(page_url, icon_url))
        return std::nullopt;
    auto fetched = fetch_icon(icon_url);
    if (!fetched)
        return std::nullopt;
    const auto type = fetched->content_type ? icon_mime_type(*fetched->content_type) : std::nullopt;
    return fetched_copy(type, fetched->body);
}

namespace {

// The interface shows an icon given as data only as the browser's copy of it: the page's own
// data never reaches it ("" when it holds no image the browser decodes).
std::string shown_icon(const std::string& icon_url, const std::optional<std::string>& copy)
{
    if (!icon_url.starts_with("data:"))
        return icon_url;
    return copy.value_or(std::string());
}

// Steps after the page's answer: the cached row, the copy and what the windows hear.
Result<std::string> store_favicon(platform::Platform& app, BrowserState& state, const std::string& page_url,
                                  const std::string& icon_url)
{
    const auto cached = TRY(with_database(state, [&](BrowserDatabase& db) { return db.favicon(page_url); }));
    if (cached && cached->icon_url == icon_url && cached->data_url)
        return shown_icon(icon_url, cached->data_url);
    // No lock is held while the network is in use.
    const auto copy = make_favicon_copy(page_url, icon_url);
    TRY(with_database(state, [&](BrowserDatabase& db) {
        return db.save_favicon(page_url, icon_url, copy ? std::optional(copy->mime_type) : std::nullopt,
                               copy ? std::optional(copy->data_url) : std::nullopt);
    }));
    const auto answer = shown_icon(icon_url, copy ? std::optional(copy->data_url) : std::nullopt);
    // Only a bookmark of this very page shows its icon: for any other page the bookmark tree and
    // the Bookmarks menu stay as they were, and are not read back and sent whole (a second of work
    // with 200,000 bookmarks, at every new site).
    const bool bookmarked = TRY(with_database(state, [&](BrowserDatabase& db) { return db.is_bookmarked(page_url); }));
    if (!copy) {
        if (bookmarked)
            (void)menu::refresh_browser_menus(app, state);
        else
            (void)menu::refresh_history_menu(app, state);
        return answer;
    }
    // History entries and bookmarks carry the new copy; failures leave them as they were.
    if (auto history = current_history(state); history.ok()) {
        if (auto cache = state.history_cache.lock())
            *cache = history.value();
        emit_history(app, history.value());
    }
    if (bookmarked)
        (void)emit_bookmarks(app, state);
    return answer;
}

} // namespace

void tab_favicon(platform::Platform& app, BrowserState& state, const std::string& window_label,
                 const std::string& tab_id, std::function<void(Result<std::string>)> then)
{
    auto page = get_page_for_window(app, state, window_label, tab_id);
    if (!page)
        return then(page.error());
    // A restored tab not shown yet has no page to ask: asking would start a web process for
    // it. No answer, as from a view that does not show its page yet.
    if (page_load_deferred(*page))
        return then(std::string());
    std::string page_url;
    bool is_private = false;
    {
        auto tabs = lock_or(state.tabs, unavailable::tabs);
        if (!tabs)
            return then(tabs.error());
        auto tab = std::find_if((*tabs)->begin(), (*tabs)->end(), [&](const TabState& t) { return t.id == tab_id; });
        if (tab != (*tabs)->end()) {
            page_url = tab->url;
            is_private = tab->is_private;
        }
    }
    auto shared = std::make_shared<std::function<void(Result<std::string>)>>(std::move(then));
    auto started = evaluate_for_answer(
        app, *page, std::string(FAVICON_SCRIPT), kPageScriptLimit,
        [&app, &state, page_url, is_private, shared](Result<std::string> answer) {
            answer = script_value(std::move(answer));
            if (!answer)
                return (*shared)(answer.error());
            auto decoded = parse_json(*answer);
            if (!decoded)
                return (*shared)(decoded.error());
            if (!decoded->is_string())
                return (*shared)(Error { "The page's icon address is not a text" });
            auto icon_url = decoded->get<std::string>();
            // A private tab's pages leave no trace: no row, no request of the browser's
            // own. Decoding an icon given as data waits for no one but is no work
            // for the thread that answered.
            // Nor is a row keyed by an address longer than a tab keeps.
            if (icon_url.empty() || page_url.empty() || is_private || page_url.size() > kMaxKeptUrlBytes) {
                if (!icon_url.starts_with("data:"))
                    return (*shared)(std::move(icon_url));
                blocking_pool().spawn([icon_url, shared] {
                    const auto copy = data_url_copy(icon_url);
                    (*shared)(shown_icon(icon_url, copy ? std::optional(copy->data_url) : std::nullopt));
                });
                return;
            }
            // The fetch may take its whole limit: on the blocking pool, never on a
            // worker.
            blocking_pool().spawn([&app, &state, page_url, icon_url, shared] {
                (*shared)(store_favicon(app, state, page_url, icon_url));
            });
        });
    if (!started)
        (*shared)(started.error());
}

} // namespace zuvo::services
