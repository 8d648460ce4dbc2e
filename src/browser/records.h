#pragma once
// The records that the interface hands to page commands as arguments, with their strict
// readers (an object with every key, other keys ignored, or an array of the values in
// order) and their JSON form.

#include "core/json.h"
#include "core/result.h"

#include <string>

namespace zuvo {

// A rectangle in the calling interface view's CSS pixels; also anchors other popovers.
struct SecurityPopoverAnchor {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const SecurityPopoverAnchor&) const = default;
};

struct PageSecurityInfo {
    std::string origin;
    bool secure_https = false;
    std::string location;
    std::string camera;
    std::string microphone;
    bool playing_audio = false;
    bool operator==(const PageSecurityInfo&) const = default;
};

struct AddressSuggestionRow {
    std::string url;
    std::string title;
    std::string source;
    bool operator==(const AddressSuggestionRow&) const = default;
};

Result<SecurityPopoverAnchor> read_security_popover_anchor(const Json& value);
Result<PageSecurityInfo> read_page_security_info(const Json& value);
Result<AddressSuggestionRow> read_address_suggestion_row(const Json& value);

Json to_json(const SecurityPopoverAnchor& anchor);
Json to_json(const PageSecurityInfo& info);
// Keys in the order "source", "title", "url".
Json to_json(const AddressSuggestionRow& row);

} // namespace zuvo
