#pragma once
// The geometry of the two native overlays over the page views, shared by both platform
// implementations: the split divider (its hit strip and the percent a drag gives) and the
// tab drop overlay (the zone under the pointer, where it is drawn, and the folder badge).

#include "platform/platform.h"

#include <optional>

namespace zuvo::platform {

inline constexpr double kDividerHitHalfWidth = 15;
inline constexpr double kDividerGap = 6;
inline constexpr int kMinPanePercent = 20;
inline constexpr int kMaxPanePercent = 80;

// The centre line of the divider, along the split's axis, from the two pane frames.
double divider_centre(const SplitOverlayState& state);
// The strip that takes presses: 15 points either side of the centre line, and along the
// divider only as far as the two panes reach together (the toolbar and the sidebar beside
// them keep their clicks).
Rect divider_hit_zone(const SplitOverlayState& state);
bool divider_hit(const SplitOverlayState& state, Point point);
// The first pane's share for a pointer at `along` on the split's axis, 20..80; none when the
// panes are too small to divide.
std::optional<int> divider_percent_at(const SplitOverlayState& state, double along);

inline constexpr double kDropNewWindowBand = 64;
inline constexpr double kDropEdgeFraction = 0.25;
inline constexpr double kDropRedrawDistance = 0.5;
inline constexpr int kDropPollMilliseconds = 25;

// The zone under a pointer at (x, y) of an overlay of `size`; none outside it, for a folder
// drag, and in the middle of the page.
std::optional<DropTarget> drop_zone_at(Point pointer, Size size, bool folder_drag);
// Where the highlighted zone is drawn.
Rect drop_zone_rect(DropTarget target, Size size);
// The folder refusal badge around the pointer, kept 12 points inside the overlay.
Rect folder_badge_rect(Point pointer, Size size);

// What the drop overlay last saw, and whether a new sighting needs a redraw.
struct DropPointerState {
    Point pointer;
    std::optional<DropTarget> target;
    bool inside = false;
};
// Stores the sighting and answers true when the target, the inside flag or the position
// (by more than half a point) changed.
bool update_drop_pointer(DropPointerState& state, Point pointer, Size size, bool folder_drag);

} // namespace zuvo::platform
