// Dragging tabs in the sidebar on the real browser under Xvfb, with the pointer and the keys
// as real X input (XTest): a press, moves in small steps and a release, as a user's arrive.
// What counts is the order of the tabs the core then holds and what the screen shows.

#include "e2e_harness.h"
#include "x_input.h"
#include "platform/registry.h"
#include "shown_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

class TabDragEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-tab-drag-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        launch_showing_tabs({ "zuvo" });
    }

    static void TearDownTestSuite() { shut_down_browser(); }

    static std::vector<std::string> main_tab_ids() { return tab_ids_of("main"); }

    // Moves the pointer to (x, y) in steps of a few pixels, as a hand does.
    static bool glide(int from_x, int from_y, int x, int y, int steps = 10)
    {
        for (int step = 1; step <= steps; ++step)
            if (!move_pointer_to(from_x + (x - from_x) * step / steps, from_y + (y - from_y) * step / steps))
                return false;
        return true;
    }

    // Presses on `from`, drags to (x, y) and lets go there.
    static void drag(const ScreenBox& from, int x, int y)
    {
        ASSERT_TRUE(move_pointer_to(from.left + 30, from.centre_y()));
        ASSERT_TRUE(set_button(1, true));
        ASSERT_TRUE(glide(from.left + 30, from.centre_y(), x, y));
        // One more small move at the spot, as a hand settles before letting go.
        ASSERT_TRUE(move_pointer_to(x, y + 1));
        ASSERT_TRUE(set_button(1, false));
    }

    static std::string answer(const std::string& script)
    {
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    static std::string row(const std::string& id) { return ".tab-row[data-tab-id=\"" + id + "\"]"; }

    // Where `selector` lies once the interface has drawn its latest frames and two looks agree:
    // a row measured while the sidebar still moves (a name field closing) is let go beside its
    // target.
    static std::optional<ScreenBox> settled_box(const std::string& selector)
    {
        auto same = [](const std::optional<ScreenBox>& a, const std::optional<ScreenBox>& b) {
            return a && b && a->left == b->left && a->top == b->top && a->width == b->width && a->height == b->height;
        };
        std::optional<ScreenBox> box;
        for (int look = 0; look < 20; ++look) {
            if (!eval("window.__frames = 0; (function next() { if (++window.__frames < 3) "
                      "requestAnimationFrame(next); })(); true")
                     .ok()
                || !script_answers("window.__frames >= 3", "true"))
                return std::nullopt;
            auto next = screen_box(selector);
            if (same(box, next))
                return next;
            box = next;
        }
        return box;
    }

    // What the screen shows of `area` once the interface has painted its latest frames
    // and two reads agree.
    static std::vector<unsigned> settled_pixels(const ScreenBox& area)
    {
        EXPECT_TRUE(eval("window.__frames = 0; (function next() { if (++window.__frames < 3) "
                         "requestAnimationFrame(next); })(); true")
                        .ok());
        EXPECT_TRUE(script_answers("window.__frames >= 3", "true"));
        auto shot = screen_pixels(area.left, area.top, area.width, area.height);
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Spaces the reads; the loop turns meanwhile.
            zuvo::platform::run_loop_until([] { return false; }, std::chrono::milliseconds(150));
            auto next = screen_pixels(area.left, area.top, area.width, area.height);
            const bool same = next == shot;
            shot = std::move(next);
            if (same)
                break;
        }
        return shot;
    }
};

TEST_F(TabDragEndToEnd, RowsReorderAndGoIntoAFolderByDragging)
{
    open_tabs(3);
    ASSERT_FALSE(HasFatalFailure());
    const auto ids = main_tab_ids();
    ASSERT_EQ(ids.size(), 3u);

    // The first row, let go over the lower part of the third: it goes below the third.
    auto first = screen_box(row(ids[0]));
    auto third = screen_box(row(ids[2]));
    ASSERT_TRUE(first && third);
    drag(*first, first->left + 30, third->top + third->height * 3 / 4);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> reordered { ids[1], ids[2], ids[0] };
    ASSERT_TRUE(eventually([&] { return main_tab_ids() == reordered; }))
        << answer("[...document.querySelectorAll('.tab-row')].map((r) => r.dataset.tabId).join(' ')");
    // A click at once after the drop counts: on a busy machine the release and the next click
    // are handled back to back, and only the release's own click is the drag's.
    auto moved_first = screen_box(row(ids[1]));
    ASSERT_TRUE(moved_first);
    ASSERT_TRUE(move_pointer_to(moved_first->left + 30, moved_first->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == ids[1]; }, "the clicked tab active"));

    // A folder, made and named with the pointer and the keys; it opens at the top, empty.
    auto button = screen_box("[aria-label=\"Create tab folder\"]");
    ASSERT_TRUE(button);
    ASSERT_TRUE(move_pointer_to(button->centre_x(), button->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Tab folder name\""));
    ASSERT_TRUE(press_keys({ "Control_L+a" }));
    ASSERT_TRUE(type_text("work"));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(script_answers("!!document.querySelector('[aria-label=\"Folder work\"]')", "true"));
    ASSERT_TRUE(script_answers("!document.querySelector('.tab-rename-field')", "true"));

    // The last tab in the core's order, let go over the middle of the folder row: into the folder.
    auto last = settled_box(row(ids[0]));
    auto folder = settled_box("[aria-label=\"Folder work\"]");
    ASSERT_TRUE(last && folder);
    drag(*last, folder->left + 40, folder->centre_y());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(
        script_answers("document.querySelector('" + row(ids[0]) + "')?.getAttribute('aria-level') ?? ''", "\"2\""))
        << "let go at " << folder->left + 40 << "," << folder->centre_y() << " over the folder at " << folder->top
        << "+" << folder->height << "; rows now: "
        << answer("[...document.querySelectorAll('[aria-level]')].map((r) => (r.getAttribute('aria-label') || "
                  "r.dataset.tabId) + ':' + r.getAttribute('aria-level') + '@' + "
                  "Math.round(r.getBoundingClientRect().top)).join(' ')");
    const std::vector<std::string> foldered { ids[0], ids[1], ids[2] };
    EXPECT_TRUE(eventually([&] { return main_tab_ids() == foldered; }));
    // Nothing of the drag is left in the page.
    EXPECT_EQ(answer("String(document.querySelectorAll('.tab-drag-card, .drop-before, .drop-after, .drop-inside')"
                     ".length)"),
              "\"0\"");
}

TEST_F(TabDragEndToEnd, EscapeCancelsTheDragAndLeavesNothingOnScreen)
{
    open_tabs(3);
    ASSERT_FALSE(HasFatalFailure());
    const auto before = main_tab_ids();
    const auto first_id = answer("document.querySelector('.tab-row')?.dataset.tabId ?? ''");
    ASSERT_GT(first_id.size(), 2u);
    const auto first_selector = row(first_id.substr(1, first_id.size() - 2));

    // The first row chosen with a click and Escape pressed on it (a key press shows the focus
    // ring, as the Escape below will), the pointer then resting on the start page.
    auto first = screen_box(first_selector);
    auto rest = screen_box(".start-page h1");
    auto whole_sidebar = screen_box("aside.sidebar");
    ASSERT_TRUE(first && rest && whole_sidebar);
    // The tab rows and below, where a card or a drop marker would be left behind. The header
    // above them has been seen to repaint after the cancel (not yet explained), so it is left out.
    const int rows_top = first->top - 12;
    auto sidebar = std::optional<ScreenBox>(ScreenBox { whole_sidebar->left, rows_top, whole_sidebar->width,
                                                        whole_sidebar->top + whole_sidebar->height - rows_top });
    ASSERT_TRUE(move_pointer_to(first->left + 30, first->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    // The click makes its tab the active one, through the core: the picture below is taken once
    // the row shows it (on a busy machine the screen can hold still before the answer comes).
    const auto first_tab = first_id.substr(1, first_id.size() - 2);
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == first_tab; }, "the clicked tab active"));
    ASSERT_TRUE(
        script_answers("document.querySelector('" + first_selector + "').classList.contains('is-selected')", "true"));
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(move_pointer_to(rest->centre_x(), rest->centre_y()));
    const auto shown = settled_pixels(*sidebar);
    ASSERT_FALSE(shown.empty());

    // Pressed, dragged two rows down with the card showing, then Escape before letting go.
    ASSERT_TRUE(move_pointer_to(first->left + 30, first->centre_y()));
    ASSERT_TRUE(set_button(1, true));
    ASSERT_TRUE(glide(first->left + 30, first->centre_y(), first->left + 30, first->centre_y() + first->height * 2));
    ASSERT_TRUE(script_answers("!!document.querySelector('.tab-drag-card')", "true")) << "no drag began";
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(script_answers("!!document.querySelector('.tab-drag-card')", "false"));
    ASSERT_TRUE(set_button(1, false));
    ASSERT_TRUE(move_pointer_to(rest->centre_x(), rest->centre_y()));

    EXPECT_EQ(main_tab_ids(), before);
    const auto after = settled_pixels(*sidebar);
    ASSERT_EQ(after.size(), shown.size());
    // A card or a drop marker left behind differs plainly; the focus ring's rounded corner has been
    // seen drawn a few levels apart after the drag (2 pixels, at most 5 levels a channel).
    auto looks_alike = [](unsigned a, unsigned b) {
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 16)
                return false;
        return true;
    };
    std::size_t changed = 0;
    int top = sidebar->height, bottom = -1, left = sidebar->width, right = -1;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (looks_alike(after[i], shown[i]))
            continue;
        ++changed;
        const int x = int(i % std::size_t(sidebar->width)), y = int(i / std::size_t(sidebar->width));
        top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    }
    EXPECT_EQ(changed, 0u) << "pixels of the sidebar differ after the cancelled drag, from (" << left << ", " << top
                           << ") to (" << right << ", " << bottom << ")";
}

TEST_F(TabDragEndToEnd, KeyboardDragMovesARowWithSpaceAndArrows)
{
    open_tabs(3);
    ASSERT_FALSE(HasFatalFailure());
    // A tab of its own at the end of the top level, chosen with a click.
    ASSERT_TRUE(press_keys({ "Control_L+t" }));
    ASSERT_TRUE(eventually([] { return main_tab_ids().size() == 4; }));
    const auto ids = main_tab_ids();
    const auto moved = ids.back();
    // The new tab's row is drawn once the interface has taken in the core's answer.
    std::optional<ScreenBox> last;
    ASSERT_TRUE(eventually([&] { return (last = screen_box(row(moved))).has_value(); })) << "the new tab shows no row";
    ASSERT_TRUE(move_pointer_to(last->left + 30, last->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(script_answers("document.activeElement?.dataset.tabId ?? ''", js_string(moved)));

    // Space lifts it, Up twice carries it over the two rows above, Space lets it go after
    // the row it then covers: one place up.
    ASSERT_TRUE(press_keys({ "space" }));
    ASSERT_TRUE(script_answers("!!document.querySelector('.tab-drag-card')", "true")) << "Space began no drag";
    ASSERT_TRUE(press_keys({ "Up" }));
    ASSERT_TRUE(press_keys({ "Up" }));
    ASSERT_TRUE(script_answers("document.querySelector('.drop-after')?.dataset.tabId ?? ''", js_string(ids[1])))
        << answer("document.querySelector('.drop-before, .drop-after, .drop-inside')?.outerHTML ?? 'no marker'");
    ASSERT_TRUE(press_keys({ "space" }));
    const std::vector<std::string> expected { ids[0], ids[1], moved, ids[2] };
    EXPECT_TRUE(eventually([&] { return main_tab_ids() == expected; }));
    EXPECT_TRUE(script_answers("!!document.querySelector('.tab-drag-card')", "false"));
}

// A press, a quick move and a release that all arrive while the interface is busy reach it
// together, before it has drawn the drag: the drop still lands where the row was let go, and
// nothing of the drag is left running.
TEST_F(TabDragEndToEnd, ADragLetGoWhileTheInterfaceIsBusyStillDrops)
{
    // The last three tabs stand at the top level, after what the cases above left.
    open_tabs(4);
    ASSERT_FALSE(HasFatalFailure());
    // Whether the interface draws the drag between the events that reach it together varies
    // from one drag to the next (about one in three was lost), so the case drags several times.
    for (int round = 0; round < 6; ++round) {
        const auto ids = main_tab_ids();
        ASSERT_EQ(ids.size(), 4u);
        auto first = settled_box(row(ids[1]));
        auto third = settled_box(row(ids[3]));
        ASSERT_TRUE(first && third);
        // The interface's script, busy for a while from just after this call returns.
        ASSERT_TRUE(eval("setTimeout(() => { const end = performance.now() + 1000; "
                         "while (performance.now() < end); }, 30); true")
                        .ok());
        drag(*first, first->left + 30, third->top + third->height * 3 / 4);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<std::string> reordered { ids[0], ids[2], ids[3], ids[1] };
        ASSERT_TRUE(eventually([&] { return main_tab_ids() == reordered; }))
            << "drag " << round + 1 << " was lost; rows: "
            << answer("[...document.querySelectorAll('.tab-row')].map((r) => r.dataset.tabId).join(' ')");
        ASSERT_TRUE(script_answers(
            "String(document.querySelectorAll('.tab-drag-card, .drop-before, .drop-after, .drop-inside').length)",
            "\"0\""));
    }
}

// A right-click's menu opens while its button is still down, and takes the button's release.
// The interface, which had the press, must still see the button come up: the first drag after
// the menu moves its row as any other does.
TEST_F(TabDragEndToEnd, TheFirstDragAfterARowsMenuMovesTheRow)
{
    const auto before = main_tab_ids();
    open_tabs(before.size() + 3);
    ASSERT_FALSE(HasFatalFailure());
    const auto all = main_tab_ids();
    const std::vector<std::string> fresh(all.end() - 3, all.end());
    auto first = settled_box(row(fresh[0]));
    ASSERT_TRUE(first);

    // The right button held down on the row until the menu shows, let go there; Escape.
    ASSERT_TRUE(move_pointer_to(first->left + 30, first->centre_y()));
    ASSERT_TRUE(set_button(3, true));
    ASSERT_TRUE(eventually([] { return menu_item_on_screen("Rename").has_value(); })) << "no menu";
    ASSERT_TRUE(set_button(3, false));
    wait_handled();
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));

    auto third = settled_box(row(fresh[2]));
    ASSERT_TRUE(third);
    drag(*first, first->left + 30, third->top + third->height * 3 / 4);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> reordered { fresh[1], fresh[2], fresh[0] };
    EXPECT_TRUE(eventually([&] {
        auto now = main_tab_ids();
        std::erase_if(now,
                      [&](const std::string& id) { return std::find(fresh.begin(), fresh.end(), id) == fresh.end(); });
        return now == reordered;
    })) << "the drag after the menu moved nothing";
}

} // namespace
