// The four tab positions on the real browser under Xvfb, switched as a user switches them
// (View > Tabs Position with the X pointer, the colour scheme in Settings with the keys), with
// several tabs open over a website from a loopback server. What counts is what the screen
// shows: where the website's page view lies next to the sidebar, the tab strip and the
// toolbar, and whether the strip's items line up, stay off the page and show the active tab.
// A long strip draws the items in view, and real keys still reach the others.
// Each screen is also saved under build/artifacts/ to be looked at.

#include "config/app_config.h"
#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "support/checkout_paths.h"
#include "x_input.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::platform::run_loop_until;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

constexpr unsigned kPageGreen = 0x00a000;
constexpr int kToolbarHeight = 64;
constexpr int kStripHeight = 58;

bool near(unsigned a, unsigned b, int tolerance = 6)
{
    for (int shift : { 16, 8, 0 })
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
            return false;
    return true;
}

std::string hex(unsigned colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xffffff);
    return text;
}

// A page of one solid colour, so its view's edges show on the screen.
zuvo::testing::HttpResponse solid_page(const std::string& title)
{
    return { 200,
             "text/html; charset=utf-8",
             {},
             "<!doctype html><title>" + title
                 + "</title><style>html,body{margin:0;height:100%;background:rgb(0,160,0)}</style><body></body>" };
}

// A mapped menu item of any window, by its text without mnemonics.
GtkWidget* menu_item(const std::string& label)
{
    return find_in_shown_windows([&](GtkWidget* widget) {
        if (!GTK_IS_MENU_ITEM(widget) || !gtk_widget_get_mapped(widget))
            return false;
        std::string text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) ?: "";
        std::erase(text, '_');
        return text == label;
    });
}

// The browser's own window: the widest toplevel on screen (menus and lists are popups).
GtkWindow* shown_browser_window()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_mapped(GTK_WIDGET(window))
            && (!found
                || gtk_widget_get_allocated_width(GTK_WIDGET(window))
                    > gtk_widget_get_allocated_width(GTK_WIDGET(found))))
            found = window;
    }
    g_list_free(toplevels);
    return found;
}

bool click_widget(GtkWidget* widget)
{
    if (!widget)
        return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    if (!gtk_widget_get_has_window(widget)) {
        x += allocation.x;
        y += allocation.y;
    }
    return move_pointer_to(x + allocation.width / 2, y + allocation.height / 2) && click_pointer(1);
}

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    int right() const { return left + width; }
    int bottom() const { return top + height; }
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << "[" << r.left << "," << r.top << " " << r.width << "x" << r.height << "]";
}

// The window's picture, one 0xRRGGBB value a pixel, in window coordinates.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned> pixels;
    unsigned at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0xff000000u : pixels[std::size_t(y * width + x)];
    }
    bool save(const std::filesystem::path& path) const
    {
        std::vector<guchar> rgb;
        rgb.reserve(pixels.size() * 3);
        for (unsigned p : pixels) {
            rgb.push_back(guchar(p >> 16));
            rgb.push_back(guchar(p >> 8));
            rgb.push_back(guchar(p));
        }
        GdkPixbuf* image = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                                    nullptr, nullptr);
        const bool saved = gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(image);
        return saved;
    }
};

// The run of `colour` that holds (x, y), along a row or a column: [first, last + 1).
std::pair<int, int> run_along(const Shot& shot, int x, int y, bool horizontal, unsigned colour)
{
    auto is = [&](int i) { return horizontal ? near(shot.at(i, y), colour) : near(shot.at(x, i), colour); };
    int from = horizontal ? x : y, to = from;
    if (!is(from))
        return { from, from };
    while (is(from - 1))
        --from;
    while (is(to + 1))
        ++to;
    return { from, to + 1 };
}

class TabLayoutsEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-tab-layouts-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/site", solid_page("Green"));
        for (const char* name : { "one", "two", "three" })
            s_server->route(std::string("/") + name, page(std::string("zuvotest ") + name));
        launch_browser({ "zuvo" });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true"))
            << "the interface never took the keyboard into its address field";
    }

    static void TearDownTestSuite()
    {
        shut_down_browser();
        delete s_server;
    }

    static std::string answer(const std::string& script)
    {
        auto result = eval(script);
        return result.ok() ? result.value() : "?";
    }

    // The first element matching `selector`, in window coordinates (no box when none shows).
    static std::optional<Rect> rect_of(const std::string& selector)
    {
        auto boxes = rects_of(selector);
        return boxes.empty() ? std::nullopt : std::optional<Rect>(boxes.front());
    }

    static std::vector<Rect> rects_of(const std::string& selector)
    {
        auto text = answer("Array.from(document.querySelectorAll(" + js_string(selector)
                           + "), e => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.width, "
                             "r.height].map(Math.round).join(); }).join(';')");
        std::vector<Rect> boxes;
        if (text.size() < 2 || text.front() != '"')
            return boxes;
        std::stringstream all(text.substr(1, text.size() - 2));
        std::string one;
        while (std::getline(all, one, ';')) {
            Rect box;
            char comma;
            std::stringstream in(one);
            if (in >> box.left >> comma >> box.top >> comma >> box.width >> comma >> box.height && box.width > 0)
                boxes.push_back(box);
        }
        return boxes;
    }

    static platform::WindowGeometry geometry() { return s_platform->window_geometry("main").value(); }

    static bool click_at(const Rect& box)
    {
        const auto at = geometry().inner_position;
        return move_pointer_to(int(at.x) + box.left + box.width / 2, int(at.y) + box.top + box.height / 2)
            && click_pointer(1);
    }

    static bool press_on(const std::string& selector)
    {
        std::optional<Rect> box;
        return eventually([&] { return (box = rect_of(selector)).has_value(); }) && click_at(*box);
    }

    static std::string address_text() { return answer("document.querySelector('.address-input')?.value ?? ''"); }

    // Ctrl+T, the address typed and Enter, as a user opens a website in a new tab.
    static void open_in_new_tab(const std::string& path, const std::string& title)
    {
        const auto before = tab_ids_of("main").size();
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 1; })) << "Ctrl+T opened no tab";
        ASSERT_TRUE(script_answers("document.hasFocus() && !!document.activeElement?.classList.contains("
                                   "'address-input')",
                                   "true"));
        wait_handled();
        ASSERT_TRUE(type_text(s_server->url(path)));
        ASSERT_TRUE(eventually([&] { return address_text() == js_string(s_server->url(path)); })) << address_text();
        ASSERT_TRUE(press_keys({ "Return" }));
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url(path) && !tab->loading && tab->title == title;
        })) << "the typed address never loaded: "
            << path;
    }

    // View > Tabs Position > `item`, with the pointer. A menu ignores clicks for a moment after
    // it opens or closes: each step looks afresh and is tried again.
    static bool choose_tab_position(const std::string& item, const std::string& position)
    {
        auto placed = [&] {
            return answer("document.querySelector('.browser-shell')?.dataset.tabPosition ?? ''") == js_string(position);
        };
        for (int attempt = 0; attempt < 8 && !placed(); ++attempt) {
            wait_handled();
            if (GtkWidget* entry = menu_item(item)) {
                click_widget(entry);
                run_loop_until(placed, zuvo::testing::scaled(std::chrono::seconds(2)));
            } else if (GtkWidget* submenu = menu_item("Tabs Position")) {
                click_widget(submenu);
                run_loop_until([&] { return menu_item(item) != nullptr; },
                               zuvo::testing::scaled(std::chrono::seconds(2)));
            } else if (GtkWidget* view = menu_item("View")) {
                click_widget(view);
                run_loop_until([] { return menu_item("Tabs Position") != nullptr; },
                               zuvo::testing::scaled(std::chrono::seconds(2)));
            }
        }
        return placed();
    }

    // The window's picture once the interface has painted its latest frames and two reads agree.
    static Shot settled_shot()
    {
        EXPECT_TRUE(eval("window.__frames = 0; (function next() { if (++window.__frames < 3) "
                         "requestAnimationFrame(next); })(); true")
                        .ok());
        EXPECT_TRUE(script_answers("window.__frames >= 3", "true"));
        const auto g = geometry();
        Shot shot { int(g.inner_size.width), int(g.inner_size.height), {} };
        auto read
            = [&] { return screen_pixels(int(g.inner_position.x), int(g.inner_position.y), shot.width, shot.height); };
        shot.pixels = read();
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Spaces the reads; the loop turns meanwhile.
            run_loop_until([] { return false; }, std::chrono::milliseconds(150));
            auto next = read();
            const bool same = next == shot.pixels;
            shot.pixels = std::move(next);
            if (same)
                break;
        }
        return shot;
    }

    // Checks the window as one layout must show it, and saves its picture as `name`.
    static void expect_layout(const std::string& name, const std::string& position, const std::string& side,
                              unsigned sidebar_colour)
    {
        SCOPED_TRACE(name);
        const bool across = position == "top" || position == "bottom";
        ASSERT_TRUE(
            script_answers("document.querySelector('.browser-shell')?.dataset.sidebarSide ?? ''", js_string(side)));
        auto sidebar = rect_of("aside.sidebar");
        ASSERT_TRUE(sidebar);
        EXPECT_EQ(sidebar->width, 240) << "the sidebar is not its stored width";

        // The sidebar fills its column on its side, between the strip (if any) and the window's edge.
        const int width = int(geometry().inner_size.width), height = int(geometry().inner_size.height);
        const int above = position == "top" ? kStripHeight : 0, below = position == "bottom" ? kStripHeight : 0;
        EXPECT_EQ(side == "left" ? sidebar->left : sidebar->right(), side == "left" ? 0 : width);
        EXPECT_EQ(sidebar->top, above);
        EXPECT_EQ(sidebar->bottom(), height - below);

        // The page view lies in the rest, under the toolbar, with no column or row left over;
        // it follows the slot, so wait until the screen shows it there.
        Rect want;
        want.left = side == "left" ? sidebar->right() : 0;
        want.top = above + kToolbarHeight;
        want.width = (side == "left" ? width : sidebar->left) - want.left;
        want.height = height - below - want.top;
        Shot shot;
        Rect seen;
        auto page_at_its_place = [&] {
            shot = settled_shot();
            const int mid_x = want.left + want.width / 2, mid_y = want.top + want.height / 2;
            const auto across_run = run_along(shot, mid_x, mid_y, true, kPageGreen);
            const auto down_run = run_along(shot, mid_x, mid_y, false, kPageGreen);
            seen = { across_run.first, down_run.first, across_run.second - across_run.first,
                     down_run.second - down_run.first };
            return seen.left == want.left && seen.top == want.top && seen.width == want.width
                && seen.height == want.height;
        };
        const bool placed = page_at_its_place() || eventually(page_at_its_place);
        const auto dir = std::filesystem::path(ZUVO_BINARY_DIR) / "artifacts";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(shot.save(dir / ("tab-layout-" + name + ".png")));
        EXPECT_TRUE(placed) << "the website shows at " << seen << ", its place is " << want;
        ASSERT_EQ(answer("(() => { const r = document.querySelector('.webview-slot').getBoundingClientRect(); return "
                         "[r.left, r.top, r.width, r.height].map(Math.round).join(); })()"),
                  "\"" + std::to_string(want.left) + "," + std::to_string(want.top) + "," + std::to_string(want.width)
                      + "," + std::to_string(want.height) + "\"")
            << "the page slot is not where the layout puts it";

        // The sidebar shows whole beside the page: its colour down its inner edge.
        const int inner_edge = side == "left" ? sidebar->right() - 3 : sidebar->left + 3;
        for (int y : { want.top + 10, want.top + want.height / 2, want.bottom() - 10 })
            EXPECT_TRUE(near(shot.at(inner_edge, y), sidebar_colour, 3))
                << "the sidebar's edge shows " << hex(shot.at(inner_edge, y)) << " at y " << y;

        if (!across) {
            EXPECT_FALSE(rect_of(".detached-tab-strip")) << "a tab strip shows with the tabs in the sidebar";
            return;
        }
        // The strip runs across the whole window, in its row, in the sidebar's colour.
        auto strip = rect_of(".detached-tab-strip");
        ASSERT_TRUE(strip);
        const int strip_top = position == "top" ? 0 : height - kStripHeight;
        EXPECT_EQ(strip->top, strip_top);
        EXPECT_EQ(strip->height, kStripHeight);
        EXPECT_EQ(strip->width, width);
        // Its items: the Tab and Folder buttons, the pinned row, each top-level tab and the
        // private tab button share one top and one bottom edge, inside the strip.
        const auto items = rects_of(".detached-tab-strip .tab-manager-toolbar, .detached-tab-strip .pinned-row, "
                                    ".detached-tab-strip .tab-tree-slot > .tab-row, .detached-tab-strip "
                                    ".private-tab-button");
        ASSERT_GE(items.size(), 4u);
        for (const auto& item : items) {
            EXPECT_EQ(item.top, items.front().top) << item << " vs " << items.front();
            EXPECT_EQ(item.bottom(), items.front().bottom()) << item << " vs " << items.front();
            EXPECT_GE(item.top, strip->top) << item;
            EXPECT_LE(item.bottom(), strip->bottom()) << item;
        }
        // On the screen: the active tab's box, and another tab's under the pointer, begin and
        // end on the rows where they lie, inside the strip.
        auto active = rect_of(".detached-tab-strip .tab-row.is-selected");
        ASSERT_TRUE(active);
        EXPECT_GE(active->left, strip->left) << "the active tab is scrolled out of the strip";
        EXPECT_LE(active->right(), strip->right()) << "the active tab is scrolled out of the strip";
        std::optional<Rect> other;
        for (const auto& row : rects_of(".detached-tab-strip .tab-tree-slot > .tab-row:not(.is-selected)"))
            if (row.left >= 0 && row.right() <= strip->right())
                other = row;
        ASSERT_TRUE(other) << "no other tab shows in the strip";
        const auto at = geometry().inner_position;
        ASSERT_TRUE(move_pointer_to(int(at.x) + other->left + other->width / 2, int(at.y) + other->top + 8));
        shot = settled_shot();
        EXPECT_TRUE(shot.save(dir / ("tab-layout-" + name + "-hover.png")));
        for (const auto& box : { *active, *other }) {
            // Down the box's left part, clear of its rounded corners and of the tooltip under
            // the pointer, from its middle outwards: what is not the strip's own colour.
            const int x = box.left + 8;
            int top = box.top + box.height / 2, bottom = top;
            while (top > strip->top && !near(shot.at(x, top - 1), sidebar_colour, 3))
                --top;
            while (bottom + 1 < strip->bottom() && !near(shot.at(x, bottom + 1), sidebar_colour, 3))
                ++bottom;
            EXPECT_EQ(top, box.top) << "a tab's box is drawn from row " << top << ", not where it lies: " << box;
            EXPECT_EQ(bottom + 1, box.bottom()) << "a tab's box is drawn to row " << bottom << ": " << box;
        }
        ASSERT_TRUE(move_pointer_to(int(at.x) + want.left + want.width / 2, int(at.y) + want.top + want.height / 2));
    }
};

TEST_F(TabLayoutsEndToEnd, EveryTabPositionPlacesThePageBesideTheTabsInLightAndDark)
{
    // Several tabs: blank ones first, then pages, the last one the green website, which
    // stays the active tab.
    for (int i = 0; i < 4; ++i) {
        const auto before = tab_ids_of("main").size();
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 1; }));
    }
    open_in_new_tab("/one", "zuvotest one");
    ASSERT_FALSE(HasFatalFailure());
    open_in_new_tab("/two", "zuvotest two");
    ASSERT_FALSE(HasFatalFailure());
    open_in_new_tab("/site", "Green");
    ASSERT_FALSE(HasFatalFailure());
    const auto site_tab = active_tab()->id;

    struct Theme {
        const char* name;
        unsigned sidebar;
    };
    for (const Theme theme : { Theme { "light", 0xf9f9f9 }, Theme { "dark", 0x2d2d2d } }) {
        SCOPED_TRACE(theme.name);
        if (std::string(theme.name) == "dark") {
            // The dark scheme in Settings: its list opened with the pointer, chosen with the
            // keys (System, Light, Dark); then the Settings tab closed again.
            ASSERT_TRUE(press_keys({ "Control_L+comma" }));
            ASSERT_TRUE(press_on("select[aria-label=\"Color scheme\"]"));
            ASSERT_TRUE(eventually([] { return popup_window_shown(); }, "the list's menu"));
            ASSERT_TRUE(press_keys({ "Down", "Down", "Return" }));
            ASSERT_TRUE(script_answers("document.documentElement.dataset.theme", "\"dark\""));
            ASSERT_TRUE(press_keys({ "Control_L+w" }));
            if (!eventually([&] { return active_tab() && active_tab()->id == site_tab; })) {
                ASSERT_TRUE(press_on("[data-tab-id=\"" + site_tab + "\"]"));
                ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == site_tab; }));
            }
        }
        struct Step {
            const char* item;
            const char* position;
            const char* side;
        };
        // Each move is made from the opposite place, so the page view must travel with its slot.
        for (const Step step :
             { Step { "Left", "left", "left" }, Step { "Right", "right", "right" }, Step { "Left", "left", "left" },
               Step { "Top", "top", "left" }, Step { "Bottom", "bottom", "left" }, Step { "Top", "top", "left" },
               Step { "Right", "right", "right" }, Step { "Bottom", "bottom", "right" }, Step { "Top", "top", "right" },
               Step { "Left", "left", "left" } }) {
            ASSERT_TRUE(choose_tab_position(step.item, step.position))
                << "the menu did not move the tabs " << step.position;
            expect_layout(std::string(theme.name) + "-" + step.position + "-" + step.side, step.position, step.side,
                          theme.sidebar);
        }
    }

    // The window asked to be as small as the interface's smallest area: the menu bar lies
    // inside it, so the window stays that much taller, and the interface and the page show
    // whole, nothing cut off at the bottom, in both placements.
    const auto& smallest = config::main_window();
    GtkWindow* window = shown_browser_window();
    ASSERT_TRUE(window);
    gtk_window_resize(window, smallest.min_width, smallest.min_height);
    ASSERT_TRUE(eventually([&] {
        const auto size = geometry().inner_size;
        return int(size.width) == smallest.min_width && int(size.height) == smallest.min_height;
    })) << "the interface's area is "
        << geometry().inner_size.width << "x" << geometry().inner_size.height;
    for (const auto& [item, position] : { std::pair { "Top", "top" }, std::pair { "Left", "left" } }) {
        ASSERT_TRUE(choose_tab_position(item, position)) << "the menu did not move the tabs " << position;
        expect_layout(std::string("smallest-") + position, position, "left", 0x2d2d2d);
    }
}

// A strip of over a hundred tabs (opened with Ctrl+T pressed as fast as keys queue up) draws the
// items in view, not all of them, and real keys, sent at once, reach the items it has not drawn:
// Home, three Rights and Enter show the fourth tab; End, Left and Enter the one before the last,
// its item in view.
TEST_F(TabLayoutsEndToEnd, ALongStripDrawsTheItemsInViewAndTheKeysReachTheRest)
{
    const auto before = tab_ids_of("main").size();
    ASSERT_TRUE(press_keys_at_once(std::vector<std::string>(120, "Control_L+t")));
    ASSERT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 120; }, "120 tabs opened with Ctrl+T"));
    ASSERT_TRUE(choose_tab_position("Top", "top")) << "the menu did not move the tabs to the top";
    const std::string items = "document.querySelectorAll('.tab-tree [data-tab-node-id]').length";
    ASSERT_TRUE(script_answers(items + " > 1", "true"));
    EXPECT_TRUE(script_answers(items + " < 60", "true")) << "the strip drew items far out of view";

    const auto ids = tab_ids_of("main");
    auto is_active = [](const std::string& id) {
        return [id] {
            auto tab = active_tab();
            return tab && tab->id == id;
        };
    };
    // A real click on the active tab's item gives the strip the keyboard.
    const auto active = active_tab();
    ASSERT_TRUE(active);
    ASSERT_TRUE(press_on("[data-tab-node-id='" + active->id + "'] .tab-title"));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('data-tab-node-id')", js_string(active->id)));
    ASSERT_TRUE(press_keys_at_once({ "Home", "Right", "Right", "Right", "Return" }));
    ASSERT_TRUE(eventually(is_active(ids[3]))) << "Home, three Rights and Enter did not show the fourth tab";
    ASSERT_TRUE(press_keys_at_once({ "End", "Left", "Return" }));
    const auto& before_last = ids[ids.size() - 2];
    ASSERT_TRUE(eventually(is_active(before_last))) << "End, Left and Enter did not show the tab before the last";
    const auto strip = rect_of(".tab-manager");
    const auto item = rect_of("[data-tab-node-id='" + before_last + "']");
    ASSERT_TRUE(strip && item);
    EXPECT_GE(item->left, strip->left);
    EXPECT_LE(item->left + item->width, strip->left + strip->width) << "its item is not in view";
    EXPECT_TRUE(script_answers(items + " < 60", "true")) << "the strip drew every item it passed";
    ASSERT_TRUE(choose_tab_position("Left", "left"));
}

} // namespace
