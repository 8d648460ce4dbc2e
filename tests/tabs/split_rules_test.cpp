// The pure rules of split view and tab dropping: which tab goes into which pane, the
// divider's percent and hit strip, the drop zones with their ties, and where they are drawn.

#include "browser/split.h"
#include "platform/overlay_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace zuvo;
using namespace zuvo::platform;

namespace {

// Left and top make the dragged tab the first pane, right and bottom the second. The match is
// exact: a capital letter, a trailing space or an empty string gives no layout, and new-window is
// no side either.
TEST(SplitRules, SideDecidesOrientationAndOrder)
{
    struct Case {
        const char* side;
        std::optional<SplitLayout> layout;
    };
    const Case cases[] = {
        { "left", SplitLayout { "dragged", "target", SplitOrientation::Horizontal, 50 } },
        { "right", SplitLayout { "target", "dragged", SplitOrientation::Horizontal, 50 } },
        { "top", SplitLayout { "dragged", "target", SplitOrientation::Vertical, 50 } },
        { "bottom", SplitLayout { "target", "dragged", SplitOrientation::Vertical, 50 } },
        { "Left", std::nullopt },
        { "new-window", std::nullopt },
        { "", std::nullopt },
        { "left ", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        EXPECT_EQ(split_for_side("dragged", "target", c.side), c.layout);
    }
}

TEST(SplitRules, PanePercentBoundsAreInclusive)
{
    for (int percent : { 0, 19, 81, 255 })
        EXPECT_FALSE(valid_pane_percent(percent)) << percent;
    for (int percent : { 20, 50, 80 })
        EXPECT_TRUE(valid_pane_percent(percent)) << percent;
}

SplitOverlayState side_by_side(Rect first, Rect second)
{
    SplitOverlayState state;
    state.side_by_side = true;
    state.first_pane_frame = first;
    state.second_pane_frame = second;
    return state;
}

TEST(DividerRules, PercentFollowsThePointerWithinBounds)
{
    // Panes spanning x 0 to 1006 with a 6-point gap.
    const auto split = side_by_side({ 0, 0, 500, 700 }, { 506, 0, 500, 700 });
    struct Case {
        double x;
        std::optional<int> percent;
    };
    // The gap comes off the 1006 points, leaving 1000, and half of it off the pointer: 307 gives
    // (307 - 3) / 1000 = 30.4, rounded to 30, and 309 gives 30.6, rounded to 31. 901 would be 89.8
    // and is held at 80.
    const Case cases[] = {
        { 503, 50 }, { 0, 20 }, { -40000, 20 }, { 901, 80 }, { 1e9, 80 }, { 307, 30 }, // 30.4
        { 309, 31 }, // 30.6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(divider_percent_at(split, c.x), c.percent);
    }
    // NaN compares false with both bounds, so clamping could not bring it into range; it has to
    // give no percent at all.
    EXPECT_EQ(divider_percent_at(split, std::numeric_limits<double>::quiet_NaN()), std::nullopt);

    // Stacked panes use y.
    SplitOverlayState stacked = side_by_side({ 0, 100, 800, 397 }, { 0, 503, 800, 397 });
    stacked.side_by_side = false;
    // The panes run from 100 to 900 with a gap of 6, which leaves 794 to share. The pointer stands
    // at the start plus half the gap plus three quarters of that.
    EXPECT_EQ(divider_percent_at(stacked, 100 + 3 + 0.75 * 794), 75);

    // Seven points or less of joint extent cannot be divided.
    EXPECT_EQ(divider_percent_at(side_by_side({ 0, 0, 1, 10 }, { 6, 0, 1, 10 }), 3), std::nullopt);
    // One point more, 8 in all, can be divided; the share comes out under the lower bound and is
    // raised to 20.
    EXPECT_EQ(divider_percent_at(side_by_side({ 0, 0, 1, 10 }, { 6, 0, 2, 10 }), 3), 20);
}

TEST(DividerRules, HitStripStaysAlongThePanes)
{
    // The page slot starts below a 64-point toolbar and right of a 220-point sidebar.
    const auto split = side_by_side({ 220, 64, 487, 736 }, { 713, 64, 487, 736 });
    EXPECT_DOUBLE_EQ(divider_centre(split), 710);
    struct Case {
        const char* what;
        Point at;
        bool taken;
    };
    // The strip reaches 15 points to each side of 710 and along the panes from 64 to 64 + 736 =
    // 800, ends included. The toolbar row has x exactly on the centre, so y alone must refuse it.
    const Case cases[] = {
        { "on the centre line", { 710, 400 }, true },        { "15 beside it", { 695, 400 }, true },
        { "15 beside it, other side", { 725, 400 }, true },  { "16 beside it", { 694, 400 }, false },
        { "16 beside it, other side", { 726, 400 }, false }, { "top end of the panes", { 710, 64 }, true },
        { "bottom end of the panes", { 710, 800 }, true },   { "on the toolbar above the divider", { 710, 30 }, false },
        { "below the panes", { 710, 801 }, false },          { "on the sidebar", { 100, 400 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(divider_hit(split, c.at), c.taken);
    }

    SplitOverlayState stacked = side_by_side({ 220, 64, 980, 365 }, { 220, 435, 980, 365 });
    stacked.side_by_side = false;
    // The gap lies between 64 + 365 = 429 and 435, so the centre is 432: 417 is 15 above it and
    // hits, 416 is 16 above and misses.
    EXPECT_TRUE(divider_hit(stacked, { 700, 432 }));
    EXPECT_TRUE(divider_hit(stacked, { 220, 417 }));
    EXPECT_FALSE(divider_hit(stacked, { 219, 432 })); // the sidebar beside the divider
    EXPECT_FALSE(divider_hit(stacked, { 700, 416 }));
}

TEST(DropRules, ZonesAndTies)
{
    struct Case {
        const char* what;
        Point at;
        Size size;
        std::optional<DropTarget> target;
    };
    const Size page { 1000, 800 };
    // The nearest edge wins: at (150, 100) the left is 150 away and the top 100. The ties use a
    // square page, where distances are equal both in points and as shares, and left or right then
    // goes before top or bottom. At exactly a quarter, 250 of 1000, there is no zone. The
    // new-window band excludes its limits, so at x 300, x 700 or y 64 the edge zones decide.
    const Case cases[] = {
        { "new-window band", { 500, 30 }, page, DropTarget::NewWindow },
        { "just below the band", { 500, 70 }, page, DropTarget::Top },
        { "middle", { 500, 400 }, page, std::nullopt },
        { "left edge", { 100, 400 }, page, DropTarget::Left },
        { "top beats left when nearer", { 150, 100 }, page, DropTarget::Top },
        { "tie goes left", { 100, 100 }, { 800, 800 }, DropTarget::Left },
        { "tie right before top", { 700, 100 }, { 800, 800 }, DropTarget::Right },
        { "tie left before bottom", { 100, 700 }, { 800, 800 }, DropTarget::Left },
        { "tie right before bottom", { 700, 700 }, { 800, 800 }, DropTarget::Right },
        { "right edge", { 950, 400 }, page, DropTarget::Right },
        { "bottom edge", { 500, 790 }, page, DropTarget::Bottom },
        { "band ends at 0.3 w", { 300, 30 }, page, DropTarget::Top },
        { "band ends at 0.7 w", { 700, 30 }, page, DropTarget::Top },
        { "band ends at y 64", { 500, 64 }, page, DropTarget::Top },
        { "quarter is not enough", { 250, 400 }, page, std::nullopt },
        { "outside on the left", { -1, 400 }, page, std::nullopt },
        { "outside below", { 500, 801 }, page, std::nullopt },
        { "on the far corner", { 1000, 800 }, page, DropTarget::Right },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drop_zone_at(c.at, c.size, false), c.target);
        EXPECT_EQ(drop_zone_at(c.at, c.size, true), std::nullopt) << "a folder is offered no zone";
    }
    EXPECT_STREQ(drop_target_name(DropTarget::NewWindow), "new-window");
    EXPECT_STREQ(drop_target_name(DropTarget::Bottom), "bottom");
}

TEST(DropRules, ZoneGeometryAndFolderBadge)
{
    const Size page { 1000, 800 };
    EXPECT_EQ(drop_zone_rect(DropTarget::Left, page), (Rect { 12, 12, 488, 776 }));
    EXPECT_EQ(drop_zone_rect(DropTarget::Right, page), (Rect { 500, 12, 488, 776 }));
    EXPECT_EQ(drop_zone_rect(DropTarget::Top, page), (Rect { 12, 12, 976, 388 }));
    EXPECT_EQ(drop_zone_rect(DropTarget::Bottom, page), (Rect { 12, 400, 976, 388 }));
    EXPECT_EQ(drop_zone_rect(DropTarget::NewWindow, page), (Rect { 360, 12, 280, 48 }));

    // The badge follows the pointer but stays 12 points inside.
    EXPECT_EQ(folder_badge_rect({ 500, 400 }, page), (Rect { 370, 320, 260, 160 }));
    // Centred on the pointer, the 260 by 160 badge would start at (-130, -80), so it is moved in
    // to 12. At the far corner the last possible start is 1000 - 12 - 260 = 728 and 800 - 12 - 160
    // = 628.
    EXPECT_EQ(folder_badge_rect({ 0, 0 }, page), (Rect { 12, 12, 260, 160 }));
    EXPECT_EQ(folder_badge_rect({ 1000, 800 }, page), (Rect { 728, 628, 260, 160 }));
    EXPECT_EQ(folder_badge_rect({ 50, 50 }, { 100, 60 }), (Rect { 12, 12, 76, 36 }));
    EXPECT_EQ(folder_badge_rect({ 5, 5 }, { 10, 10 }), (Rect { 12, 12, 1, 1 }));
}

TEST(DropRules, RedrawOnlyAfterRealMovement)
{
    const Size page { 1000, 800 };
    DropPointerState seen;
    seen.target = std::nullopt;
    EXPECT_TRUE(update_drop_pointer(seen, { 100, 400 }, page, false));
    EXPECT_EQ(seen.target, DropTarget::Left);
    EXPECT_TRUE(seen.inside);
    EXPECT_FALSE(update_drop_pointer(seen, { 100.5, 399.5 }, page, false)) << "half a point is no movement";
    // Measured from the last point that counted, (100, 400), x has moved 0.6. Had the refused move
    // to (100.5, 399.5) been stored, this step would be too small as well, and a slow drag could
    // go on without a redraw.
    EXPECT_TRUE(update_drop_pointer(seen, { 100.6, 400 }, page, false));
    EXPECT_TRUE(update_drop_pointer(seen, { -5, 400 }, page, false)) << "leaving clears the zone";
    EXPECT_FALSE(seen.inside);
    EXPECT_EQ(seen.target, std::nullopt);
    EXPECT_FALSE(update_drop_pointer(seen, { -5.2, 400 }, page, false));

    // A folder drag moving inside redraws its badge but never gets a zone.
    DropPointerState folder;
    EXPECT_TRUE(update_drop_pointer(folder, { 100, 400 }, page, true));
    EXPECT_TRUE(folder.inside);
    EXPECT_EQ(folder.target, std::nullopt);
}

} // namespace
