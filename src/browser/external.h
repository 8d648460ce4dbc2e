#pragma once
// Other installed web browsers: the list the user picks from, the page address that may be
// handed over, and the texts of the consent dialog for a link a page asks to open.

#include "browser/url.h"
#include "core/json.h"
#include "core/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

// One installed browser; the id is its desktop-file id ("firefox-esr.desktop").
struct ExternalBrowser {
    std::string id;
    std::string name;
    bool operator==(const ExternalBrowser&) const = default;
};

// {"id", "name"}
Json to_json(const ExternalBrowser& browser);
Json to_json(const std::vector<ExternalBrowser>& browsers);

// The desktop's https handlers as the user picks from them: this browser left out (its
// identifier with or without ".desktop"), the first of each id kept, entries without an id
// dropped, sorted stably by the lower-case name (full Unicode case mapping).
std::vector<ExternalBrowser> browser_list(std::vector<ExternalBrowser> installed, std::string_view own_identifier);

// A page address that may be handed over, or the sentence that says why not.
Result<Url> page_url(std::string_view text);

struct ConsentDialogText {
    std::string title;
    std::string message;
    std::string confirm;
    std::string cancel;
};
ConsentDialogText consent_dialog_text(const ExternalBrowser& browser, const Url& link);

// "Could not open {name}: {reason}"
std::string could_not_open(const ExternalBrowser& browser, std::string_view reason);

} // namespace zuvo
