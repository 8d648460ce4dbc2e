#pragma once
// The address-suggestions popup of each browser window: an interface view laid over the
// window's page views just below the address field, which never takes the keyboard, so
// typing goes on in the field while the list shows.

#include "browser/records.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuvo::services {

inline constexpr std::size_t kMaxSuggestionRows = 8;

// "address-suggestions-" and the window's label.
std::string suggestions_popup_label(const std::string& window_label);

// Rows the popup may show: those whose address is a web address (http or https). Anything
// else (a bookmarked "javascript:" address above all) is dropped, never offered for a click.
std::vector<AddressSuggestionRow> web_address_rows(std::vector<AddressSuggestionRow> rows);

// The popup's frame in the window's content coordinates: below `anchor` (the address field
// in the interface view, whose top lies `top_inset` below the content's) with a 5 point gap,
// the field's width kept within 320..500, 48 points a row and 12 more.
platform::Rect suggestions_popup_frame(const platform::Rect& anchor, std::size_t rows, double top_inset);

// The popup document: its owner and first rows travel in the address.
std::string suggestions_popup_path(const std::string& window_label, const std::vector<AddressSuggestionRow>& rows,
                                   std::uint64_t selected_index);

// Main thread. "show" with rows sends the popup the rows, laid below the anchor, and shows it
// once its page has drawn them (the window's popup view is made at its first rows and kept);
// "close", or "show" without rows, hides it. `window_label` is the caller's.
// `shown` runs once the screen shows these rows (or later ones) and the window's interface has
// handled the keys typed before they showed, or once the popup is hidden; not on a refusal.
Status control_suggestions_popup(platform::Platform& app, const std::string& window_label, const std::string& action,
                                 const platform::Rect& anchor, std::vector<AddressSuggestionRow> rows,
                                 std::uint64_t selected_index, std::function<void()> shown = {});

// Main thread. Hides the popup, tells its window the address ("browser://address-suggestion-
// chosen") and loads it into the window's active tab. `popup_label` is the calling view's.
// Answers `done` on the main thread once the address is saved and loaded.
void select_suggestion(platform::Platform& app, BrowserState& state, const std::string& popup_label,
                       const std::string& url, std::function<void(Status)> done);

// A window's popup goes with the window: what it waited for is let go. Start-up calls it once.
void install_address_suggestions();

} // namespace zuvo::services
