#pragma once
// The script that find in page runs in a tab's page view.

#include <string>
#include <string_view>

namespace zuvo {

// One expression answering the number of case-insensitive matches of `query` in the page's
// visible text, after moving the selection to the next (or previous) match with the
// engine's own find. An empty query answers 0 and leaves the selection alone.
std::string find_script(std::string_view query, bool backwards);

// The page's selection is drawn pale while the find field holds the keyboard, so the match
// the find moved to is marked as well, in a colour of its own: a script run after each find
// in the browser's world marks the selection (`shown`) or takes the mark away.
std::string find_match_mark_script(bool shown);

} // namespace zuvo
