#include "services/address_suggestions.h"

#include "browser/address.h"
#include "browser/url.h"
#include "config/labels.h"
#include "core/guarded.h"
#include "core/json.h"
#include "events.h"
#include "services/navigation.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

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

// What each window's popup was last sent, and the answers waiting until the screen shows it.
struct PopupState {
    std::string payload; // the rows and selection last sent, as the event carries them
    platform::Rect frame; // where they were laid
    bool loaded = false; // its page has loaded and hears what is sent to it
    bool shown = false; // on the screen
    // Counts the rows sent and the hides: a look at the page answers for the newest only.
    std::uint64_t revision = 0;
    std::vector<std::function<void()>> waiting;
};

Guarded<std::map<std::string, PopupState>>& popup_states()
{
    static Guarded<std::map<std::string, PopupState>> states;
    return states;
}

// Lets the answers go that were waiting on the popup.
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

// Takes the popup off the screen. The view stays, its page hearing the next rows while hidden:
// a view made for each list showed an empty box until its page had loaded and drawn.
void hide_popup(platform::Platform& app, const std::string& popup)
{
    if (app.has_view(popup))
        (void)app.set_view_visible(popup, false);
    std::vector<std::function<void()>> waiting;
    if (auto states = popup_states().lock()) {
        if (auto it = states->find(popup); it != states->end()) {
            it->second.shown = false;
            ++it->second.revision;
            waiting = std::move(it->second.waiting);
        }
    }
    release_waiting(std::move(waiting));
}

// The popup page's answer once the rows it holds are in a frame it has handed on to be drawn, at
// the size the popup has been given (in whole pixels, as the window lays it out).
std::string rows_drawn_script(const platform::Rect& frame)
{
    return "return await window.__ZUVO_ROWS_DRAWN__(" + std::to_string(std::lround(frame.width)) + ", "
        + std::to_string(std::lround(frame.height)) + ");";
}

void rows_drawn_in_page(platform::Platform& app, const std::string& popup, std::uint64_t revision, bool drawn);

// Asks the popup's page to answer once the rows of `revision` are drawn; then the popup shows,
// and the callers hear of it once the screen has it and the window's interface has handled the
// keys typed before (Enter among them: only a key typed after may take a row).
void await_rows_on_screen(platform::Platform& app, const std::string& popup, std::uint64_t revision,
                          const platform::Rect& frame)
{
    auto asked = app.call_async_script(
        popup, rows_drawn_script(frame),
        [&app, popup, revision](Result<std::string> drawn) { rows_drawn_in_page(app, popup, revision, drawn.ok()); },
        platform::ScriptWorld::Page);
    if (!asked)
        rows_drawn_in_page(app, popup, revision, false);
}

void rows_drawn_in_page(platform::Platform& app, const std::string& popup, std::uint64_t revision, bool drawn)
{
    bool show = false;
    {
        auto states = popup_states().lock();
        if (!states)
            return;
        auto it = states->find(popup);
        // Newer rows, or a hide, came meanwhile: their own look answers.
        if (it == states->end() || it->second.revision != revision)
            return;
        if (!drawn) {
            // Its page cannot show them (its process ended): the next rows make the view again, and
            // the callers wait on for it.
            it->second.loaded = false;
            it->second.shown = false;
            ++it->second.revision;
        } else {
            show = !it->second.shown;
            it->second.shown = true;
        }
    }
    if (!drawn) {
        (void)app.close_view(popup);
        return;
    }
    if (show)
        (void)app.set_view_visible(popup, true);
    const std::string window(*config::suggestion_popup_owner(popup));
    (void)app.after_view_drawn(popup, [&app, popup, window, revision] {
        app.after_keys_so_far(window, [popup, revision] {
            std::vector<std::function<void()>> waiting;
            if (auto states = popup_states().lock()) {
                auto it = states->find(popup);
                if (it != states->end() && it->second.revision == revision)
                    waiting = std::move(it->second.waiting);
            }
            release_waiting(std::move(waiting));
        });
    });
}

// The popup's page subscribes while it starts; rows sent before it did are lost, so once it
// has loaded it is sent the latest again, and asked to say when it has drawn them.
void popup_loaded(platform::Platform& app, const std::string& popup)
{
    std::string payload;
    std::uint64_t revision = 0;
    platform::Rect frame;
    if (auto states = popup_states().lock()) {
        auto it = states->find(popup);
        if (it == states->end())
            return;
        it->second.loaded = true;
        payload = it->second.payload;
        revision = it->second.revision;
        frame = it->second.frame;
    }
    if (payload.empty())
        return;
    (void)app.emit_event(popup, std::string(events::kAddressSuggestions), payload);
    await_rows_on_screen(app, popup, revision, frame);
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
        hide_popup(app, popup);
        if (shown)
            shown();
        return {};
    }

    if (!app.has_view(window_label))
        return Error { "Browser window is unavailable" };
    const auto inset = TRY(titlebar_inset(app, window_label));
    const auto frame = suggestions_popup_frame(anchor, rows.size(), inset);
    if (!app.has_view(popup)) {
        // Made once for the window, hidden until its page shows rows. Callers waiting on a view
        // that went wait on for this one.
        if (auto states = popup_states().lock()) {
            auto waiting = std::move((*states)[popup].waiting);
            (*states)[popup] = PopupState {};
            (*states)[popup].waiting = std::move(waiting);
        }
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
        TRY(app.set_view_visible(popup, false));
    }
    TRY(app.set_view_bounds(popup, frame));
    // Above the page views, which may have come after it.
    TRY(app.raise_view(popup));
    // The window's interface confirms it has handled the keys typed so far while the page draws
    // the rows: once they show, the answer then waits only for keys typed meanwhile.
    app.after_interface_keys(window_label, [] {});
    events::address_suggestions(app, popup, rows, selected_index);
    bool loaded = false;
    std::uint64_t revision = 0;
    if (auto states = popup_states().lock()) {
        auto& state = (*states)[popup];
        state.payload = to_compact_json(events::address_suggestions_payload(rows, selected_index));
        state.frame = frame;
        revision = ++state.revision;
        loaded = state.loaded;
        if (shown)
            state.waiting.push_back(std::move(shown));
    }
    if (loaded)
        await_rows_on_screen(app, popup, revision, frame);
    return {};
}

void select_suggestion(platform::Platform& app, BrowserState& state, const std::string& popup_label,
                       const std::string& url, std::function<void(Status)> done)
{
    // The owner window, its active tab and the address.
    auto chosen = [&]() -> Result<std::tuple<std::string, std::string, std::string>> {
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
        return std::tuple { owner, it->id, address };
    }();
    if (!chosen)
        return done(chosen.error());
    // The list has done its work: it goes at once, and its window hears which address was taken,
    // so that it lets its list and its address field go as after Enter on a row.
    hide_popup(app, popup_label);
    events::address_suggestion_chosen(app, std::get<0>(*chosen), std::get<2>(*chosen));
    // Shows the address at once, saves, lays out, loads, and gives the page the keyboard.
    navigate(app, state, std::get<0>(*chosen), std::get<1>(*chosen), url, std::move(done));
}

void install_address_suggestions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        browser_window_closed().subscribe([](platform::Platform&, BrowserState&, const std::string& window) {
            forget_popup(suggestions_popup_label(window));
        });
    });
}

} // namespace zuvo::services
