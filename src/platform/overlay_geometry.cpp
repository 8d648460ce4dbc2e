/*
 * Turns pane frames, pointer positions and slot sizes into rectangles, percents and drop targets
 * by arithmetic on the arguments alone. The divider's centre line gives its hit strip, and the
 * strip gives the press test; a drag's percent comes from the panes' combined extent instead. For
 * tab drops, the caller keeps the last sighting, and update_drop_pointer compares a freshly
 * computed zone with it.
 */
#include "platform/overlay_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zuvo::platform {

const char* drop_target_name(DropTarget target)
{
    switch (target) {
    case DropTarget::Left:
        return "left";
    case DropTarget::Right:
        return "right";
    case DropTarget::Top:
        return "top";
    case DropTarget::Bottom:
        return "bottom";
    case DropTarget::NewWindow:
        return "new-window";
    }
    return "left";
}

// Midway between the first pane's far edge and the second's near edge: a first pane ending at 497
// and a second starting at 503 give 500.
double divider_centre(const SplitOverlayState& s)
{
    return s.side_by_side ? (s.first_pane_frame.x + s.first_pane_frame.width + s.second_pane_frame.x) / 2
                          : (s.first_pane_frame.y + s.first_pane_frame.height + s.second_pane_frame.y) / 2;
}

Rect divider_hit_zone(const SplitOverlayState& s)
{
    const Rect& a = s.first_pane_frame;
    const Rect& b = s.second_pane_frame;
    const double c = divider_centre(s);
    if (s.side_by_side) {
        const double top = std::min(a.y, b.y);
        const double bottom = std::max(a.y + a.height, b.y + b.height);
        return { c - kDividerHitHalfWidth, top, 2 * kDividerHitHalfWidth, bottom - top };
    }
    const double left = std::min(a.x, b.x);
    const double right = std::max(a.x + a.width, b.x + b.width);
    return { left, c - kDividerHitHalfWidth, right - left, 2 * kDividerHitHalfWidth };
}

bool divider_hit(const SplitOverlayState& state, Point p)
{
    const Rect zone = divider_hit_zone(state);
    return p.x >= zone.x && p.x <= zone.x + zone.width && p.y >= zone.y && p.y <= zone.y + zone.height;
}

std::optional<int> divider_percent_at(const SplitOverlayState& s, double along)
{
    const Rect& a = s.first_pane_frame;
    const Rect& b = s.second_pane_frame;
    const double start = s.side_by_side ? std::min(a.x, b.x) : std::min(a.y, b.y);
    const double end
        = s.side_by_side ? std::max(a.x + a.width, b.x + b.width) : std::max(a.y + a.height, b.y + b.height);
    const double usable = end - start - kDividerGap;
    // Written as a negation so that a NaN extent is turned away too.
    if (!(usable > 1))
        return std::nullopt;
    // Half the gap is taken off so that the gap's middle maps to the split: with panes spanning 0
    // to 1006, usable is 1000 and a pointer at 503 gives 50.
    double raw = std::round((along - start - kDividerGap / 2) / usable * 100); // halves away from zero
    // Must come before the clamp, which would let NaN through to the int conversion.
    if (std::isnan(raw))
        return std::nullopt;
    // Converting a double outside int's range is undefined, so a far-off or infinite pointer is
    // bounded first.
    raw = std::clamp(raw, double(INT16_MIN), double(INT16_MAX));
    return std::clamp(int(raw), kMinPanePercent, kMaxPanePercent);
}

std::optional<DropTarget> drop_zone_at(Point p, Size size, bool folder_drag)
{
    const double w = size.width, h = size.height;
    const bool inside = p.x >= 0 && p.x <= w && p.y >= 0 && p.y <= h;
    // A zero-sized overlay still counts (0, 0) as inside; the size tests keep the divisions below
    // from 0/0.
    if (!inside || folder_drag || !(w > 0) || !(h > 0))
        return std::nullopt;
    // Tested before the edges because this band overlaps the top zone. In a 1000 by 800 overlay,
    // (500, 20) is NewWindow while (200, 20) falls through to Top.
    if (p.x > 0.3 * w && p.x < 0.7 * w && p.y < kDropNewWindowBand)
        return DropTarget::NewWindow;
    const std::array<std::pair<double, DropTarget>, 4> edges = { {
        { p.x / w, DropTarget::Left },
        { 1 - p.x / w, DropTarget::Right },
        { p.y / h, DropTarget::Top },
        { 1 - p.y / h, DropTarget::Bottom },
    } };
    std::optional<DropTarget> best;
    // Starting at the limit with a strict comparison leaves a pointer exactly a quarter in from an
    // edge outside that edge's zone.
    double nearest = kDropEdgeFraction;
    for (const auto& [fraction, target] : edges) {
        if (fraction < nearest) { // a tie keeps the earlier edge
            nearest = fraction;
            best = target;
        }
    }
    return best;
}

Rect drop_zone_rect(DropTarget target, Size size)
{
    const double w = size.width, h = size.height;
    switch (target) {
    case DropTarget::Left:
        return { 12, 12, (w - 24) / 2, h - 24 };
    case DropTarget::Right:
        // The halves meet at the middle: at a width of 1000, Left covers 12 to 500 and Right 500
        // to 988.
        return { w / 2, 12, (w - 24) / 2, h - 24 };
    case DropTarget::Top:
        return { 12, 12, w - 24, (h - 24) / 2 };
    case DropTarget::Bottom:
        return { 12, h / 2, w - 24, (h - 24) / 2 };
    case DropTarget::NewWindow:
        return { 0.36 * w, 12, 0.28 * w, 48 };
    }
    return {};
}

Rect folder_badge_rect(Point pointer, Size size)
{
    const double width = std::clamp(size.width - 24, 1.0, 260.0);
    const double height = std::clamp(size.height - 24, 1.0, 160.0);
    // The inner max keeps the upper bound from falling below 12, which std::clamp requires: an
    // overlay 20 wide would otherwise give 7.
    const double x = std::clamp(pointer.x - width / 2, 12.0, std::max(size.width - width - 12, 12.0));
    const double y = std::clamp(pointer.y - height / 2, 12.0, std::max(size.height - height - 12, 12.0));
    return { x, y, width, height };
}

bool update_drop_pointer(DropPointerState& state, Point pointer, Size size, bool folder_drag)
{
    const bool inside = pointer.x >= 0 && pointer.x <= size.width && pointer.y >= 0 && pointer.y <= size.height;
    const auto target = drop_zone_at(pointer, size, folder_drag);
    const bool moved = std::abs(pointer.x - state.pointer.x) > kDropRedrawDistance
        || std::abs(pointer.y - state.pointer.y) > kDropRedrawDistance;
    // An ignored sighting leaves the stored pointer alone, so slow steps add up: two moves of 0.3
    // the same way end 0.6 from it and count as moved.
    if (target == state.target && inside == state.inside && !moved)
        return false;
    state = { pointer, target, inside };
    return true;
}

int toast_percent(const ToastProgress& progress)
{
    if (progress.total == 0)
        return 0;
    // Capped before the division, so a count that overshoots the total still shows 100.
    const auto done = std::min(progress.completed, progress.total);
    return int(std::lround(double(done) / double(progress.total) * 100));
}

double toast_max_width(const Rect& slot, bool with_progress)
{
    // A negative slot width counts as zero. A slot 1000 wide gives 600, or 340 with progress; one
    // 500 wide gives 300 either way.
    const double share = std::max(slot.width, 0.0) * kToastMaxShare;
    return with_progress ? std::min(kToastProgressWidth, share) : share;
}

Rect toast_frame(const Rect& slot, Size size)
{
    const double x = std::max(slot.x + slot.width - kToastRight - size.width, slot.x);
    const double y = std::max(slot.y + slot.height - kToastBottom - size.height, slot.y);
    return { x, y, size.width, size.height };
}

} // namespace zuvo::platform
