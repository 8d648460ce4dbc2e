#include "webviews.h"

#include "browser/activation.h"
#include "browser/address.h"
#include "browser/filtering.h"
#include "browser/url.h"
#include "config/labels.h"
#include "core/main_thread.h"
#include "core/text.h"
#include "events.h"
#include "page_access.h"
#include "page_scripts.h"
#include "page_updates.h"
#include "rule_lists.h"
#include "session.h"
#include "windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <system_error>
#include <utility>

namespace zuvo {

namespace {

Guarded<PageDownloads>& page_downloads_slot()
{
    static Guarded<PageDownloads> slot;
    return slot;
}

PageDownloads page_downloads()
{
    auto slot = page_downloads_slot().lock();
    return slot ? *slot : PageDownloads {};
}

bool is_web_scheme(const std::string& url)
{
    auto parsed = Url::parse(url);
    return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https");
}

double at_least_one(double value)
{
    return std::isnan(value) || value < 1 ? 1 : value;
}

bool window_exists(platform::Platform& app, const std::string& label)
{
    const auto labels = app.window_labels();
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

TabState* find_tab_by_page(std::vector<TabState>& tabs, const std::string& page)
{
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabState& tab) { return page_label(tab.id) == page; });
    return it == tabs.end() ? nullptr : &*it;
}

// ---- The five handlers. The shell calls each on the main thread. ----------------------

platform::NavigationDecision decide_navigation(const std::string& url, bool is_main_frame,
                                               const PendingNavigation& pending, const FilterReady& ready)
{
    // Frames keep their about:blank, data: and blob: documents; the page itself shows only
    // websites.
    if (!is_main_frame)
        return platform::NavigationDecision::Allow;
    if (!is_web_scheme(url))
        return platform::NavigationDecision::Refuse;
    // An address the tab could not keep even without its fragment is not visited at all.
    if (!kept_address(url))
        return platform::NavigationDecision::Refuse;
    if (ready->load(std::memory_order_acquire))
        return platform::NavigationDecision::Allow;
    // The rule list is not in yet: keep the newest address for when it is.
    if (auto slot = pending->lock())
        *slot = url;
    return platform::NavigationDecision::Refuse;
}

// One page view's part in the history, kept with its handlers: the newest title its page
// gave and the visit recorded for the document it shows. The engine reports a load's start
// at the previous address and its new title before or after the end, so a title belongs to
// the visit recorded at the end of the load, not to whatever address the tab shows when the
// title comes. Title changes go out at most once per kPageUpdateInterval, with the newest:
// a page may rewrite its title thousands of times a second; the tab takes each at once, but
// the snapshots, the session write and the history retitle wait.
struct PageRecord {
    std::string page_title; // as the page gave it, "" before it gave one
    std::optional<std::string> visit_url; // the shown document's visit, once recorded
    std::optional<std::string> kept_visit; // during a load: the visit of the document before it
    std::string shown_document; // the address whose load last finished in the view
    bool scheduled = false;
    std::chrono::steady_clock::time_point last_sent {};
    std::optional<std::string> retitle_url;
    std::string retitle_title;
};

void on_page_load(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& given,
                  platform::LoadEvent event, PageRecord& record)
{
    // The tab, the history and the icon store keep the address without a fragment past the
    // bound; an address still too long counts as no website (the engine was refused it).
    const auto kept = kept_address(given);
    const std::string url = kept ? *kept : std::string();
    const bool finished = event != platform::LoadEvent::Started;
    // A load abandoned before its page came (one that became a download) leaves the page
    // shown: no new visit. One that failed shows why at its address, which the user may
    // reload or go back from, but the site was never visited.
    const bool new_document = event == platform::LoadEvent::Finished || event == platform::LoadEvent::Failed;
    const bool visited = event == platform::LoadEvent::Finished;
    if (finished) {
        // The init script carries the switch as it was when the view was made.
        (void)app.run_script(label,
                             context_menu_flag_script(state.page_context_menu_enabled.load(std::memory_order_acquire)));
    }
    std::optional<std::pair<std::string, std::string>> visit;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return;
        TabState* tab = find_tab_by_page(*tabs, label);
        if (!tab)
            return;
        if (kept && is_web_scheme(url)) {
            tab->loading = !finished;
            // A step back or forward starts at the address of the document still shown: the
            // tab keeps the address it was sent to until the load says where it ended.
            if (finished || url != record.shown_document)
                tab->url = url;
            if (new_document) {
                tab->record_navigation(url);
                if (visited && !tab->is_private)
                    visit.emplace(tab->url, record.page_title);
            }
        } else {
            tab->loading = false;
        }
        emit_snapshot(app, state, *tabs, tab->window_label);
    }
    if (new_document)
        record.shown_document = url;
    // Until this load's visit is recorded, titles wait for it.
    if (!finished)
        record.kept_visit = std::exchange(record.visit_url, std::nullopt);
    else if (!new_document)
        record.visit_url = std::exchange(record.kept_visit, std::nullopt);
    (void)persist_session(state);
    if (visit) {
        page_visited().publish(app, state, visit->first, visit->second);
        record.visit_url = visit->first;
    }
}

void send_title(platform::Platform& app, BrowserState& state, const std::string& label, PageRecord& batch)
{
    batch.scheduled = false;
    batch.last_sent = std::chrono::steady_clock::now();
    auto url = std::exchange(batch.retitle_url, std::nullopt);
    const auto title = std::move(batch.retitle_title);
    std::string window_label;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return;
        if (const TabState* tab = find_tab_by_page(*tabs, label))
            window_label = tab->window_label;
    }
    if (!window_label.empty())
        page_changed_tab(app, state, window_label);
    if (url)
        visit_retitled().publish(app, state, *url, title);
}

void on_title(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& given,
              const std::shared_ptr<PageRecord>& batch)
{
    const std::string title = kept_title(given);
    // The title waiting for an earlier visit is that visit's last: it goes now, not lost to this one.
    std::optional<std::pair<std::string, std::string>> earlier;
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return;
        TabState* tab = find_tab_by_page(*tabs, label);
        if (!tab)
            return;
        tab->title = trim(title).empty() ? "New Tab" : title;
        batch->page_title = title;
        if (tab->is_private) {
            batch->retitle_url.reset();
        } else if (batch->visit_url) {
            if (batch->retitle_url && *batch->retitle_url != *batch->visit_url)
                earlier.emplace(*batch->retitle_url, std::move(batch->retitle_title));
            batch->retitle_url = batch->visit_url;
            batch->retitle_title = title;
        }
    }
    if (earlier)
        visit_retitled().publish(app, state, earlier->first, earlier->second);
    if (batch->scheduled)
        return;
    batch->scheduled = true;
    // The batch lives with the page view's handlers: a view closed meanwhile sends nothing.
    std::weak_ptr<PageRecord> weak = batch;
    auto posted = run_on_main_after(page_update_delay(batch->last_sent), [&app, &state, label, weak] {
        if (auto held = weak.lock())
            send_title(app, state, label, *held);
    });
    if (!posted)
        send_title(app, state, label, *batch);
}

// A navigation that became a download leaves the page as it was: its tab goes back to the
// address it shows, so that the session does not fetch the file again at every start.
void keep_shown_address(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& url)
{
    {
        auto tabs = state.tabs.lock();
        if (!tabs)
            return;
        TabState* tab = find_tab_by_page(*tabs, label);
        // A page that starts a download of its own keeps its address.
        if (!tab || !tab->loading || tab->url != url)
            return;
        const std::string shown
            = tab->history_index < tab->history_urls.size() ? tab->history_urls[tab->history_index] : "";
        tab->url = shown;
        tab->loading = false;
        emit_snapshot(app, state, *tabs, tab->window_label);
    }
    (void)persist_session(state);
}

std::optional<std::string> on_download(platform::Platform& app, BrowserState& state, const std::string& label,
                                       const platform::DownloadRequest& request)
{
    keep_shown_address(app, state, label, request.url);
    // Downloads count against the tab's rate window, as new windows do: a page cannot fill
    // the downloads folder and the list by starting hundreds of them.
    const auto tab_id = config::page_tab_id(label);
    if (tab_id && !page_rate_allows("download", *tab_id, kOpenActionsPerWindow)) {
        std::fprintf(stderr, "refused a download of %s: the page starts too many\n", request.url.c_str());
        return std::nullopt;
    }
    const auto downloads = page_downloads();
    return downloads.start ? downloads.start(app, state, request) : std::nullopt;
}

void on_download_finished(platform::Platform& app, BrowserState& state, const platform::DownloadFinished& finished)
{
    if (const auto downloads = page_downloads(); downloads.finish)
        downloads.finish(app, state, finished);
}

// A page's window.open or target link: like the page commands that open links it needs
// its own click or key press, used up by the first window it opens, and it counts against
// the tab's rate window; otherwise one click could open any number of tabs.
Result<std::string> open_requested_window(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                          const std::string& url)
{
    TRY(authorize_page_action(app, state, page_label(tab_id), PageAction::Open));
    return route_webview_new_window_request(app, state, tab_id, url);
}

platform::ViewHandlers page_handlers(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                     PendingNavigation pending, FilterReady ready)
{
    platform::ViewHandlers handlers;
    handlers.navigation = [pending, ready](const std::string&, const std::string& url, bool is_main_frame) {
        return decide_navigation(url, is_main_frame, pending, ready);
    };
    auto record = std::make_shared<PageRecord>();
    handlers.page_load
        = [&app, &state, record](const std::string& label, const std::string& url, platform::LoadEvent event) {
              on_page_load(app, state, label, url, event, *record);
          };
    handlers.title = [&app, &state, record](const std::string& label, const std::string& title) {
        on_title(app, state, label, title, record);
    };
    handlers.new_window = [&app, &state, tab_id](const std::string&, const std::string& url) {
        auto routed = open_requested_window(app, state, tab_id, url);
        if (!routed)
            std::fprintf(stderr, "could not route the requested link to a new browser tab: %s\n",
                         routed.message().c_str());
    };
    handlers.download = [&app, &state](const std::string& label, const platform::DownloadRequest& request) {
        return on_download(app, state, label, request);
    };
    handlers.download_finished = [&app, &state](const std::string&, const platform::DownloadFinished& finished) {
        on_download_finished(app, state, finished);
    };
    // A dialog a page opens on load, or again and again, is not the user's: one click, one dialog.
    handlers.print = [](const std::string& label) { return page_consume_gesture(label, kPrintGestureLifetime); };
    return handlers;
}

// The frame of one pane of a shown split.
platform::Rect pane_frame(const ViewBounds& slot, const SplitLayout& split, bool first)
{
    const double share = split.first_pane_percent / 100.0;
    platform::Rect frame { slot.x, slot.y, slot.width, slot.height };
    if (split.orientation == SplitOrientation::Horizontal) {
        const double available = std::max(slot.width - kSplitGap, 1.0);
        const double first_width = available * share;
        if (first) {
            frame.width = std::max(first_width, 1.0);
        } else {
            frame.x = slot.x + first_width + kSplitGap;
            frame.width = std::max(available - first_width, 1.0);
        }
    } else {
        const double available = std::max(slot.height - kSplitGap, 1.0);
        const double first_height = available * share;
        if (first) {
            frame.height = std::max(first_height, 1.0);
        } else {
            frame.y = slot.y + first_height + kSplitGap;
            frame.height = std::max(available - first_height, 1.0);
        }
    }
    return frame;
}

struct ShownSplit {
    std::string window_label;
    SplitLayout split;
    bool first_active = false;
};

// Every split that its window shows without a Settings page over it.
std::vector<ShownSplit> find_shown_splits(BrowserState& state, const std::map<std::string, SplitLayout>& splits)
{
    std::vector<ShownSplit> shown;
    for (const auto& entry : splits) {
        const SplitLayout& split = entry.second; // a named reference: lambdas below capture it
        auto settings_open = state.settings_open_windows.lock();
        if (!settings_open)
            continue;
        auto tabs = state.tabs.lock();
        if (!tabs)
            continue;
        auto first = std::find_if(tabs->begin(), tabs->end(),
                                  [&](const TabState& tab) { return tab.id == split.first_tab_id; });
        if (first == tabs->end())
            continue;
        const auto& window = first->window_label;
        auto active = std::find_if(tabs->begin(), tabs->end(),
                                   [&](const TabState& tab) { return tab.window_label == window && tab.active; });
        if (active == tabs->end() || (active->id != split.first_tab_id && active->id != split.second_tab_id))
            continue;
        if (settings_open->contains(window))
            continue;
        shown.push_back(ShownSplit { window, split, active->id == split.first_tab_id });
    }
    return shown;
}

// One divider overlay over each shown split; windows without one lose theirs. Called with
// no lock held.
Status place_split_overlays(platform::Platform& app, BrowserState& state,
                            const std::map<std::string, SplitLayout>& splits)
{
    const auto shown = find_shown_splits(state, splits);
    for (const auto& window : app.window_labels()) {
        const bool decorated
            = std::any_of(shown.begin(), shown.end(), [&](const ShownSplit& s) { return s.window_label == window; });
        if (!decorated)
            TRY(app.remove_split_overlay(window));
    }
    for (const auto& split : shown) {
        // The panes' places in the slot, not their views' frames: a tab without an address
        // keeps its view parked off the pane, and its split still has its divider.
        const auto slot = TRY(window_bounds(state, split.window_label));
        platform::SplitOverlayState overlay;
        overlay.side_by_side = split.split.orientation == SplitOrientation::Horizontal;
        overlay.first_pane_percent = std::clamp<int>(split.split.first_pane_percent, 20, 80);
        overlay.first_pane_highlighted = split.first_active;
        overlay.first_pane_frame = pane_frame(slot, split.split, true);
        overlay.second_pane_frame = pane_frame(slot, split.split, false);
        const auto window = split.window_label;
        TRY(app.show_split_overlay(window, overlay, [&app, window](int percent) {
            events::split_resize(app, window, static_cast<std::uint8_t>(std::clamp(percent, 20, 80)));
        }));
    }
    return {};
}

} // namespace

namespace {

// Restored tabs that have not been on screen yet: the page view exists, keeps the tab's
// address here and has loaded nothing, so no web process runs for it. The first layout
// that shows it starts the load, behind the rule list in force at that moment (filtering
// may have been switched since start-up).
struct DeferredLoad {
    std::string url;
    PendingNavigation pending;
    FilterReady ready;
};

Guarded<std::map<std::string, DeferredLoad>>& deferred_loads()
{
    static Guarded<std::map<std::string, DeferredLoad>> loads;
    return loads;
}

Status start_first_load(platform::Platform& app, BrowserState& state, const std::string& label, DeferredLoad load);

void start_deferred_load(platform::Platform& app, BrowserState& state, const std::string& label)
{
    // A page shown while start-up still reads the filter settings loads once they are in,
    // behind their rules; the thread does not wait.
    if (state.after_filter_settings_read([&app, &state, label] { start_deferred_load(app, state, label); }))
        return;
    std::optional<DeferredLoad> load;
    if (auto loads = deferred_loads().lock()) {
        auto found = loads->find(label);
        // A blank tab's view waits for its first address, not for a layout.
        if (found == loads->end() || found->second.url.empty())
            return;
        load = std::move(found->second);
        loads->erase(found);
    }
    if (!load || !app.has_view(label))
        return;
    if (auto started = start_first_load(app, state, label, std::move(*load)); !started)
        std::fprintf(stderr, "could not load restored tab %s: %s\n", label.c_str(), started.message().c_str());
}

// The view's first load, behind the rule list in force now.
Status start_first_load(platform::Platform& app, BrowserState& state, const std::string& label, DeferredLoad load)
{
    auto filter = current_page_filter(state);
    if (!filter)
        std::fprintf(stderr, "could not read the filter settings for %s: %s\n", label.c_str(),
                     filter.message().c_str());
    // Rules already loaded go in at once (on the main thread, where a refusal comes back).
    if (filter && filter->enabled && filter->rules && is_main_thread()) {
        if (auto list = loaded_rule_list(*filter->rules); list && app.add_rule_list_to_view(label, *list)) {
            load.ready->store(true, std::memory_order_release);
            return app.load_url(label, load.url);
        }
    }
    if (filter && filter->enabled) {
        load.ready->store(false, std::memory_order_release);
        if (auto slot = load.pending->lock())
            *slot = load.url;
        install_filter_for_page(app, label, filter->rules ? *filter->rules : std::string(), load.pending, load.ready);
        return {};
    }
    // Filtering is off now: the gate a filtering start-up closed opens, or the page would
    // refuse this load and every later one.
    load.ready->store(true, std::memory_order_release);
    if (auto slot = load.pending->lock())
        slot->reset();
    return app.load_url(label, load.url);
}

enum class FirstLoad { Now, WhenShown };

Status create_page_view(platform::Platform& app, BrowserState& state, const std::string& tab_id, const std::string& url,
                        const ViewBounds& bounds, bool is_private, const std::string& window_label, bool focus,
                        FirstLoad first_load, const PageFilter& filter)
{
    if (!window_exists(app, window_label))
        return Error { "Browser window is unavailable" };
    const auto label = page_label(tab_id);

    const bool filtering = filter.enabled;
    const auto& rules = filter.rules;
    // A blank tab's view loads nothing, not even "about:blank", until it has an address: until
    // then it costs neither an engine view nor a web process (the interface shows its start
    // page), and its first address goes in behind the rule list in force at that moment.
    const bool blank = url.empty() || url == "about:blank";
    if (blank)
        focus = false; // the interface's address field takes the typing
    const bool deferred = blank || first_load == FirstLoad::WhenShown;

    auto view_options = [&](const PendingNavigation& pending, const FilterReady& ready) {
        platform::ChildViewOptions options;
        options.label = label;
        options.window_label = window_label;
        options.kind = platform::ViewKind::Page;
        options.website_data = is_private ? platform::WebsiteData::Ephemeral : platform::WebsiteData::Persistent;
        options.focus = focus;
        options.bounds = { bounds.x, bounds.y, at_least_one(bounds.width), at_least_one(bounds.height) };
        options.init_scripts = page_init_scripts(state.page_context_menu_enabled.load(std::memory_order_acquire));
        options.handlers = page_handlers(app, state, tab_id, pending, ready);
        return options;
    };
    auto forget_deferred_load = [&] {
        if (auto loads = deferred_loads().lock())
            loads->erase(label); // a label of a view that is gone
    };

    // Rules already loaded go into the view before its first load, which then needs neither a
    // blank page first nor a turn of the loop. Only on the main thread does a refusal (the list
    // was removed meanwhile) come back at once, to take the path below.
    if (filtering && !deferred && is_web_scheme(url) && rules && is_main_thread()) {
        if (auto list = loaded_rule_list(*rules)) {
            auto options = view_options(std::make_shared<Guarded<std::optional<std::string>>>(std::nullopt),
                                        std::make_shared<std::atomic<bool>>(true));
            options.url = url;
            options.rule_list = *list;
            if (app.create_child_view(std::move(options))) {
                forget_deferred_load();
                return {};
            }
        }
    }

    // A deferred view's gate stays closed until its first load decides (start_first_load): a
    // restored one is made before the filter settings may be known.
    auto ready = std::make_shared<std::atomic<bool>>(!filtering && !deferred);
    auto pending = std::make_shared<Guarded<std::optional<std::string>>>(
        filtering && !deferred && is_web_scheme(url) ? std::optional<std::string>(url) : std::nullopt);

    auto options = view_options(pending, ready);
    options.url = deferred ? "" : filtering ? "about:blank" : url;
    TRY(app.create_child_view(std::move(options)));

    if (deferred) {
        if (auto loads = deferred_loads().lock())
            (*loads)[label] = DeferredLoad { blank ? std::string() : url, pending, ready };
    } else {
        forget_deferred_load();
    }
    if (filtering && !deferred)
        install_filter_for_page(app, label, rules ? *rules : std::string(), pending, ready);
    return {};
}

} // namespace

PageVisitEvent& page_visited()
{
    static PageVisitEvent event;
    return event;
}

PageVisitEvent& visit_retitled()
{
    static PageVisitEvent event;
    return event;
}

void set_page_downloads(PageDownloads downloads)
{
    if (auto slot = page_downloads_slot().lock())
        *slot = std::move(downloads);
}

Result<PageFilter> current_page_filter(BrowserState& state)
{
    auto slot = TRY(state.lock_filter_settings());
    PageFilter filter;
    if (*slot) {
        filter.enabled = (*slot)->enabled;
        filter.rules = std::make_shared<const std::string>((*slot)->compiled_rules);
    }
    return filter;
}

Status create_page_webview_with_focus(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                      const std::string& url, const ViewBounds& bounds, bool is_private,
                                      const std::string& window_label, bool focus)
{
    const auto filter = TRY(current_page_filter(state));
    return create_page_view(app, state, tab_id, url, bounds, is_private, window_label, focus, FirstLoad::Now, filter);
}

Status create_restored_page_webview(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                    const std::string& url, const ViewBounds& bounds, const std::string& window_label,
                                    bool focus)
{
    // Deferred: the filter is read at the first load.
    return create_page_view(app, state, tab_id, url, bounds, false, window_label, focus, FirstLoad::WhenShown, {});
}

bool page_load_deferred(const std::string& label)
{
    auto loads = deferred_loads().lock();
    return loads && loads->contains(label);
}

Status load_page(platform::Platform& app, BrowserState& state, const std::string& label, const std::string& url)
{
    std::optional<DeferredLoad> first;
    if (auto loads = deferred_loads().lock()) {
        if (auto found = loads->find(label); found != loads->end()) {
            first = std::move(found->second);
            loads->erase(found);
        }
    }
    if (!first)
        return app.load_url(label, url);
    first->url = url;
    return start_first_load(app, state, label, std::move(*first));
}

void update_filter_on_all_pages(platform::Platform& app, bool enabled, std::string rules_json)
{
    const bool empty = is_empty_rule_list(rules_json);
    auto on_list = [&app, enabled, empty](const std::optional<std::string>& list) {
        if (!list && enabled && !empty) {
            std::cerr << "keeping the current content rules because the replacement could not be compiled" << std::endl;
            return;
        }
        for (const std::string& label : app.view_labels()) {
            // A restored tab not shown yet takes the rules in force when it is first shown.
            if (!label.starts_with("page-") || page_load_deferred(label))
                continue;
            auto removed = app.remove_rule_lists_from_view(label);
            if (removed.ok() && list)
                removed = app.add_rule_list_to_view(label, *list);
            if (!removed.ok()) {
                std::cerr << "could not update content rules for " << label << ": " << removed.message() << std::endl;
                continue;
            }
            auto reloaded = app.reload(label);
            if (!reloaded.ok())
                std::cerr << "could not reload " << label << " after updating content rules: " << reloaded.message()
                          << std::endl;
        }
    };
    (void)run_on_main([&app, enabled, empty, rules_json = std::move(rules_json), on_list]() mutable {
        if (enabled && !empty)
            load_or_compile_rule_list(app, std::move(rules_json), on_list);
        else
            on_list(std::nullopt);
    });
}

Result<std::string> open_url_in_new_tab(platform::Platform& app, BrowserState& state, const std::string& url,
                                        bool is_private, const std::string& window_label, bool background)
{
    const auto address = TRY(allowed_navigation_url(url)).serialize();
    const auto tab_id = state.next_tab_id();
    const auto bounds = TRY(window_bounds(state, window_label));
    TRY(create_page_webview_with_focus(app, state, tab_id, address, bounds, is_private, window_label, !background));
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        if (!background) {
            for (auto& tab : *tabs) {
                if (tab.window_label == window_label)
                    tab.active = false;
            }
        }
        auto tab = TabState::new_in_window(tab_id, address, !background, is_private, window_label);
        if (is_private)
            tab.record_navigation(address);
        tabs->push_back(std::move(tab));
        emit_snapshot(app, state, *tabs, window_label);
    }
    if (!background) {
        {
            auto splits = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
            splits->erase(window_label);
        }
        events::split_changed(app, window_label, std::nullopt);
    }
    TRY(persist_session(state));
    TRY(position_tabs(app, state));
    return tab_id;
}

Result<std::string> route_webview_new_window_request(platform::Platform& app, BrowserState& state,
                                                     const std::string& source_tab_id, const std::string& url)
{
    bool is_private = false;
    std::string window_label;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto source
            = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& tab) { return tab.id == source_tab_id; });
        if (source == tabs->end())
            return Error { "The source tab no longer exists" };
        is_private = source->is_private;
        window_label = source->window_label;
    }
    return open_url_in_new_tab(app, state, url, is_private, window_label, false);
}

platform::Rect page_frame(const TabState& tab, const std::vector<TabState>& tabs,
                          const std::optional<SplitLayout>& split, bool settings_open, const ViewBounds& slot)
{
    if (split && !tab.url.empty() && (tab.id == split->first_tab_id || tab.id == split->second_tab_id)) {
        const bool shown = std::any_of(tabs.begin(), tabs.end(), [&](const TabState& other) {
            return other.window_label == tab.window_label && other.active
                && (other.id == split->first_tab_id || other.id == split->second_tab_id);
        });
        // A shown split keeps both panes in place, also under an open Settings page.
        if (shown)
            return pane_frame(slot, *split, tab.id == split->first_tab_id);
    }
    if (!settings_open && tab.active && !tab.url.empty())
        return { slot.x, slot.y, slot.width, slot.height };
    return { kParkingPosition.x, kParkingPosition.y, at_least_one(slot.width), at_least_one(slot.height) };
}

Status position_tabs(platform::Platform& app, BrowserState& state, const std::set<std::string>* only_tabs)
{
    std::map<std::string, SplitLayout> splits;
    {
        auto held = TRY(lock_or(state.split_layouts, unavailable::split_layouts));
        splits = *held;
    }
    std::vector<std::string> shown;
    // Each window's page slot, looked up once per layout rather than once per tab.
    std::map<std::string, ViewBounds> slots;
    {
        auto settings_open = TRY(lock_or(state.settings_open_windows, unavailable::settings_open_windows));
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        for (const auto& tab : *tabs) {
            const auto split = splits.find(tab.window_label);
            if (only_tabs && !only_tabs->contains(tab.id)
                && (split == splits.end()
                    || (tab.id != split->second.first_tab_id && tab.id != split->second.second_tab_id)))
                continue;
            const auto label = page_label(tab.id);
            if (!app.has_view(label))
                continue;
            auto known = slots.find(tab.window_label);
            if (known == slots.end())
                known = slots.emplace(tab.window_label, TRY(window_bounds(state, tab.window_label))).first;
            const auto& slot = known->second;
            const auto frame = page_frame(
                tab, *tabs, split == splits.end() ? std::nullopt : std::optional<SplitLayout>(split->second),
                settings_open->contains(tab.window_label), slot);
            TRY(app.set_view_bounds(label, frame));
            if (frame.x != kParkingPosition.x || frame.y != kParkingPosition.y)
                shown.push_back(label);
        }
    }
    for (const auto& label : shown)
        start_deferred_load(app, state, label);
    return place_split_overlays(app, state, splits);
}

Result<double> titlebar_inset(platform::Platform& app, const std::string& label)
{
    if (!app.has_view(label))
        return Error { "Browser window is unavailable" };
    return 0.0;
}

double next_zoom(double zoom, const std::string& menu_id)
{
    if (menu_id == "zoom-in")
        return std::min(zoom + kZoomStep, kMaxZoom);
    if (menu_id == "zoom-out")
        return std::max(zoom - kZoomStep, kMinZoom);
    return 1.0;
}

Status adjust_active_zoom(platform::Platform& app, BrowserState& state, const std::string& menu_id,
                          const std::string& window_label)
{
    {
        auto tabs = TRY(lock_or(state.tabs, "Browser state unavailable"));
        auto tab = std::find_if(tabs->begin(), tabs->end(),
                                [&](const TabState& t) { return t.active && t.window_label == window_label; });
        if (tab == tabs->end())
            return Error { "No active tab" };
        tab->zoom = next_zoom(tab->zoom, menu_id);
        const auto label = page_label(tab->id);
        if (app.has_view(label))
            TRY(app.set_zoom(label, tab->zoom));
    }
    (void)persist_session(state);
    return {};
}

} // namespace zuvo
