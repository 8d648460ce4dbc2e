#pragma once
// The page security popover: what a tab's page is (origin and connection from the engine's
// own record, permissions and audio from the isolated world) and the one native popover
// of the application that shows it.

#include "browser/page_security.h"
#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <string>

namespace zuvo::services {

// What the popover shows, in the order it shows it.
struct SecurityInfo {
    std::string origin;
    bool secure_https = false;
    std::string location;
    std::string camera;
    std::string microphone;
    bool playing_audio = false;
    bool operator==(const SecurityInfo&) const = default;
};

// The tab must be of `window_label`. Hands the info to `then` once, on the worker pool, when
// the page's probe has answered; a page that does not answer within the page-script limit
// fails with the channel's time-out, and no thread waits for it meanwhile.
void page_security_info(platform::Platform& app, BrowserState& state, const std::string& window_label,
                        const std::string& tab_id, std::function<void(Result<SecurityInfo>)> then);

// The popover's content: fixed headings and six value labels, 330 by 300 points.
platform::PopoverContent security_popover_content(const SecurityInfo& info);

// The popover operations, run on the main thread; each answers whether the popover is shown
// afterwards. Toggle creates it on first use and closes it when shown (from any window);
// update never creates or opens it, and moves it to the anchor while shown. Both always
// take the new info. `view_label` is the calling window's interface view; the anchor is in
// its coordinates.
// `then` gets the answer once, on the worker pool (or at once when the main loop cannot be
// reached).
void toggle_security_popover(platform::Platform& app, const std::string& view_label, const platform::Rect& anchor,
                             const SecurityInfo& info, std::function<void(Result<bool>)> then);
void update_security_popover(platform::Platform& app, const std::string& view_label, const platform::Rect& anchor,
                             const SecurityInfo& info, std::function<void(Result<bool>)> then);

// Forgets the popover; for tests.
void reset_security_popover(platform::Platform& app);

} // namespace zuvo::services
