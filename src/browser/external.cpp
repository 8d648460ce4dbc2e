/*
 * Narrows a raw list of installed browsers to the ones offered to the user, decides which page
 * addresses may be passed on, and words the consent dialog and the failure message. No function
 * here launches a browser or keeps state; results depend on the arguments alone. An address goes
 * through the page check as text and comes out parsed, the form the dialog text takes for its
 * link.
 */
#include "browser/external.h"

#include <glib.h>

#include <algorithm>
#include <set>

namespace zuvo {

Json to_json(const ExternalBrowser& browser)
{
    Json out = Json::object();
    out["id"] = browser.id;
    out["name"] = browser.name;
    return out;
}

Json to_json(const std::vector<ExternalBrowser>& browsers)
{
    Json list = Json::array();
    for (const auto& browser : browsers)
        list.push_back(to_json(browser));
    return list;
}

namespace {

std::string sort_key(const std::string& name)
{
    // Invalid UTF-8 cannot be case-mapped; it sorts by its bytes.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return name;
    gchar* lower = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    std::string key(lower);
    // The lowered string belongs to the caller of GLib, so it is copied into key first and then
    // freed with g_free.
    g_free(lower);
    return key;
}

} // namespace

std::vector<ExternalBrowser> browser_list(std::vector<ExternalBrowser> installed, std::string_view own_identifier)
{
    const std::string own(own_identifier);
    const std::string own_desktop = own + ".desktop";
    std::set<std::string> seen;
    std::vector<std::pair<std::string, ExternalBrowser>> keyed;
    for (auto& browser : installed) {
        // With the own identifier "zuvo", both "zuvo" and "zuvo.desktop" are left out.
        if (browser.id.empty() || browser.id == own || browser.id == own_desktop)
            continue;
        if (!seen.insert(browser.id).second)
            continue;
        // std::move is only a cast here: sort_key has read the name before the pair's constructor
        // moves the browser away.
        keyed.emplace_back(sort_key(browser.name), std::move(browser));
    }
    // Only the keys are compared, so "Firefox" and "firefox" tie and keep the order in which they
    // came.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ExternalBrowser> out;
    for (auto& [key, browser] : keyed)
        out.push_back(std::move(browser));
    return out;
}

Result<Url> page_url(std::string_view text)
{
    auto url = Url::parse(text);
    if (!url)
        return Error { "Open a web page first" };
    if ((url->scheme() != "http" && url->scheme() != "https") || !url->has_host() || url->has_credentials())
        return Error { "Only HTTP(S) pages without embedded credentials can be opened in another browser" };
    return *url;
}

ConsentDialogText consent_dialog_text(const ExternalBrowser& browser, const Url& link)
{
    // A serialized address is ASCII. A long one is shown cut in the middle, so its start
    // (the site) and its end stay in view; the whole address is what opens.
    constexpr std::size_t kShownLinkBytes = 300;
    std::string shown = link.serialize();
    // The cut works by bytes and cannot split a character in ASCII text. A link of 1000 bytes
    // shows its first 150, the ellipsis and its last 150; one of exactly 300 is shown whole.
    if (shown.size() > kShownLinkBytes)
        shown = shown.substr(0, kShownLinkBytes / 2) + "\u2026" + shown.substr(shown.size() - kShownLinkBytes / 2);
    return {
        "Open link in " + browser.name + "?",
        "This page wants to open a link in " + browser.name + ":\n\n" + shown + "\n\n" + browser.name
            + " will use its own cookies and settings, not Zuvo's private mode or filtering.",
        "Open in " + browser.name,
        "Cancel",
    };
}

std::string could_not_open(const ExternalBrowser& browser, std::string_view reason)
{
    return "Could not open " + browser.name + ": " + std::string(reason);
}

} // namespace zuvo
