#pragma once
// The geometry of the native overlays over the page views, shared by both platform
// implementations: the split divider (its hit strip and the percent a drag gives), the tab
// drop overlay (the zone under the pointer, where it is drawn, and the folder badge) and the
// status toast (its width and corner, drawn as the interface draws its own).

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

// The status toast, in points: its bottom right corner 18 and 15 inside the page slot's,
// 12 by 8 of padding inside a one-point border, at most 60% of the slot wide; with a progress
// row exactly min(340, 60%) wide, the row 7 under the text: a 5-point track, 9 of gap and the
// percent figure at least 32 wide.
inline constexpr double kToastRight = 18;
inline constexpr double kToastBottom = 15;
inline constexpr double kToastPaddingX = 12;
inline constexpr double kToastPaddingY = 8;
inline constexpr double kToastBorder = 1;
inline constexpr double kToastRadius = 6;
inline constexpr double kToastMaxShare = 0.6;
inline constexpr double kToastProgressWidth = 340;
inline constexpr double kToastRowGap = 7;
inline constexpr double kToastTrackHeight = 5;
inline constexpr double kToastPercentGap = 9;
inline constexpr double kToastPercentWidth = 32;
inline constexpr double kToastFontSize = 12;

// completed / total as a whole percent (at most 100), 0 for no total: the figure the row shows.
int toast_percent(const ToastProgress& progress);
// The toast's outer width limit in a slot; a toast with a progress row is that wide.
double toast_max_width(const Rect& slot, bool with_progress);
// Where a toast of `size` goes in `slot`. One larger than the slot keeps its top left corner
// inside it, so the start of the text stays readable.
Rect toast_frame(const Rect& slot, Size size);

} // namespace zuvo::platform
