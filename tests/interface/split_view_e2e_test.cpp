// Split view and the tab drop overlay in the real browser under Xvfb: the divider dragged
// with the X pointer resizes the panes through the interface, a press on the toolbar above
// the divider reaches the interface, and the drop overlay highlights the zone under the
// pointer, lets clicks through to the page, reports its zone at the drag's end and leaves
// nothing behind. Pages come from a loopback server.

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "support/http_server.h"
#include "webviews.h"
#include "windows.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::testing::HttpServer;

namespace {

// A page of one colour that puts every press it receives into its title.
zuvo::testing::HttpResponse solid_page(const std::string& name, const std::string& colour)
{
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><html><head><title>" + name
                 + "</title></head><body style=\"margin:0;height:100vh;background:" + colour
                 + "\"><script>let presses = 0; document.addEventListener('pointerdown', () => {"
                   " document.title = '"
                 + name + " pressed ' + (++presses); });</script></body></html>" };
}

// Screen coordinates of a point in a widget.
bool screen_point(GtkWidget* widget, double dx, double dy, int& x, int& y)
{
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int wx = 0, wy = 0;
    if (!gtk_widget_translate_coordinates(widget, top, int(dx), int(dy), &wx, &wy))
        return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    x = ox + wx;
    y = oy + wy;
    return true;
}

constexpr Colour kRed { 200, 0, 0 };
constexpr Colour kBlue { 0, 0, 200 };

class SplitViewEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-split-e2e");
        setenv("ZUVO_DATABASE_PATH", (s_root / "browser.sqlite").c_str(), 1);
        s_site = new HttpServer();
        s_site->route("/red", solid_page("Red", "rgb(200,0,0)"));
        s_site->route("/blue", solid_page("Blue", "rgb(0,0,200)"));
        launch_browser({ "zuvo", s_site->url("/red") });
    }

    static void TearDownTestSuite()
    {
        if (s_platform)
            close_windows(std::chrono::milliseconds(100));
        delete s_app;
        delete s_platform;
        delete s_state;
        delete s_site;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
        s_site = nullptr;
        remove_dirs();
    }

    // The red tab and a blue one beside it, both loaded.
    void SetUp() override
    {
        ASSERT_TRUE(eventually([] {
            auto tab = active_tab();
            return tab && tab->title.starts_with("Red") && !tab->loading;
        }));
        s_red = active_tab()->id;
        if (s_blue.empty()) {
            auto opened = open_url_in_new_tab(*s_platform, *s_state, s_site->url("/blue"), false, "main", true);
            ASSERT_TRUE(opened.ok()) << opened.message();
            s_blue = opened.value();
        }
        ASSERT_TRUE(eventually([] {
            auto tabs = s_state->tabs.lock();
            return std::any_of(tabs->begin(), tabs->end(), [](const TabState& t) { return t.title == "Blue"; });
        }));
    }

    static std::optional<SplitLayout> split()
    {
        auto splits = s_state->split_layouts.lock();
        auto found = splits->find("main");
        return found == splits->end() ? std::nullopt : std::optional<SplitLayout>(found->second);
    }

    static platform::Rect bounds(const std::string& tab_id)
    {
        auto rect = s_platform->view_bounds(page_label(tab_id));
        return rect.ok() ? rect.value() : platform::Rect {};
    }

    static std::string title_of(const std::string& tab_id)
    {
        auto tabs = s_state->tabs.lock();
        for (const auto& t : *tabs)
            if (t.id == tab_id)
                return t.title;
        return "";
    }

    static platform::GtkPlatform& gtk() { return dynamic_cast<platform::GtkPlatform&>(*s_platform); }

    static inline HttpServer* s_site = nullptr;
    static inline std::string s_red;
    static inline std::string s_blue;
};

TEST_F(SplitViewEndToEnd, TheDividerDraggedWithThePointerResizesThePanes)
{
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('split_tab', { tabId: " + js_string(s_blue)
                     + ", targetTabId: " + js_string(s_red) + ", side: 'right' }), 1")
                    .ok());
    ASSERT_TRUE(eventually([] { return split() && split()->first_tab_id == s_red; }));
    ASSERT_TRUE(eventually([] { return bounds(s_blue).x < 20000 && bounds(s_red).width < bounds(s_blue).x; }));
    GtkWidget* overlay = nullptr;
    ASSERT_TRUE(eventually([&] { return (overlay = mapped_widget_of_type("ZuvoSplitOverlay")) != nullptr; }));
    EXPECT_EQ(widgets_of_type("ZuvoSplitOverlay"), 1);

    const auto red = bounds(s_red);
    const auto blue = bounds(s_blue);
    const double centre = (red.x + red.width + blue.x) / 2;
    const double middle = red.y + red.height / 2;
    int cx = 0, cy = 0;
    ASSERT_TRUE(screen_point(overlay, centre, middle, cx, cy));
    ASSERT_TRUE(eventually([&] { return near(colour_at(cx - 60, cy), kRed) && near(colour_at(cx + 60, cy), kBlue); }))
        << "the two pages side by side";

    // The divider's strip ends with the panes: a press on the toolbar right above it is the
    // interface's.
    ASSERT_TRUE(
        eval("window.__presses = 0; document.addEventListener('pointerdown', () => window.__presses++, true); 1").ok());
    int tx = 0, ty = 0;
    ASSERT_TRUE(screen_point(overlay, centre, red.y - 12, tx, ty));
    ASSERT_TRUE(move_pointer_to(tx, ty));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(script_answers("window.__presses", "1"));
    EXPECT_EQ(split()->first_pane_percent, 50);

    // A press beside the divider but on a page is the page's.
    ASSERT_TRUE(move_pointer_to(cx - 40, cy));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([] { return title_of(s_red) == "Red pressed 1"; })) << title_of(s_red);

    // Drag the divider 150 points to the right.
    const double start = red.x;
    const double usable = blue.x + blue.width - start - 6;
    const int expected = int(std::lround((centre + 150 - start - 3) / usable * 100));
    ASSERT_TRUE(move_pointer_to(cx, cy));
    ASSERT_TRUE(set_button(1, true));
    for (int step = 1; step <= 10; ++step) {
        ASSERT_TRUE(move_pointer_to(cx + step * 15, cy));
        wait_handled();
    }
    ASSERT_TRUE(set_button(1, false));
    ASSERT_TRUE(eventually([&] { return split()->first_pane_percent == expected; }))
        << "now " << int(split()->first_pane_percent) << ", expected " << expected;
    EXPECT_TRUE(eventually([&] { return bounds(s_red).width > red.width + 100; }));
    EXPECT_TRUE(eventually([&] { return near(colour_at(cx + 60, cy), kRed); })) << "the red page grew";
    EXPECT_EQ(title_of(s_blue), "Blue") << "the drag never reached the page";

    ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
    ASSERT_TRUE(eventually([] { return !split() && widgets_of_type("ZuvoSplitOverlay") == 0; }));
}

// The toolbar's buttons keep their places while a split opens and closes, so a click where one
// was still reaches it.
TEST_F(SplitViewEndToEnd, TheToolbarButtonsStayWhereTheyWereWhenASplitOpensAndCloses)
{
    const std::string places = "[...document.querySelectorAll('.toolbar .nav-button, .toolbar-actions > "
                               "button:not([aria-label=\"Close split view\"])')].map(b => { const r = "
                               "b.getBoundingClientRect(); return [b.getAttribute('aria-label'), r.left, r.top, "
                               "r.width].join(' '); }).join('; ')";
    auto answer = [](const std::string& script) {
        auto value = eval(script);
        return value.ok() ? value.value() : "?";
    };
    const std::string find = ".toolbar-actions > button[aria-label=\"Find in page\"]";
    ASSERT_TRUE(script_answers("String(!!document.querySelector(" + js_string(find) + "))", "\"true\""));
    const auto before = answer(places);
    const auto find_point = screen_point_of(find);
    ASSERT_TRUE(find_point);

    ASSERT_TRUE(eval("window.__ZUVO__.invoke('split_tab', { tabId: " + js_string(s_blue)
                     + ", targetTabId: " + js_string(s_red) + ", side: 'right' }), 1")
                    .ok());
    ASSERT_TRUE(eventually([] { return split().has_value(); }));
    ASSERT_TRUE(script_answers(
        "String(!!document.querySelector('.toolbar-actions > button[aria-label=\"Close split view\"]'))", "\"true\""));
    wait_handled();
    EXPECT_EQ(answer(places), before) << "a button moved when the split opened";

    // A click where the find button was opens the find bar.
    ASSERT_TRUE(move_pointer_to(find_point->first, find_point->second));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Find in page\""))
        << "the click did not reach the find button";
    const auto close_find = screen_point_of(".find-form button[aria-label=\"Close find\"]");
    ASSERT_TRUE(close_find);
    ASSERT_TRUE(move_pointer_to(close_find->first, close_find->second));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(script_answers("String(!!document.querySelector(" + js_string(find) + "))", "\"true\""));

    // The split closed with its own button: the rest stay put.
    const auto close = screen_point_of(".toolbar-actions > button[aria-label=\"Close split view\"]");
    ASSERT_TRUE(close);
    ASSERT_TRUE(move_pointer_to(close->first, close->second));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([] { return !split() && widgets_of_type("ZuvoSplitOverlay") == 0; }));
    ASSERT_TRUE(script_answers(
        "String(!!document.querySelector('.toolbar-actions > button[aria-label=\"Close split view\"]'))", "\"false\""));
    wait_handled();
    EXPECT_EQ(answer(places), before) << "a button moved when the split closed";
}

TEST_F(SplitViewEndToEnd, TheDropOverlayShowsTheZoneLetsClicksThroughAndLeavesNothing)
{
    ASSERT_TRUE(eventually([] { return !split() && bounds(s_red).x < 20000; }));
    const auto page = bounds(s_red);
    auto* main_window = gtk().find_window("main");
    ASSERT_TRUE(main_window);
    GtkWidget* window_overlay = main_window->overlay;
    auto at = [&](double fx, double fy) {
        int x = 0, y = 0;
        screen_point(window_overlay, page.x + page.width * fx, page.y + page.height * fy, x, y);
        return std::pair { x, y };
    };
    auto [mx, my] = at(0.5, 0.5);
    ASSERT_TRUE(move_pointer_to(mx, my));

    const auto drag = [&](const std::string& args) {
        return eval("window.__ZUVO__.invoke('set_tab_dragging', " + args
                    + ").then(() => window.__dragged = "
                      "(window.__dragged || 0) + 1), 1");
    };
    const std::string start_args = "{ dragging: true, tabId: " + js_string(s_blue)
        + ", targetTabId: " + js_string(s_red) + ", dragType: 'tab' }";
    ASSERT_TRUE(drag(start_args).ok());
    ASSERT_TRUE(eventually([] { return mapped_widget_of_type("ZuvoTabDragOverlay") != nullptr; }));
    EXPECT_TRUE(gtk().drop_timer_alive());

    // Over the right edge the right half is tinted; the left half is not.
    auto [rx, ry] = at(0.97, 0.5);
    ASSERT_TRUE(move_pointer_to(rx, ry));
    auto [zx, zy] = at(0.75, 0.5);
    auto [lx, ly] = at(0.25, 0.5);
    EXPECT_TRUE(eventually([&] {
        const auto tinted = colour_at(zx, zy);
        return tinted[1] > 15 && tinted[1] < 60 && near(colour_at(lx, ly), kRed);
    })) << "zone "
        << colour_at(zx, zy)[1];

    // The overlay takes no input: a press lands on the page below it.
    const auto presses_before = title_of(s_red);
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([&] { return title_of(s_red) != presses_before; }));

    // Let go over the right edge: the zone goes back to the interface, which splits.
    ASSERT_TRUE(drag("{ dragging: false, tabId: null, targetTabId: null }").ok());
    ASSERT_TRUE(eventually([] { return split().has_value(); }));
    EXPECT_EQ(split(), (SplitLayout { s_red, s_blue, SplitOrientation::Horizontal, 50 }));
    EXPECT_TRUE(eventually([] { return widgets_of_type("ZuvoTabDragOverlay") == 0; }));
    EXPECT_FALSE(gtk().drop_timer_alive());
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
    ASSERT_TRUE(eventually([] { return !split(); }));

    // Started twice, ended once: one overlay at a time, none after, no timer left.
    ASSERT_TRUE(drag(start_args).ok());
    ASSERT_TRUE(drag(start_args).ok());
    ASSERT_TRUE(script_answers("window.__dragged", "4"));
    EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 1);
    ASSERT_TRUE(drag("{ dragging: false, cancelled: true }").ok());
    ASSERT_TRUE(script_answers("window.__dragged", "5"));
    EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 0);
    EXPECT_FALSE(gtk().drop_timer_alive());
    EXPECT_FALSE(split());

    // Started, the target's page view closed, ended: nothing is left on screen either.
    ASSERT_TRUE(drag(start_args).ok());
    ASSERT_TRUE(script_answers("window.__dragged", "6"));
    ASSERT_TRUE(s_platform->close_view(page_label(s_red)).ok());
    EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 1);
    ASSERT_TRUE(drag("{ dragging: false }").ok());
    ASSERT_TRUE(script_answers("window.__dragged", "7"));
    EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 0);
    EXPECT_FALSE(gtk().drop_timer_alive());
    EXPECT_FALSE(split());
}

} // namespace

namespace {

// A quick drag: its start and its end reach the core in one turn of the loop (a busy interface
// sends them back to back), before GTK has laid the new overlay out. The zone under the
// pointer at the end still counts.
TEST_F(SplitViewEndToEnd, TheZoneUnderThePointerCountsWhenTheDragEndsBeforeTheOverlayIsLaidOut)
{
    // A red page of its own in front: the tests before may have closed the first one's view.
    auto opened = open_url_in_new_tab(*s_platform, *s_state, s_site->url("/red"), false, "main", false);
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto red = opened.value();
    ASSERT_TRUE(eventually([&] { return title_of(red) == "Red" && !split() && bounds(red).x < 20000; }));
    const auto page = bounds(red);
    GtkWidget* window_overlay = gtk().find_window("main")->overlay;
    ASSERT_TRUE(eval("window.__drops = []; window.__ZUVO__.listen('browser://tab-drag-drop', (e) => "
                     "window.__drops.push(e.payload.target)), 1")
                    .ok());
    const struct {
        double fx, fy;
        std::string zone;
        std::optional<SplitLayout> made;
    } cases[] = {
        { 0.97, 0.5, "right", SplitLayout { red, s_blue, SplitOrientation::Horizontal, 50 } },
        { 0.03, 0.5, "left", SplitLayout { s_blue, red, SplitOrientation::Horizontal, 50 } },
        { 0.5, 0.97, "bottom", SplitLayout { red, s_blue, SplitOrientation::Vertical, 50 } },
        { 0.5, 0.15, "top", SplitLayout { s_blue, red, SplitOrientation::Vertical, 50 } },
        { 0.5, 0.5, "", std::nullopt },
    };
    const std::string start = "window.__ZUVO__.invoke('set_tab_dragging', { dragging: true, tabId: " + js_string(s_blue)
        + ", targetTabId: " + js_string(red) + ", dragType: 'tab' })";
    const std::string end = "window.__ZUVO__.invoke('set_tab_dragging', { dragging: false })";
    for (const auto& c : cases) {
        SCOPED_TRACE("let go at " + std::to_string(c.fx) + ", " + std::to_string(c.fy));
        int x = 0, y = 0;
        ASSERT_TRUE(screen_point(window_overlay, page.x + page.width * c.fx, page.y + page.height * c.fy, x, y));
        ASSERT_TRUE(move_pointer_to(x, y));
        ASSERT_TRUE(eval("window.__drops = []; " + start + "; " + end + "; 1").ok());
        wait_handled();
        EXPECT_TRUE(script_answers("window.__drops.join()", js_string(c.zone)));
        EXPECT_TRUE(eventually([&] { return split() == c.made; }));
        EXPECT_EQ(widgets_of_type("ZuvoTabDragOverlay"), 0);
        EXPECT_FALSE(gtk().drop_timer_alive());
        ASSERT_TRUE(eval("window.__ZUVO__.invoke('clear_tab_split'), 1").ok());
        ASSERT_TRUE(eventually([] { return !split(); }));
    }
}

} // namespace
