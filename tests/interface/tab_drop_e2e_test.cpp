// Tabs dragged from the tab panel onto a website's page in the real browser under Xvfb, with
// the pointer as real X input (XTest press, moves in small steps, release). Let go over the
// page's right edge, the tab shares the page slot with that page and the divider between
// them follows the pointer; let go over the band at the page's top, the tab goes into a
// window of its own, which then works by itself and cleans up when it closes. In the side
// and the top tab layouts. What counts is what the screen shows, what the core holds and
// what reaches the loopback server.

#include "e2e_harness.h"
#include "events.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "session.h"
#include "shown_menu.h"
#include "support/http_server.h"
#include "webviews.h"
#include "windows.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::testing::HttpServer;

namespace {

constexpr Colour kRed { 200, 0, 0 };
constexpr Colour kBlue { 0, 0, 200 };
constexpr Colour kGreen { 0, 160, 0 };
constexpr Colour kYellow { 200, 200, 0 };

// The divider's grab handle, drawn over the gap between the panes.
bool is_handle(Colour c)
{
    return c[0] > 200 && c[1] > 100 && c[1] < 190 && c[2] < 140;
}

// A page's colour under the drop zone's fill, an orange at 22 % over it.
bool is_tinted(Colour seen, Colour page)
{
    constexpr Colour fill { 250, 125, 56 };
    Colour blend {};
    for (int i = 0; i < 3; ++i)
        blend[i] = int(std::lround(page[i] * 0.78 + fill[i] * 0.22));
    return near(seen, blend, 10);
}

zuvo::testing::HttpResponse solid_page(const std::string& name, const std::string& colour)
{
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><html><head><title>" + name
                 + "</title></head><body style=\"margin:0;height:100vh;background:" + colour + "\"></body></html>" };
}

class TabDropEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-tab-drop-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        serve_pages();
        launch_browser({ "zuvo", s_site->url("/red") });
    }

    static void serve_pages()
    {
        s_site = new HttpServer();
        s_site->route("/red", solid_page("Red", "rgb(200,0,0)"));
        s_site->route("/blue", solid_page("Blue", "rgb(0,0,200)"));
        s_site->route("/green", solid_page("Green", "rgb(0,160,0)"));
        s_site->route("/yellow", solid_page("Yellow", "rgb(200,200,0)"));
    }

    static void TearDownTestSuite()
    {
        shut_down_browser();
        delete s_state;
        delete s_site;
        s_state = nullptr;
        s_site = nullptr;
    }

    // "main" alone, in the side layout, showing the red page with blue and green tabs behind it
    // and no split.
    void SetUp() override
    {
        for (const auto& label : further_windows())
            (void)s_platform->close_window(label);
        use_layout("left");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
        ASSERT_TRUE(eventually([] { return !(s_red = tab_titled("Red")).empty(); })) << "no red tab";
        for (auto [id, path, title] : { std::tuple { &s_blue, "/blue", "Blue" }, { &s_green, "/green", "Green" } }) {
            *id = tab_titled(title);
            if (!id->empty())
                continue;
            auto opened = open_url_in_new_tab(*s_platform, *s_state, s_site->url(path), false, "main", true);
            ASSERT_TRUE(opened.ok()) << opened.message();
            *id = opened.value();
            ASSERT_TRUE(eventually([&] { return tab_titled(title) == *id; })) << title << " never loaded";
        }
        for (const auto& id : { s_red, s_blue, s_green })
            ASSERT_TRUE(eventually([&] { return screen_box(row(id)).has_value(); })) << "no row for " << id;
        click_row("main", s_red);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_red); }));
    }

    // A new tab (its start page, opened with Ctrl+T) into `blank`, then the red page chosen again.
    static void open_start_page_behind_red(std::string& blank)
    {
        const auto before = tab_ids_of("main");
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before.size() + 1; }));
        for (const auto& id : tab_ids_of("main"))
            if (std::find(before.begin(), before.end(), id) == before.end())
                blank = id;
        ASSERT_TRUE(eventually([&] { return screen_box(row(blank)).has_value(); }));
        click_row("main", s_red);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_red); }));
    }

    static std::vector<std::string> further_windows()
    {
        auto labels = s_platform->window_labels();
        std::erase(labels, "main");
        return labels;
    }

    // The id of the first tab of any window with that title, loaded.
    static std::string tab_titled(const std::string& title)
    {
        auto tabs = s_state->tabs.lock();
        for (const auto& tab : *tabs)
            if (tab.title == title && !tab.loading)
                return tab.id;
        return "";
    }

    static std::string row(const std::string& id) { return ".tab-row[data-tab-id=\"" + id + "\"]"; }

    static void use_layout(const std::string& position)
    {
        events::tab_position_menu(*s_platform, "main", position);
        ASSERT_TRUE(script_answers("document.querySelector('[data-tab-position]')?.dataset.tabPosition ?? ''",
                                   js_string(position)));
    }

    // The page view of a tab on the screen; none while it is parked out of sight.
    static std::optional<ScreenBox> page_box(const std::string& window, const std::string& tab_id)
    {
        auto geometry = s_platform->window_geometry(window);
        auto rect = s_platform->view_bounds(page_label(tab_id));
        if (!geometry.ok() || !rect.ok() || rect->x >= 20000)
            return std::nullopt;
        return ScreenBox { int(std::lround(geometry->inner_position.x + rect->x)),
                           int(std::lround(geometry->inner_position.y + rect->y)), int(std::lround(rect->width)),
                           int(std::lround(rect->height)) };
    }

    // The interface's page slot and the page view over it agree (after a layout change).
    static bool page_fills_slot(const std::string& window, const std::string& tab_id)
    {
        auto slot = screen_box(".webview-slot", window);
        auto page = page_box(window, tab_id);
        return slot && page && std::abs(slot->left - page->left) <= 1 && std::abs(slot->top - page->top) <= 1
            && std::abs(slot->width - page->width) <= 1 && std::abs(slot->height - page->height) <= 1;
    }

    static std::optional<SplitLayout> split_of(const std::string& window)
    {
        auto splits = s_state->split_layouts.lock();
        auto found = splits->find(window);
        return found == splits->end() ? std::nullopt : std::optional<SplitLayout>(found->second);
    }

    // The text `call` (a promise of one, made from the core's answer to a command) comes to in
    // the interface of `window`; "?" while it has not come.
    static std::string answer_of(const std::string& window, const std::string& call)
    {
        if (!eval("window.__answer = '?'; " + call + ".then((text) => window.__answer = text), 1", window).ok())
            return "?";
        std::string answer = "?";
        eventually([&] {
            auto value = eval("window.__answer", window);
            answer = value.ok() ? value.value() : "?";
            return answer != "\"?\"";
        });
        return answer;
    }

    // What `get_split_tabs` answers the interface of `window`.
    static std::string split_answer(const std::string& window)
    {
        return answer_of(window, "window.__ZUVO__.invoke('get_split_tabs').then((s) => JSON.stringify(s))");
    }

    // Presses on the row of `tab_id` in `window` and carries it to (x, y) in small steps, as a
    // hand does, keeping the button down.
    static void carry_row(const std::string& window, const std::string& tab_id, int x, int y)
    {
        carry(window, row(tab_id), x, y);
    }

    // The same for the first element matching `selector`: a row, a pinned tab.
    static void carry(const std::string& window, const std::string& selector, int x, int y)
    {
        auto from = screen_box(selector, window);
        ASSERT_TRUE(from) << "nothing to carry at " << selector;
        const int sx = from->left + std::min(30, from->width / 3), sy = from->centre_y();
        ASSERT_TRUE(move_pointer_to(sx, sy));
        ASSERT_TRUE(set_button(1, true));
        constexpr int steps = 12;
        for (int step = 1; step <= steps; ++step)
            ASSERT_TRUE(move_pointer_to(sx + (x - sx) * step / steps, sy + (y - sy) * step / steps));
        // Held still at the spot a moment, as a hand settles before letting go.
        ASSERT_TRUE(move_pointer_to(x, y + 1));
        wait_handled();
    }

    static void let_go() { ASSERT_TRUE(set_button(1, false)); }

    // Carries what `selector` matches in "main" (a row, a pinned tab) onto the band at the top
    // middle of the red page, and lets go once the band shows: answers the window it opened.
    static std::string let_go_over_new_window_band(const std::string& selector)
    {
        auto page = page_box("main", s_red);
        EXPECT_TRUE(page) << "the red page is not shown";
        if (!page)
            return "";
        carry("main", selector, page->left + page->width / 2, page->top + 30);
        if (HasFatalFailure())
            return "";
        EXPECT_TRUE(eventually([&] {
            return is_tinted(colour_at(page->left + page->width / 2 - 40, page->top + 40), kRed)
                && near(colour_at(page->left + page->width / 4, page->top + 40), kRed);
        })) << "no new-window band shown under the pointer";
        let_go();
        if (!eventually([] { return further_windows().size() == 1; })) {
            ADD_FAILURE() << "no window opened";
            return "";
        }
        return further_windows().front();
    }

    static void click_row(const std::string& window, const std::string& tab_id)
    {
        auto box = screen_box(row(tab_id), window);
        ASSERT_TRUE(box) << "no row for " << tab_id;
        ASSERT_TRUE(move_pointer_to(box->left + std::min(30, box->width / 3), box->centre_y()));
        ASSERT_TRUE(click_pointer(1));
    }

    static platform::GtkPlatform& gtk() { return dynamic_cast<platform::GtkPlatform&>(*s_platform); }

    static GtkWidget* toplevel(const std::string& window)
    {
        auto* entry = gtk().find_window(window);
        return entry ? entry->window : nullptr;
    }

    // A split's main axis: x for panes side by side, y for stacked ones.
    struct Axis {
        bool side_by_side = true;
        int start(const ScreenBox& b) const { return side_by_side ? b.left : b.top; }
        int length(const ScreenBox& b) const { return side_by_side ? b.width : b.height; }
        int across(const ScreenBox& b) const { return side_by_side ? b.centre_y() : b.centre_x(); }
        // The screen point `along` the axis and `across` it.
        Colour colour(int along, int across_at) const
        {
            return side_by_side ? colour_at(along, across_at) : colour_at(across_at, along);
        }
        bool move(int along, int across_at) const
        {
            return side_by_side ? move_pointer_to(along, across_at) : move_pointer_to(across_at, along);
        }
    };

    // Drags `dragged`'s row onto the right ("right") or bottom ("bottom") edge of `target`'s
    // page in `window`: the two then share the page slot, the target first, with the divider's
    // handle between them.
    static void split_by_dragging(const std::string& window, const std::string& dragged, const std::string& target,
                                  Colour first_colour, Colour second_colour, const std::string& side = "right")
    {
        const Axis axis { side == "right" };
        auto page = page_box(window, target);
        ASSERT_TRUE(page) << "the target page is not shown";
        carry_row(window, dragged, axis.side_by_side ? page->left + page->width - 20 : page->centre_x(),
                  axis.side_by_side ? page->centre_y() : page->top + page->height - 20);
        ASSERT_FALSE(HasFatalFailure());
        // Over the page the half at that edge is tinted as the zone, the other is not, and the
        // card is hidden.
        const int quarter = axis.length(*page) / 4;
        EXPECT_TRUE(eventually([&] {
            return is_tinted(axis.colour(axis.start(*page) + 3 * quarter, axis.across(*page)), first_colour)
                && near(axis.colour(axis.start(*page) + quarter, axis.across(*page)), first_colour);
        })) << "no "
            << side << " zone shown under the pointer; the drop overlay "
            << (gtk().drop_timer_alive() ? "is up" : "is not up");
        EXPECT_TRUE(script_answers("String(!!document.querySelector('.tab-drag-card'))", "\"false\"", window));
        let_go();
        ASSERT_TRUE(eventually([&] { return split_of(window).has_value(); })) << "the drop made no split";
        const std::string orientation = axis.side_by_side ? "horizontal" : "vertical";
        EXPECT_EQ(split_of(window),
                  (SplitLayout { target, dragged,
                                 axis.side_by_side ? SplitOrientation::Horizontal : SplitOrientation::Vertical, 50 }));
        EXPECT_EQ(split_answer(window),
                  "\"{\\\"firstTabId\\\":\\\"" + target + "\\\",\\\"secondTabId\\\":\\\"" + dragged
                      + "\\\",\\\"orientation\\\":\\\"" + orientation + "\\\",\\\"firstPanePercent\\\":50}\"");
        EXPECT_FALSE(gtk().drop_timer_alive());
        EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 0);
        EXPECT_TRUE(script_answers(
            "String(document.querySelectorAll('.tab-drag-card, .drop-before, .drop-after, .drop-inside').length)",
            "\"0\"", window))
            << "the drag left a card or a marker";
        EXPECT_TRUE(eventually([&] {
            auto first = page_box(window, target);
            auto second = page_box(window, dragged);
            if (!first || !second || axis.start(*second) <= axis.start(*first) + axis.length(*first))
                return false;
            const int divider = (axis.start(*first) + axis.length(*first) + axis.start(*second)) / 2;
            const int across = axis.across(*first);
            return near(axis.colour(divider - 60, across), first_colour)
                && near(axis.colour(divider + 60, across), second_colour) && is_handle(axis.colour(divider, across));
        })) << "no two panes with the divider between them";
    }

    // Drags the divider of `window`'s split `by` pixels along its axis: the first pane grows
    // by as much, to the whole percent.
    static void drag_divider(const std::string& window, int by)
    {
        const auto split = split_of(window);
        ASSERT_TRUE(split);
        const Axis axis { split->orientation == SplitOrientation::Horizontal };
        auto first = page_box(window, split->first_tab_id);
        auto second = page_box(window, split->second_tab_id);
        ASSERT_TRUE(first && second);
        const int divider = (axis.start(*first) + axis.length(*first) + axis.start(*second)) / 2;
        const int across = axis.across(*first);
        // The percent as the divider computes it, from the panes' exact frames in the window.
        const auto origin = s_platform->window_geometry(window)->inner_position;
        const auto first_frame = *s_platform->view_bounds(page_label(split->first_tab_id));
        const auto second_frame = *s_platform->view_bounds(page_label(split->second_tab_id));
        const double from = axis.side_by_side ? first_frame.x : first_frame.y;
        const double to
            = axis.side_by_side ? second_frame.x + second_frame.width : second_frame.y + second_frame.height;
        const double usable = to - from - 6;
        const double pointer = divider + by - (axis.side_by_side ? origin.x : origin.y);
        const int expected = std::clamp(int(std::lround((pointer - from - 3) / usable * 100)), 20, 80);
        ASSERT_TRUE(axis.move(divider, across));
        ASSERT_TRUE(set_button(1, true));
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(axis.move(divider + by * step / 10, across));
            wait_handled();
        }
        ASSERT_TRUE(set_button(1, false));
        ASSERT_TRUE(eventually([&] { return split_of(window)->first_pane_percent == expected; }))
            << "now " << int(split_of(window)->first_pane_percent) << ", expected " << expected;
        EXPECT_TRUE(eventually([&] {
            auto grown = page_box(window, split->first_tab_id);
            return grown && std::abs(axis.length(*grown) - usable * expected / 100) <= 2;
        })) << "the first pane did not follow the divider";
        EXPECT_TRUE(eventually([&] {
            auto moved = page_box(window, split->second_tab_id);
            return moved && is_handle(axis.colour(axis.start(*moved) - 3, across));
        })) << "the handle did not follow the divider";
    }

    static inline HttpServer* s_site = nullptr;
    static inline std::string s_red;
    static inline std::string s_blue;
    static inline std::string s_green;
};

TEST_F(TabDropEndToEnd, ARowLetGoOverThePagesEdgeSplitsItAndTheDividerFollowsThePointer)
{
    const struct {
        std::string layout;
        std::string side;
        int by;
    } cases[]
        = { { "left", "right", 150 }, { "left", "bottom", -120 }, { "top", "right", 150 }, { "top", "bottom", 100 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout + " tab layout, let go at the " + c.side + " edge");
        use_layout(c.layout);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_red); })) << "the page never followed the slot";

        const auto tabs = tab_ids_of("main");
        split_by_dragging("main", s_blue, s_red, kRed, kBlue, c.side);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(gtk().split_overlay_count(), 1u);
        EXPECT_EQ(tab_ids_of("main"), tabs) << "the drop moved the tabs";

        drag_divider("main", c.by);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
        ASSERT_TRUE(eventually([] { return !split_of("main") && gtk().split_overlay_count() == 0; }));
        EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay"), 0);
    }
}

TEST_F(TabDropEndToEnd, ABlankTabLetGoOverThePagesEdgeGetsItsDividerAndAClickInItsPaneChoosesIt)
{
    const auto before = tab_ids_of("main");
    std::string blank;
    open_start_page_behind_red(blank);
    ASSERT_FALSE(HasFatalFailure());

    auto page = page_box("main", s_red);
    ASSERT_TRUE(page);
    carry_row("main", blank, page->left + page->width - 20, page->centre_y());
    ASSERT_FALSE(HasFatalFailure());
    let_go();
    ASSERT_TRUE(eventually([] { return split_of("main").has_value(); })) << "the drop made no split";
    // The red page keeps the first pane; the divider's handle lies beside it.
    std::optional<ScreenBox> first;
    EXPECT_TRUE(eventually([&] {
        first = page_box("main", s_red);
        return first && first->width < page->width
            && is_handle(colour_at(first->left + first->width + 3, first->centre_y()));
    })) << "no divider beside the new tab's pane";
    ASSERT_TRUE(first);

    // A click in the new tab's pane chooses that tab: its start page shows there.
    ASSERT_TRUE(move_pointer_to(first->left + first->width + first->width / 2, first->centre_y() + 100));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([&] { return active_tab() && active_tab()->id == blank; })) << "the click chose nothing";
    EXPECT_TRUE(script_answers("String(!!document.querySelector('.start-page-in-split'))", "\"true\""));
    EXPECT_TRUE(split_of("main").has_value()) << "choosing the pane ended the split";

    ASSERT_TRUE(press_keys({ "Control_L+w" }));
    ASSERT_TRUE(eventually([&] { return tab_ids_of("main") == before; }));
}

TEST_F(TabDropEndToEnd, AStartPageTabLetGoOverTheNewWindowBandStaysAndTheToastSaysWhy)
{
    const auto before = tab_ids_of("main");
    std::string blank;
    open_start_page_behind_red(blank);
    ASSERT_FALSE(HasFatalFailure());

    auto page = page_box("main", s_red);
    ASSERT_TRUE(page);
    carry_row("main", blank, page->left + page->width / 2, page->top + 30);
    ASSERT_FALSE(HasFatalFailure());
    let_go();
    const std::string why = "Load a page in this tab before moving it to a new window";
    EXPECT_TRUE(script_answers("document.querySelector('.toast')?.textContent ?? ''", js_string(why)));
    // Said over the website, where the tab was let go.
    EXPECT_TRUE(eventually([&] {
        GtkWidget* toast = mapped_widget_of_type("ZuvoStatusToast");
        int x = 0, y = 0, ox = 0, oy = 0;
        if (!toast || !gtk_widget_translate_coordinates(toast, toplevel("main"), 0, 0, &x, &y))
            return false;
        gdk_window_get_origin(gtk_widget_get_window(toplevel("main")), &ox, &oy);
        return ox + x > page->left && oy + y > page->top && ox + x < page->left + page->width
            && oy + y < page->top + page->height;
    })) << "no toast over the page";
    wait_handled();
    EXPECT_TRUE(further_windows().empty());
    EXPECT_EQ(tab_ids_of("main").back(), blank);

    click_row("main", blank);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(press_keys({ "Control_L+w" }));
    ASSERT_TRUE(eventually([&] { return tab_ids_of("main") == before; }));
}

// The drop zones lie over a website's page: over one of the browser's own pages, or a new
// tab's start page, a tab let go stays where it was and the status line says why.
TEST_F(TabDropEndToEnd, ATabLetGoOverAPageWithoutAWebsiteStaysAndTheStatusLineSaysWhy)
{
    const auto show_history = [] {
        auto item = menubar_item("History");
        ASSERT_TRUE(item);
        ASSERT_TRUE(move_pointer_to(item->first, item->second));
        ASSERT_TRUE(quick_click_pointer(1));
        std::optional<MenuItemOnScreen> entry;
        ASSERT_TRUE(eventually([&] { return (entry = menu_item_on_screen("Show All History")).has_value(); }));
        ASSERT_TRUE(move_pointer_to(entry->x, entry->y));
        ASSERT_TRUE(quick_click_pointer(1));
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.history-page'))", "\"true\""));
    };
    const auto show_start_page = [] {
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(script_answers("String(!!document.querySelector('.start-page'))", "\"true\""));
    };
    const struct {
        std::string page;
        std::function<void()> show;
        std::string said_in; // where the page shows the status line
        double fx, fy; // where the row is let go, in the page slot
    } cases[] = {
        { "History", show_history, ".toast:not(.toast-unseen)", 0.97, 0.5 },
        { "the start page", show_start_page, ".start-message", 0.97, 0.5 },
        { "History", show_history, ".toast:not(.toast-unseen)", 0.5, 0.04 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("let go over " + c.page + " at " + std::to_string(c.fx) + ", " + std::to_string(c.fy));
        const auto before = tab_ids_of("main");
        c.show();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(tab_ids_of("main").size(), before.size() + 1);
        const auto page_tab = tab_ids_of("main").back();
        auto slot = screen_box(".webview-slot");
        ASSERT_TRUE(slot);
        carry_row("main", s_blue, slot->left + int(slot->width * c.fx), slot->top + int(slot->height * c.fy));
        ASSERT_FALSE(HasFatalFailure());
        let_go();
        EXPECT_TRUE(script_answers("document.querySelector(" + js_string(c.said_in) + ")?.textContent ?? ''",
                                   js_string("Tabs can be dropped only on a website's page, not on " + c.page + ".")));
        wait_handled();
        EXPECT_FALSE(split_of("main"));
        EXPECT_TRUE(further_windows().empty());
        EXPECT_EQ(active_tab()->id, page_tab);
        EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 0);

        ASSERT_TRUE(press_keys({ "Control_L+w" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main") == before; }));
    }
}

TEST_F(TabDropEndToEnd, ARowLetGoOverTheNewWindowBandMovesTheTabIntoAWindowThatWorksOnItsOwn)
{
    for (const std::string layout : { "left", "top" }) {
        SCOPED_TRACE(layout + " tab layout");
        if (layout != "left")
            SetUp(); // the green tab back in "main"
        ASSERT_FALSE(HasFatalFailure());
        use_layout(layout);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_red); }));

        // "main" split as well, so that two windows each show a split.
        split_by_dragging("main", s_blue, s_red, kRed, kBlue);
        ASSERT_FALSE(HasFatalFailure());

        // The green row let go over the band at the top middle of the page.
        auto staying = tab_ids_of("main");
        std::erase(staying, s_green);
        const auto loads = s_site->requests_for("/green").size();
        const auto moved_to = let_go_over_new_window_band(row(s_green));
        ASSERT_FALSE(moved_to.empty());
        EXPECT_TRUE(moved_to.starts_with("browser-window-")) << moved_to;
        // The screen shows its tab's row, not the window's bare background.
        ASSERT_TRUE(eventually([&] { return toplevel(moved_to) && gtk_widget_get_mapped(toplevel(moved_to)); }))
            << "the new window never showed";
        std::optional<ScreenBox> first_row;
        ASSERT_TRUE(eventually([&] { return (first_row = screen_box(row(s_green), moved_to)).has_value(); }));
        Colour seen {};
        EXPECT_TRUE(eventually([&] {
            seen = colour_at(first_row->left + 6, first_row->centre_y());
            return !near(seen, Colour { 246, 245, 244 }, 3) && !near(seen, Colour { 255, 255, 255 }, 3);
        })) << "the new window's interface was never drawn: its tab's row shows "
            << seen[0] << "," << seen[1] << "," << seen[2];
        // No window manager places it under Xvfb: moved off the old window's tab panel, as a
        // window manager would place it.
        gtk_window_move(GTK_WINDOW(toplevel(moved_to)), 700, 380);
        EXPECT_TRUE(eventually([&] { return tab_ids_of(moved_to) == std::vector { s_green }; }));
        EXPECT_EQ(tab_ids_of("main"), staying);
        EXPECT_TRUE(eventually([&] { return s_site->requests_for("/green").size() > loads; }))
            << "the tab's address was not loaded again in its new window";
        EXPECT_TRUE(script_answers("String(!!document.querySelector(" + js_string(row(s_green)) + "))", "\"false\""))
            << "the old window still lists the tab";
        EXPECT_TRUE(split_of("main")) << "a split of two other tabs stays";
        EXPECT_FALSE(gtk().drop_timer_alive());
        // The old window shows its first tab now; chosen again, the red page shows its split.
        click_row("main", s_red);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return page_box("main", s_blue) && gtk().split_overlay_count() == 1; }));

        // The new window's interface follows its own tabs, and its page shows there.
        ASSERT_TRUE(script_answers("String(document.querySelectorAll('.tab-row').length)", "\"1\"", moved_to));
        ASSERT_TRUE(screen_box(row(s_green), moved_to));
        ASSERT_TRUE(eventually([&] { return page_fills_slot(moved_to, s_green); }));
        auto green = page_box(moved_to, s_green);
        ASSERT_TRUE(green);
        EXPECT_TRUE(eventually([&] { return near(colour_at(green->centre_x(), green->centre_y()), kGreen); }));

        // Keys in it act on it: Ctrl+T opens a tab there, and an address typed into it loads.
        ASSERT_TRUE(move_pointer_to(green->centre_x(), green->centre_y()));
        ASSERT_TRUE(click_pointer(1));
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of(moved_to).size() == 2; })) << "Ctrl+T opened no tab there";
        EXPECT_EQ(tab_ids_of("main"), staying);
        const auto yellow = tab_ids_of(moved_to).back();
        ASSERT_TRUE(
            script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true", moved_to));
        ASSERT_TRUE(type_text(s_site->url("/yellow")));
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] { return tab_titled("Yellow") == yellow; })) << "the typed address never loaded";

        // A click on a row in it selects that row's tab there.
        click_row(moved_to, s_green);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([&] { return page_fills_slot(moved_to, s_green); })) << "the click selected nothing";

        // And a drag in it splits its own page: each window has one divider of its own.
        split_by_dragging(moved_to, yellow, s_green, kGreen, kYellow);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(gtk().split_overlay_count(), 2u);
        EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay", toplevel("main")), 1);
        EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay", toplevel(moved_to)), 1);
        EXPECT_TRUE(split_of("main")) << "the other window's split stays";

        // Closed as a window manager closes it: its tabs, split and divider go; "main" keeps its own.
        gtk_window_close(GTK_WINDOW(toplevel(moved_to)));
        ASSERT_TRUE(eventually([] { return further_windows().empty(); })) << "the window did not close";
        EXPECT_TRUE(eventually([&] { return tab_ids_of(moved_to).empty(); }));
        EXPECT_FALSE(split_of(moved_to));
        EXPECT_FALSE(s_platform->has_view(page_label(s_green)));
        EXPECT_FALSE(s_platform->has_view(page_label(yellow)));
        EXPECT_EQ(gtk().split_overlay_count(), 1u);
        EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay"), 1);
        {
            auto closed = s_state->recently_closed.lock();
            ASSERT_GE(closed->size(), 2u);
            EXPECT_EQ((*closed)[0].id, s_green);
            EXPECT_EQ((*closed)[1].id, yellow);
        }
        EXPECT_EQ(tab_ids_of("main"), staying);

        ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
        EXPECT_TRUE(eventually([] { return gtk().split_overlay_count() == 0; }));
        EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay"), 0);
    }
}

TEST_F(TabDropEndToEnd, TheSplitOutlastsTabSwitchesAndAResizeAndEndsWithItsPanesTab)
{
    ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_red); }));
    split_by_dragging("main", s_blue, s_red, kRed, kBlue);
    ASSERT_FALSE(HasFatalFailure());
    drag_divider("main", 120);
    ASSERT_FALSE(HasFatalFailure());
    const auto split = *split_of("main");

    // Both panes at their share of the slot, with the handle between them.
    const auto laid_out = [&] {
        auto slot = screen_box(".webview-slot");
        auto first = page_box("main", s_red);
        auto second = page_box("main", s_blue);
        if (!slot || !first || !second)
            return false;
        const double first_width = (slot->width - 6) * split.first_pane_percent / 100.0;
        const int y = slot->centre_y();
        return std::abs(first->left - slot->left) <= 1 && std::abs(first->width - first_width) <= 2
            && std::abs(second->left + second->width - slot->left - slot->width) <= 1
            && near(colour_at(first->left + first->width / 2, y), kRed)
            && near(colour_at(second->left + second->width / 2, y), kBlue) && is_handle(colour_at(second->left - 3, y));
    };
    ASSERT_TRUE(eventually(laid_out));

    // Another tab chosen: the split's pages leave the slot with their divider. The split is
    // kept, and chosen again it comes back as it was.
    click_row("main", s_green);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([] { return page_fills_slot("main", s_green); }));
    EXPECT_FALSE(page_box("main", s_red));
    EXPECT_FALSE(page_box("main", s_blue));
    EXPECT_TRUE(eventually([] { return gtk().split_overlay_count() == 0; }));
    EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay"), 0);
    auto slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(eventually([&] { return near(colour_at(slot->centre_x(), slot->centre_y()), kGreen); }));
    EXPECT_EQ(split_of("main"), split);
    click_row("main", s_red);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually(laid_out)) << "the split did not come back as it was";
    EXPECT_EQ(gtk().split_overlay_count(), 1u);

    // The window made smaller: the panes follow the slot at the same share.
    GtkWindow* window = GTK_WINDOW(toplevel("main"));
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const int slot_width = slot->width;
    gtk_window_resize(window, width - 300, height - 100);
    EXPECT_TRUE(eventually([&] {
        auto now = screen_box(".webview-slot");
        return now && std::abs(now->width - (slot_width - 300)) <= 2 && laid_out();
    })) << "the panes did not follow the window";
    EXPECT_EQ(split_of("main"), split);

    // The right pane's tab closed with its close button: the split ends and the other page
    // takes the whole slot.
    auto close = screen_box(row(s_blue) + " .tab-close");
    auto blue_row = screen_box(row(s_blue));
    ASSERT_TRUE(close && blue_row);
    ASSERT_TRUE(move_pointer_to(blue_row->left + 30, blue_row->centre_y()));
    ASSERT_TRUE(move_pointer_to(close->centre_x(), close->centre_y()));
    const auto open = tab_ids_of("main").size();
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == open - 1; })) << "the tab did not close";
    EXPECT_TRUE(eventually([] { return !split_of("main"); }));
    EXPECT_EQ(split_answer("main"), "\"null\"");
    EXPECT_TRUE(eventually([] { return page_fills_slot("main", s_red) && gtk().split_overlay_count() == 0; }));
    slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(eventually([&] {
        return near(colour_at(slot->left + slot->width * 3 / 4, slot->centre_y()), kRed)
            && near(colour_at(slot->left + slot->width / 2, slot->centre_y()), kRed);
    })) << "the closed pane left something on screen";
    gtk_window_resize(window, width, height);
}

// A tab moved into a window of its own is the tab it was: its name and its pin go with it, and
// stay after a restart (both are kept by tab id, and the tab keeps its id); its page, loaded
// again in the new window, is no second visit. A fresh browser for each case.
class MovedTabEndToEnd : public TabDropEndToEnd {
protected:
    static void SetUpTestSuite() { serve_pages(); }

    static void TearDownTestSuite()
    {
        if (s_platform)
            shut_down();
        delete s_site;
        s_site = nullptr;
    }

    void SetUp() override { }

    // The red page with the green one behind it, both loaded, in a fresh profile.
    static void start(const std::string& name)
    {
        make_dirs("zuvo-moved-tab-e2e-" + name);
        unsetenv("ZUVO_DATABASE_PATH");
        launch_browser({ "zuvo", s_site->url("/red") });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return !(s_red = tab_titled("Red")).empty(); })) << "no red tab";
        auto opened = open_url_in_new_tab(*s_platform, *s_state, s_site->url("/green"), false, "main", true);
        ASSERT_TRUE(opened.ok()) << opened.message();
        s_green = opened.value();
        ASSERT_TRUE(eventually([] { return tab_titled("Green") == s_green; })) << "the green page never loaded";
        ASSERT_TRUE(eventually([] { return screen_box(row(s_green)).has_value(); }));
    }

    // Ends the browser as Ctrl+Q does: the session saved with every window's tabs, and the
    // windows go with the process, none of them cleaning up after itself.
    static void quit()
    {
        ASSERT_TRUE(persist_session(*s_state).ok());
        ASSERT_TRUE(wait_for_session_writes().ok());
        s_platform->set_window_event_handler({});
        shut_down(Folders::Keep);
    }

    enum class Folders { Keep, Remove };
    static void shut_down(Folders folders = Folders::Remove)
    {
        close_windows(std::chrono::milliseconds(200));
        (void)wait_for_session_writes();
        delete s_app;
        delete s_platform;
        s_app = nullptr;
        s_platform = nullptr;
        // Never destroyed, as in the program: work on other threads may still reach it.
        s_state = nullptr;
        if (folders == Folders::Remove)
            remove_dirs();
    }

    // Chooses `label` from the desktop's menu of the green tab's row, with the pointer.
    static void choose_from_row_menu(const std::string& label)
    {
        auto at = screen_point_of(row(s_green));
        ASSERT_TRUE(at);
        ASSERT_TRUE(move_pointer_to(at->first, at->second));
        ASSERT_TRUE(click_pointer(3));
        std::optional<MenuItemOnScreen> entry;
        ASSERT_TRUE(eventually([&] { return (entry = menu_item_on_screen(label)).has_value(); })) << "no " << label;
        ASSERT_TRUE(move_pointer_to(entry->x, entry->y));
        ASSERT_TRUE(click_pointer(1));
        ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));
    }

    // How many visits of the green page the History page lists in `window`.
    static std::string green_visits(const std::string& window)
    {
        return answer_of(window,
                         "window.__ZUVO__.invoke('get_history').then((list) => String(list.filter((entry) => "
                         "entry.url === "
                             + js_string(s_site->url("/green")) + ").length))");
    }
};

TEST_F(MovedTabEndToEnd, AMovedTabKeepsItsNameAndPinAndItsPageIsNoSecondVisit)
{
    const struct {
        std::string name;
        bool pinned;
    } cases[] = { { "renamed", false }, { "renamed-and-pinned", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.name);
        ASSERT_FALSE(HasFatalFailure());
        // Renamed from its menu, with the keys.
        choose_from_row_menu("Rename");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Tab name\""));
        ASSERT_TRUE(press_keys({ "Control_L+a" }));
        ASSERT_TRUE(type_text("Mine"));
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(script_answers(
            "document.querySelector(" + js_string(row(s_green)) + ")?.getAttribute('aria-label')", "\"Mine\""));
        const std::string pinned = ".pinned-tab[data-tab-id=\"" + s_green + "\"]";
        const std::string shown = c.pinned ? pinned : row(s_green);
        const std::string shown_name = c.pinned ? "\"Pinned tab: Mine\"" : "\"Mine\"";
        if (c.pinned) {
            choose_from_row_menu("Pin");
            ASSERT_FALSE(HasFatalFailure());
        }
        ASSERT_TRUE(
            script_answers("document.querySelector(" + js_string(shown) + ")?.getAttribute('aria-label')", shown_name));
        ASSERT_EQ(green_visits("main"), "\"1\"");

        const auto moved_to = let_go_over_new_window_band(shown);
        ASSERT_FALSE(moved_to.empty());
        ASSERT_TRUE(eventually([&] { return tab_ids_of(moved_to) == std::vector { s_green }; }));
        EXPECT_TRUE(script_answers("document.querySelector(" + js_string(shown) + ")?.getAttribute('aria-label')",
                                   shown_name, moved_to))
            << "the new window does not show the tab as it was";
        ASSERT_TRUE(eventually([&] { return tab_titled("Green") == s_green; })) << "the page never loaded again";
        wait_handled(moved_to);
        EXPECT_EQ(green_visits(moved_to), "\"1\"") << "the move counted as a visit";
        EXPECT_TRUE(script_answers("String(!!document.querySelector(" + js_string(row(s_green)) + "))", "\"false\""))
            << "the old window still shows the tab";

        // After a restart every tab is in "main", the moved one as the user left it.
        quit();
        ASSERT_FALSE(HasFatalFailure());
        launch_browser({ "zuvo" });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return tab_ids_of("main").size() == 2; })) << "the session did not come back";
        EXPECT_TRUE(
            script_answers("document.querySelector(" + js_string(shown) + ")?.getAttribute('aria-label')", shown_name))
            << "the restart lost what the user gave the tab";
        EXPECT_EQ(green_visits("main"), "\"1\"");
        shut_down();
        ASSERT_FALSE(HasFatalFailure());
    }
}

} // namespace
