#include "webviews.h"

#include "windows.h"

namespace zuvo {

namespace {

platform::Rect to_rect(const ViewBounds& bounds) {
    return { bounds.x, bounds.y, bounds.width, bounds.height };
}

} // namespace

// FIXME: the page handlers (navigation policy, loads, titles, new windows, downloads) and
// the filtering gate are not attached yet; this only creates and places the view.
Status create_page_webview_with_focus(platform::Platform& app, BrowserState& state, const std::string& tab_id,
                                      const std::string& url, const ViewBounds& bounds, bool is_private,
                                      const std::string& window_label, bool focus) {
    platform::ChildViewOptions options;
    options.label = page_label(tab_id);
    options.window_label = window_label;
    options.kind = platform::ViewKind::Page;
    options.url = url;
    options.website_data = is_private ? platform::WebsiteData::Ephemeral : platform::WebsiteData::Persistent;
    options.focus = focus;
    options.bounds = to_rect(bounds);
    return app.create_child_view(std::move(options));
}

Status position_tabs(platform::Platform& app, BrowserState& state) {
    std::vector<TabState> tabs;
    {
        auto held = TRY(lock_or(state.tabs, unavailable::tabs));
        tabs = *held;
    }
    for (const auto& tab : tabs) {
        const auto label = page_label(tab.id);
        if (!app.has_view(label))
            continue;
        const bool shown = tab.active && !tab.url.empty();
        if (shown) {
            auto bounds = TRY(window_bounds(state, tab.window_label));
            TRY(app.set_view_bounds(label, to_rect(bounds)));
        }
        TRY(app.set_view_visible(label, shown));
    }
    return {};
}

} // namespace zuvo
