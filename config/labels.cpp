/*
 * Sorts caller labels by exact name or prefix and, for page and popup labels, hands back the part
 * after the prefix as a view into the caller's string.
 */
#include "config/labels.h"

namespace zuvo::config {

bool is_trusted_ui_label(std::string_view label)
{
    return label == kMainWindowLabel || label.starts_with(kBrowserWindowPrefix);
}

bool is_page_label(std::string_view label)
{
    return label.starts_with(kPageLabelPrefix);
}

std::optional<std::string_view> page_tab_id(std::string_view label)
{
    if (!is_page_label(label))
        return std::nullopt;
    return label.substr(kPageLabelPrefix.size());
}

bool is_address_suggestions_label(std::string_view label)
{
    return label.starts_with(kSuggestionsLabelPrefix);
}

std::optional<std::string_view> suggestion_popup_owner(std::string_view label)
{
    if (!is_address_suggestions_label(label))
        return std::nullopt;
    // For "address-suggestions-main" this gives "main"; the view is valid only as long as the
    // label's characters.
    return label.substr(kSuggestionsLabelPrefix.size());
}

} // namespace zuvo::config
