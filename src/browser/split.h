#pragma once
// The rules of a window's split: which tab goes into which pane for a drop side, and the
// first pane's share a divider position may take.

#include "browser/tabs.h"

#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

inline constexpr std::uint8_t kNewSplitPercent = 50;

// The split made by dropping `dragged` on `target`'s "left", "right", "top" or "bottom";
// none for any other side. Left and top put the dragged tab first.
std::optional<SplitLayout> split_for_side(const std::string& dragged, const std::string& target, std::string_view side);

// Both ends allowed.
bool valid_pane_percent(int percent);

} // namespace zuvo
