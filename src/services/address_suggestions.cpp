#include "services/address_suggestions.h"

#include "browser/address.h"
#include "browser/url.h"
#include "config/labels.h"
#include "core/guarded.h"
#include "core/json.h"
#include "events.h"
#include "services/navigation.h"
#include "webviews.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace zuvo::services {

namespace {

constexpr const char* kInvalidRequest = "Invalid address suggestions request";

bool is_web_address(const std::string& text)
{
    auto url = Url::parse(text);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

bool valid_anchor(const platform::Rect& anchor)
{
    return std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.width)
        && std::isfinite(anchor.height) && anchor.width > 0 && anchor.height > 0;
}

// What each open popup was last sent, and the answers waiting until its page can show it.
struct PopupState {
    std::string payload;
    bool loaded = false;
    std::vector<std::function<void()>> waiting;
};

Guarded<std::map<std::string, PopupState>>& popup_states()
{
    static Guarded<std::map<std::string, PopupState>> states;
    return states;
}

// Lets the answers go that were waiting on a popup that is gone or was built again.
void release_waiting(std::vector<std::function<void()>> waiting)
{
    for (auto& done : waiting)
        done();
}

void forget_popup(const std::string& popup)
{
    std::vector<std::function<void()>> waiting;
    if (auto states = popup_states().lock()) {
        if (auto it = states->find(popup); it != states->end()) {
            waiting = std::move(it->second.waiting);
            states->erase(it);
        }
    }
    release_waiting(std::move(waiting));
}

// The popup's page subscribes while it starts; rows sent before it did are lost, so once it
// has loaded it is sent the latest again, and the callers waiting for it are answered.
void popup_loaded(platform::Platform& app, const std::string& popup)
{
    std::string payload;
    std::vector<std::function<void()>> waiting;
    if (auto states = popup_states().lock()) {
        auto it = states->find(popup);
        if (it == states->end())
            return;
        it->second.loaded = true;
        payload = it->second.payload;
        waiting = std::move(it->second.waiting);
    }
    if (!payload.empty())
        (void)app.emit_event(popup, std::string(events::kAddressSuggestions), payload);
    release_waiting(std::move(waiting));
}

} // namespace

std::string suggestions_popup_label(const std::string& window_label)
{
    return std::string(config::kSuggestionsLabelPrefix) + window_label;
}

std::vector<AddressSuggestionRow> web_address_rows(std::vector<AddressSuggestionRow> rows)
{
    std::erase_if(rows, [](const AddressSuggestionRow& row) { return !is_web_address(row.url); });
    return rows;
}

platform::Rect suggestions_popup_frame(const platform::Rect& anchor, std::size_t rows, double top_inset)
{
    return { anchor.x, anchor.y + anchor.height + top_inset + 5, std::clamp(anchor.width, 320.0, 500.0),
             48.0 * double(rows) + 12 };
}

std::string suggestions_popup_path(const std::string& window_label, const std::vector<AddressSuggestionRow>& rows,
                                   std::uint64_t selected_index)
{
    return "index.html?page=address-suggestions&owner=" + window_label + "&initial="
        + form_urlencoded_bytes(to_compact_json(events::address_suggestions_payload(rows, selected_index)));
}

Status control_suggestions_popup(platform::Platform& app, const std::string& window_label, const std::string& action,
                                 const platform::Rect& anchor, std::vector<AddressSuggestionRow> rows,
                                 std::uint64_t selected_index, std::function<void()> shown)
{
    // A refused request leaves an open popup as it was.
    if ((action != "show" && action != "close") || !valid_anchor(anchor) || rows.size() > kMaxSuggestionRows)
        return Error { kInvalidRequest };
    rows = web_address_rows(std::move(rows));
    for (const auto& row : rows) {
        if (!allowed_navigation_url(row.url))
            return Error { kInvalidRequest };
    }

    const auto popup = suggestions_popup_label(window_label);
    if (action == "close" || rows.empty()) {
        if (app.has_view(popup))
            TRY(app.close_view(popup));
        forget_popup(popup);
        if (shown)
            shown();
        return {};
    }

    if (!app.has_view(window_label))
        return Error { "Browser window is unavailable" };
    const auto inset = TRY(titlebar_inset(app, window_label));
    const auto frame = suggestions_popup_frame(anchor, rows.size(), inset);
    if (!app.has_view(popup)) {
        forget_popup(popup);
        if (auto states = popup_states().lock())
            (*states)[popup] = PopupState {};
        platform::ChildViewOptions options;
        options.label = popup;
        options.window_label = window_label;
        options.kind = platform::ViewKind::Interface;
        options.url = suggestions_popup_path(window_label, rows, selected_index);
        // The owner's address field keeps the keyboard while the list shows.
        options.focus = false;
        options.focusable = false;
        options.transparent = true;
        options.bounds = frame;
        options.handlers.page_load = [&app](const std::string& label, const std::string&, platform::LoadEvent event) {
            if (event != platform::LoadEvent::Started)
                popup_loaded(app, label);
        };
        TRY(app.create_child_view(std::move(options)));
    }
    TRY(app.set_view_bounds(popup, frame));
    TRY(app.set_view_visible(popup, true));
    // Above the page views, which may have come after it.
    TRY(app.raise_view(popup));
    events::address_suggestions(app, popup, rows, selected_index);
    bool loaded = false;
    if (auto states = popup_states().lock()) {
        auto& state = (*states)[popup];
        state.payload = to_compact_json(events::address_suggestions_payload(rows, selected_index));
        loaded = state.loaded;
        if (!loaded && shown)
            state.waiting.push_back(std::move(shown));
    }
    if (loaded && shown)
        shown();
    return {};
}

void select_suggestion(platform::Platform& app, BrowserState& state, const std::string& popup_label,
                       const std::string& url, std::function<void(Status)> done)
{
    auto chosen = [&]() -> Result<std::pair<std::string, std::string>> {
        if (!config::is_address_suggestions_label(popup_label))
            return Error { "Only the address suggestions popup can select a result" };
        const std::string owner(*config::suggestion_popup_owner(popup_label));
        if (!config::is_trusted_ui_label(owner))
            return Error { "Invalid browser window" };
        // Only web addresses leave the popup, whatever it sends.
        const auto address = TRY(allowed_navigation_url(url)).serialize();
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto it = std::find_if(tabs->begin(), tabs->end(),
                               [&](const TabState& tab) { return tab.window_label == owner && tab.active; });
        if (it == tabs->end())
            return Error { "No active tab is available" };
        return std::pair { owner, it->id };
    }();
    if (!chosen)
        return done(chosen.error());
    // Shows the address at once, saves, lays out, loads, and gives the page the keyboard.
    navigate(app, state, chosen->first, chosen->second, url,
             [&app, popup_label, done = std::move(done)](Status loaded) {
                 if (loaded) {
                     (void)app.close_view(popup_label);
                     forget_popup(popup_label);
                 }
                 done(loaded);
             });
}

} // namespace zuvo::services
