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

// Main thread. "show" with rows builds or moves the popup and sends it the rows; "close",
// or "show" without rows, closes it when there is one. `window_label` is the caller's.
// `shown` runs once the popup's page shows these rows (at once for a popup that has loaded,
// else when it has), or once it is closed; not on a refusal.
Status control_suggestions_popup(platform::Platform& app, const std::string& window_label, const std::string& action,
                                 const platform::Rect& anchor, std::vector<AddressSuggestionRow> rows,
                                 std::uint64_t selected_index, std::function<void()> shown = {});

// Main thread. Loads `url` into the owner window's active tab and closes the popup.
// `popup_label` is the calling view's.
// Answers `done` on the main thread once the address is saved and loaded.
void select_suggestion(platform::Platform& app, BrowserState& state, const std::string& popup_label,
                       const std::string& url, std::function<void(Status)> done);

} // namespace zuvo::services
