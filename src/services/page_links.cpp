/*
 * Carries out what a page asks of the browser: recording an address it changed by itself, taking
 * focus, and opening a link in a new tab, the other split pane, a new window or a tab folder. A
 * request names its page by view label, and the tab or source window is worked out from that
 * before anything changes. Opening a link and listing folders must also pass
 * authorize_page_action. Changes to tabs are made under the state.tabs lock, in blocks that end
 * before the session is saved or views are positioned. Folders are known to the window's
 * interface, so they are fetched by script and arrive in a callback.
 */
#include "services/page_links.h"

#include "browser/address.h"
#include "browser/url.h"
#include "config/labels.h"
#include "core/json.h"
#include "events.h"
#include "page_access.h"
#include "page_updates.h"
#include "services/script_answers.h"
#include "session.h"
#include "webviews.h"
#include "windows.h"

#include <algorithm>
#include <memory>

namespace zuvo::services {

// Flattens the folder tree depth first, a parent before its children: folder A holding folder B
// gives A, then B. A node that is not a folder, or has no string id, is skipped together with
// whatever is below it. The fallback between the storages applies only when a key is absent, so a
// window whose own tree is an empty list gets no folders rather than the shared ones.
const char* const TAB_FOLDERS_SCRIPT = R"((() => {
  const entries = [];
  const walk = (nodes) => {
    if (!Array.isArray(nodes)) return;
    for (const node of nodes) {
      if (!node || typeof node !== "object" || node.type !== "folder" || typeof node.id !== "string") continue;
      entries.push({ id: node.id, title: node.title ? String(node.title) : "Folder" });
      walk(node.children);
    }
  };
  // The window's own tree, which the interface keeps in its session storage; the shared one
  // in local storage holds every window's folders.
  const key = "browser.tabTree";
  walk(JSON.parse(window.sessionStorage.getItem(key) ?? window.localStorage.getItem(key) ?? "[]"));
  return JSON.stringify(entries);
})())";

Result<std::vector<TabFolderMenuEntry>> parse_tab_folders_answer(const std::string& answer)
{
    auto value = TRY(parse_json(answer));
    // The script returns text made by JSON.stringify, so the answer can be a JSON string that
    // itself holds the array. One such layer is unwrapped; an answer that is already an array goes
    // straight on.
    if (value.is_string())
        value = TRY(parse_json(value.get<std::string>()));
    return parse_tab_folder_entries(value);
}

// Takes over an address the page set without a load. The length, address and origin rules and the
// kind are all checked before the tab is touched, so a refused update leaves the history and the
// session as they were.
Status sync_page_url(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                     const std::string& caller_document, const std::string& url, const std::string& kind)
{
    const auto tab_id = config::page_tab_id(caller_label);
    if (!tab_id)
        return Error { "Page URL updates are only available from browser pages" };
    const auto current_text = TRY(app.current_url(caller_label));
    // Every address is kept in the tab's history and in the session: a page does not get
    // to store megabytes there through its fragment.
    const auto bounded = kept_address(url);
    if (!bounded)
        return Error { "The page's address is too long to keep" };
    const auto address = TRY(allowed_navigation_url(*bounded));
    const auto current = Url::parse(current_text);
    // WebKitGTK's current address is already the next page's while that one is only being
    // asked for; the document that called bounds the update too, so a page cannot claim the
    // address of a site it has merely started to load.
    const auto document = Url::parse(caller_document);
    // Either text may fail to parse, which refuses the update; the tests for that come first
    // because the origins can be read only when both exist.
    if (!current || !document || !(current->origin() == address.origin()) || !(document->origin() == address.origin()))
        return Error { "Page URL updates must stay on the current origin" };
    if (kind != "push" && kind != "replace" && kind != "traverse")
        return Error { "Invalid page URL update type" };
    const auto serialized = address.serialize();
    std::string window_label;
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        auto tab = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& t) { return t.id == *tab_id; });
        if (tab == tabs->end())
            return Error { "That tab no longer exists" };
        // A repeated report of the address already shown ends here as a success, with no history
        // entry and no further update.
        if (tab->url == serialized)
            return {};
        // "push" and "traverse" are both handed to record_navigation; only "replace" is treated
        // apart.
        if (kind == "replace")
            tab->replace_navigation(serialized);
        else
            tab->record_navigation(serialized);
        // Copied out because the tab may be used only while the lock is held, and the call below
        // comes after its release.
        window_label = tab->window_label;
    }
    page_changed_tab(app, state, window_label);
    return {};
}

// Makes the calling tab the active one of its window. The tab must be on screen and its window
// focused, so a page in the background cannot pull the focus to itself.
Status focus_browser_tab(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                         bool pointer_down)
{
    const auto tab_id = config::page_tab_id(caller_label);
    if (!tab_id)
        return Error { "Only browser pages can request focus" };
    const std::string id(*tab_id);
    const auto owner = TRY(page_tab_visible_owner(state, id));
    if (!owner)
        return Error { "Only a tab that is on screen can take focus" };
    if (!browser_window_has_focus(app, *owner))
        return Error { "Only a tab in the focused browser window can take focus" };
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        for (auto& tab : *tabs) {
            // Sets the caller's mark and clears the others in one pass, leaving other windows
            // alone: with tabs 1, 2 and 3 and tab 1 active, a request from 2 leaves only 2 active.
            if (tab.window_label == *owner)
                tab.active = tab.id == id;
        }
        emit_snapshot(app, state, *tabs, *owner);
    }
    TRY(persist_session(state));
    if (pointer_down)
        events::page_pointer_down(app, *owner);
    return position_tabs(app, state);
}

namespace {

// The page asks for the link in the other pane of its split.
Status open_in_other_split(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                           const std::string& window_label, bool from_private, const std::string& url)
{
    const auto tab_id = config::page_tab_id(caller_label);
    if (!tab_id)
        return Error { "Open in other split is only available from a browser page" };
    // The partner's id is copied out so that the split lock is released before the tabs lock is
    // taken; the two are not held together here.
    std::string other;
    {
        auto splits = TRY(lock_or(state.split_layouts, "Split state is unavailable"));
        auto split = splits->find(window_label);
        std::optional<std::string> partner;
        // A window without a split leaves the partner empty, and so gets the same error as a tab
        // outside the split.
        if (split != splits->end())
            partner = split_partner_id(split->second, std::string(*tab_id));
        if (!partner)
            return Error { "This tab is not in a split view" };
        other = *partner;
    }
    const auto address = TRY(allowed_navigation_url(url)).serialize();
    const auto page = page_label(other);
    // Checked before the tab changes, so a pane without a view does not end up marked as loading.
    if (!app.has_view(page))
        return Error { "The other split has no page" };
    {
        auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
        // The layout was read under another lock, so the partner may have closed or left this
        // window since; it is looked up again by both id and window.
        auto tab = std::find_if(tabs->begin(), tabs->end(),
                                [&](const TabState& t) { return t.id == other && t.window_label == window_label; });
        if (tab == tabs->end())
            return Error { "The other split tab no longer exists" };
        // A private tab's link never leaves private browsing.
        if (from_private && !tab->is_private)
            return Error { kPrivateLinkStaysPrivate };
        tab->url = address;
        tab->loading = true;
        emit_snapshot(app, state, *tabs, window_label);
    }
    TRY(persist_session(state));
    TRY(position_tabs(app, state));
    return load_page(app, state, page, address);
}

} // namespace

// The new tab takes its window and its private state from the calling page, not from the request.
// An absent flag counts as false, and a request for the other split wins over `background`, which
// is then ignored.
Status open_link_in_new_tab(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                            const std::string& url, std::optional<bool> background, std::optional<bool> other_split)
{
    const auto source = TRY(link_source_context(caller_label, state));
    TRY(authorize_page_action(app, state, caller_label, PageAction::Open));
    if (other_split.value_or(false))
        return open_in_other_split(app, state, caller_label, source.window_label, source.is_private, url);
    TRY(open_url_in_new_tab(app, state, url, source.is_private, source.window_label, background.value_or(false)));
    return {};
}

Status open_link_in_new_window(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                               const std::string& url)
{
    const auto source = TRY(link_source_context(caller_label, state));
    // The address is checked before the window is created, so a refused one never brings up an
    // empty window.
    const auto address = TRY(allowed_navigation_url(url)).serialize();
    TRY(authorize_page_action(app, state, caller_label, PageAction::Open));
    const auto options = further_window_options(state);
    if (auto created = app.create_window(options); !created)
        return Error { "Could not open a new browser window: " + created.message() };
    // The window-event hook installed at start-up serves this window too: its tabs go when
    // it is destroyed.
    auto opened = open_url_in_new_tab(app, state, address, source.is_private, options.label, false);
    // Without its tab the new window would stay open empty, so it is closed again. The result of
    // closing is dropped: the caller hears why the tab failed.
    if (!opened) {
        (void)app.close_window(options.label);
        return opened.error();
    }
    return {};
}

void tab_folders_for_window(platform::Platform& app, const std::string& window_label, FoldersAnswer then)
{
    if (!app.has_view(window_label))
        return then(Error { "The browser UI is unavailable" });
    // Shared because two paths may need the callback: the script's answer, and the failed start
    // below.
    auto shared = std::make_shared<FoldersAnswer>(std::move(then));
    auto started = evaluate_for_answer(app, window_label, TAB_FOLDERS_SCRIPT, kTabFoldersAnswerLimit,
                                       [shared](Result<std::string> answer) {
                                           if (!answer)
                                               return (*shared)(answer.error());
                                           (*shared)(parse_tab_folders_answer(*answer));
                                       });
    if (!started)
        (*shared)(started.error());
}

// Every outcome goes through `then`. Refusals answer before this function returns, while the
// folder list comes later from the script's callback.
void get_tab_folders(platform::Platform& app, BrowserState& state, const std::string& caller_label, FoldersAnswer then)
{
    auto source = link_source_context(caller_label, state);
    if (!source)
        return then(source.error());
    if (auto allowed = authorize_page_action(app, state, caller_label, PageAction::Query); !allowed)
        return then(allowed.error());
    tab_folders_for_window(app, source->window_label, std::move(then));
}

void open_link_in_tab_folder(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                             const std::string& url, const std::string& folder_id, DoneAnswer then)
{
    auto source = link_source_context(caller_label, state);
    if (!source)
        return then(source.error());
    if (auto allowed = authorize_page_action(app, state, caller_label, PageAction::Open); !allowed)
        return then(allowed.error());
    // Copied into the callback, which runs after this function has returned. `app` and `state` are
    // captured by reference and must outlive the wait.
    const auto window_label = source->window_label;
    const bool is_private = source->is_private;
    // Continues on the worker pool once the interface has answered.
    tab_folders_for_window(app, window_label,
                           [&app, &state, window_label, is_private, url, folder_id,
                            then](Result<std::vector<TabFolderMenuEntry>> folders) {
                               if (!folders)
                                   return then(folders.error());
                               // The id comes from the page, so it is compared with the list just
                               // fetched; an unknown or deleted folder opens no tab.
                               const bool known = std::any_of(folders->begin(), folders->end(),
                                                              [&](const auto& f) { return f.id == folder_id; });
                               if (!known)
                                   return then(Error { "That tab folder no longer exists" });
                               auto tab_id = open_url_in_new_tab(app, state, url, is_private, window_label, false);
                               if (!tab_id)
                                   return then(tab_id.error());
                               // The tab exists before the interface is told to put it in the
                               // folder. The event carries the new tab's id first and the folder's
                               // second, and its own result becomes the answer.
                               then(app.emit_event(window_label, std::string(events::kOpenTabInFolder),
                                                   to_compact_json(Json::array({ *tab_id, folder_id }))));
                           });
}

} // namespace zuvo::services
