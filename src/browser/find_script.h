#pragma once
// The script that find in page runs in a tab's page view.

#include <string>
#include <string_view>

namespace zuvo {

// One expression answering the number of case-insensitive matches of `query` in the page's
// visible text, after moving the selection to the next (or previous) match with the
// engine's own find. An empty query answers 0 and leaves the selection alone.
std::string find_script(std::string_view query, bool backwards);

} // namespace zuvo
