/*
 * Turns the side a tab was dropped on into the order and direction of two panes, and checks the
 * first pane's share.
 */
#include "browser/split.h"

namespace zuvo {

std::optional<SplitLayout> split_for_side(const std::string& dragged, const std::string& target, std::string_view side)
{
    if (side == "left")
        return SplitLayout { dragged, target, SplitOrientation::Horizontal, kNewSplitPercent };
    if (side == "right")
        return SplitLayout { target, dragged, SplitOrientation::Horizontal, kNewSplitPercent };
    if (side == "top")
        return SplitLayout { dragged, target, SplitOrientation::Vertical, kNewSplitPercent };
    if (side == "bottom")
        return SplitLayout { target, dragged, SplitOrientation::Vertical, kNewSplitPercent };
    return std::nullopt;
}

bool valid_pane_percent(int percent)
{
    // The second pane gets the rest, so a share of 20 leaves it 80 and neither falls below 20.
    return percent >= 20 && percent <= 80;
}

} // namespace zuvo
