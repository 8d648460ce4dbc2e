#pragma once
// Window functions shared by the core and the page views: per-window snapshots, the page
// slot of a window, a tab's page view, the focused browser window and the clean-up of a
// further browser window.

#include "browser/tabs.h"
#include "core/subscribers.h"
#include "core/result.h"
#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace zuvo {

inline constexpr ViewBounds kDefaultViewBounds { 220, 64, 980, 736 };

// "page-{tab id}"
std::string page_label(const std::string& tab_id);

BrowserSnapshot snapshot_for_window(const std::vector<TabState>& tabs, const std::string& window_label);

// Sends "browser://tabs-changed" to the one browser window whose tabs changed; the others have
// nothing new to hear. It carries what changed since the newest snapshot the window was sent (a
// page's title changes one tab of the thousand a window may hold), or the whole snapshot,
// numbered, when the window was sent none. A command that answers the window's snapshot sends
// nothing: its answer is the one snapshot of the change. Call with `tabs` held, passing the held
// list; send failures are ignored.
void emit_snapshot(platform::Platform& app, BrowserState& state, const std::vector<TabState>& tabs,
                   const std::string& window_label);

// A command's answer of the window's snapshot to an interface that holds the snapshot numbered
// `known`: only what changed since then when that is the newest the window was sent, else the
// whole snapshot with its number (always so for `known` 0). Call with `tabs` held, passing the
// held list.
Json numbered_snapshot_answer(BrowserState& state, const std::vector<TabState>& tabs, const std::string& window_label,
                              std::uint64_t known);

// The stored page slot of a window, else the default.
Result<ViewBounds> window_bounds(BrowserState& state, const std::string& window_label);

// The page view label of a tab, when that view exists.
Result<std::string> get_page(platform::Platform& app, const std::string& tab_id);
// As get_page, but the tab must belong to the window. Takes `tabs` itself.
Result<std::string> get_page_for_window(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                        const std::string& tab_id);

std::optional<std::string> focused_browser_window_label(platform::Platform& app);

// The browser windows in the order the user last focused them, so that what arrives from
// outside while none has the focus (a second launch after a click on the desktop) still finds
// the window the user last worked in. Told on the main thread; read from any thread.
void note_browser_window_focused(const std::string& window_label);
void forget_browser_window_focus(const std::string& window_label);
// The focused browser window, else the open one focused most recently, else "main" or another
// open one; none while no browser window is open.
std::optional<std::string> recent_browser_window_label(platform::Platform& app);

// A further browser window, labelled with the next number: the interface's document at the
// configured size, `title` (else the product's name), keys typed before its interface can take
// them waiting for it (take_launch_request).
platform::WindowOptions further_window_options(BrowserState& state, const std::string& title = {});

// A further browser window has gone: what a feature keeps for that window goes too. Published
// by close_browser_window_tabs before the tabs go; the services subscribe once, at start-up.
using WindowClosedEvent = Subscribers<platform::Platform&, BrowserState&, const std::string&>;
WindowClosedEvent& browser_window_closed();

// A further browser window was destroyed: its tabs go (the non-private ones to the
// recently closed list), its split is dropped and the session is saved. Call with no
// state lock held.
void close_browser_window_tabs(platform::Platform& app, BrowserState& state, const std::string& window_label);

} // namespace zuvo
