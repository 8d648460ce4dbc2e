#pragma once
// Who is calling: the caller-label rules that every command applies to its caller's
// label before it touches any state. Pure byte comparisons: case-sensitive, no trimming.

#include <optional>
#include <string_view>

namespace zuvo::config {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kBrowserWindowPrefix = "browser-window-";
inline constexpr std::string_view kPageLabelPrefix = "page-";
inline constexpr std::string_view kSuggestionsLabelPrefix = "address-suggestions-";

// "main", or anything that begins with "browser-window-" ("browser-window-" alone included).
bool is_trusted_ui_label(std::string_view label);

// Anything that begins with "page-"; the rest is the tab id ("page-" alone gives the empty id).
bool is_page_label(std::string_view label);
// The tab id of a page label, or nothing for any other label.
std::optional<std::string_view> page_tab_id(std::string_view label);

// Anything that begins with "address-suggestions-".
bool is_address_suggestions_label(std::string_view label);
// The owner window's label of a suggestions popup (the rest after the prefix), or nothing
// when the label is not a popup label. The owner must still pass is_trusted_ui_label.
std::optional<std::string_view> suggestion_popup_owner(std::string_view label);

} // namespace zuvo::config
