#pragma once
// A page's own changes to its tab (same-document addresses, titles) at a bounded pace. The
// tab takes each at once, but its window's snapshot and the session write follow at most
// once per kPageUpdateInterval, with the newest state: a page that rewrites its address or
// title in a loop cannot keep the disk or the interface busy.

#include "browser/address.h"
#include "browser/tabs.h"
#include "platform/platform.h"

#include <chrono>
#include <string>
#include <string_view>

namespace zuvo {

inline constexpr std::chrono::milliseconds kPageUpdateInterval { 250 };
// What a tab keeps of a title its page gives: a longer one is cut (addresses: kMaxKeptUrlBytes).
inline constexpr std::size_t kMaxKeptTitleBytes = 4096;

// Sends `window_label`'s snapshot and writes the session soon: at the next turn of the main
// loop when nothing was sent for kPageUpdateInterval, else when that has passed.
void page_changed_tab(platform::Platform& app, BrowserState& state, const std::string& window_label);

// How long a change that comes now waits before it goes out, for pacers of their own.
std::chrono::milliseconds page_update_delay(std::chrono::steady_clock::time_point last_sent);

// `title` cut to kMaxKeptTitleBytes, between characters.
std::string kept_title(std::string_view title);

} // namespace zuvo
