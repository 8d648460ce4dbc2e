// The tab menu over a website, under Xvfb with the real pointer and keys (XTest), checked by
// the pixels on the screen: a right-click on the tab's row (or strip item) opens the
// desktop's menu at the pointer, above the page view, in each tab position, light and dark;
// the desktop keeps it on screen; Escape or a click outside closes it and runs nothing. Its
// submenus and its keys reach the split and the tab's name.

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "shown_menu.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

constexpr unsigned kPageGreen = 0x00a000;

zuvo::testing::HttpServer* s_server = nullptr;

bool is_green(unsigned pixel)
{
    auto channel = [&](int shift) { return int(pixel >> shift & 0xff); };
    return std::abs(channel(16) - 0x00) <= 6 && std::abs(channel(8) - 0xa0) <= 6 && std::abs(channel(0) - 0x00) <= 6;
}

// How many pixels of the screen's rectangle show the page's green.
int green_pixels(const ScreenRect& area)
{
    auto pixels = screen_pixels(area.x, area.y, area.width, area.height);
    if (pixels.empty())
        return -1;
    return int(std::count_if(pixels.begin(), pixels.end(), is_green));
}

ScreenRect intersection(const ScreenRect& a, const ScreenRect& b, int inset)
{
    const int left = std::max(a.x, b.x) + inset;
    const int top = std::max(a.y, b.y) + inset;
    const int right = std::min(a.x + a.width, b.x + b.width) - inset;
    const int bottom = std::min(a.y + a.height, b.y + b.height) - inset;
    return { left, top, std::max(0, right - left), std::max(0, bottom - top) };
}

std::string describe(const ScreenRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x"
        + std::to_string(r.height);
}

class TabMenuEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-tab-menu-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/site",
                        zuvo::testing::HttpResponse { 200,
                                                      "text/html; charset=utf-8",
                                                      {},
                                                      "<!doctype html><title>Green</title><style>html,body{"
                                                      "margin:0;height:100%;background:rgb(0,160,0)}</style>" });
        s_server->route("/blue",
                        zuvo::testing::HttpResponse { 200,
                                                      "text/html; charset=utf-8",
                                                      {},
                                                      "<!doctype html><title>Blue</title><style>html,body{"
                                                      "margin:0;height:100%;background:rgb(0,0,200)}</style>" });
        launch_browser({ "zuvo", s_server->url("/site") });
        if (HasFatalFailure())
            return;
        auto shown = [] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url("/site") && !tab->loading && tab->title == "Green";
        };
        // The first page waits for the starter filter rules to be compiled.
        ASSERT_TRUE(eventually(shown) || eventually(shown)) << "the page never loaded";
        // The page may be there before the interface that shows its tab.
        ASSERT_TRUE(script_answers("String(document.querySelectorAll('.tab-row').length > 0)", "\"true\""))
            << "the interface never showed the tabs";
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

    // The window in the screen's bottom right corner: a menu that does not fit right of or
    // below the pointer must be moved onto the screen by the desktop.
    static void move_window_to_the_corner()
    {
        auto* entry = dynamic_cast<platform::GtkPlatform*>(s_platform)->find_window("main");
        ASSERT_TRUE(entry);
        GdkWindow* root = gdk_get_default_root_window();
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(entry->window), &width, &height);
        const int x = gdk_window_get_width(root) - width;
        const int y = gdk_window_get_height(root) - height;
        gtk_window_move(GTK_WINDOW(entry->window), x, y);
        ASSERT_TRUE(eventually([&] {
            auto geometry = s_platform->window_geometry("main");
            return geometry.ok() && geometry->inner_position.x + geometry->inner_size.width >= x + width - 1
                && geometry->inner_position.y + geometry->inner_size.height >= y + height - 1;
        })) << "the window did not move";
    }

    // The active tab's page view on the screen.
    static std::optional<ScreenRect> page_on_screen(const std::string& tab_id)
    {
        auto geometry = s_platform->window_geometry("main");
        auto bounds = s_platform->view_bounds("page-" + tab_id);
        if (!geometry.ok() || !bounds.ok())
            return std::nullopt;
        return ScreenRect { int(geometry->inner_position.x + bounds->x), int(geometry->inner_position.y + bounds->y),
                            int(bounds->width), int(bounds->height) };
    }
};

TEST_F(TabMenuEndToEnd, ShowsAboveTheWebsiteAtThePointerInEveryTabPositionLightAndDark)
{
    ASSERT_NO_FATAL_FAILURE(move_window_to_the_corner());
    const auto tab = active_tab();
    ASSERT_TRUE(tab);
    const auto tabs_before = tab_ids_of("main");
    const std::string item = "[data-tab-id=\"" + tab->id + "\"]";
    GdkWindow* root = gdk_get_default_root_window();
    const ScreenRect whole { 0, 0, gdk_window_get_width(root), gdk_window_get_height(root) };

    struct Case {
        const char* position;
        const char* theme;
        // Dismissed with Escape, or with a click on the page away from the menu.
        bool by_click;
    };
    const Case cases[] = {
        { "left", "light", false }, { "right", "light", true }, { "top", "light", false }, { "bottom", "light", true },
        { "left", "dark", true },   { "right", "dark", false }, { "top", "dark", true },   { "bottom", "dark", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.position) + " " + c.theme);
        // The narrowest sidebar, so that the menu of a sidebar on the right cannot fit beside it.
        ASSERT_TRUE(eval("localStorage.setItem('browser.tabPosition', '" + std::string(c.position)
                         + "'); localStorage.removeItem('browser.sidebarSide'); localStorage.setItem('browser.theme', '"
                         + c.theme
                         + "'); localStorage.setItem('browser.sidebarWidth', '176'); window.beforeReload = true; "
                           "location.reload(); true")
                        .ok());
        ASSERT_TRUE(script_answers("String(window.beforeReload === undefined)", "\"true\""));
        ASSERT_TRUE(script_answers("document.documentElement.dataset.theme", js_string(c.theme)));
        ASSERT_TRUE(script_answers("String(!!document.querySelector(" + js_string(item) + "))", "\"true\""));
        std::optional<ScreenRect> page;
        ASSERT_TRUE(eventually([&] {
            page = page_on_screen(tab->id);
            return page && page->width > 100 && page->height > 100
                && green_pixels({ page->x + page->width / 2, page->y + page->height / 2, 4, 4 }) == 16;
        })) << "the website does not show";

        // A real right-click in the middle of the tab's row.
        auto at = screen_point_of(item);
        ASSERT_TRUE(at) << answer("JSON.stringify(document.querySelector(" + js_string(item)
                                  + ")?.getBoundingClientRect())");
        ASSERT_TRUE(move_pointer_to(at->first, at->second));
        ASSERT_TRUE(click_pointer(3));
        std::optional<ScreenRect> menu;
        ASSERT_TRUE(eventually([&] { return (menu = menu_on_screen("Close tab")).has_value(); }))
            << "the right-click opened no menu";
        // Its corner is at the pointer (below and right of it where it fits, flipped where not),
        // and all of it is on the screen.
        auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        EXPECT_TRUE(near(menu->x, at->first) || near(menu->x + menu->width, at->first)) << describe(*menu);
        EXPECT_TRUE(near(menu->y, at->second) || near(menu->y + menu->height, at->second)) << describe(*menu);
        EXPECT_GE(menu->x, 0);
        EXPECT_GE(menu->y, 0);
        EXPECT_LE(menu->x + menu->width, whole.width);
        EXPECT_LE(menu->y + menu->height, whole.height);

        // Where the menu lies over the page view, the screen shows the menu, not the page.
        const auto over = intersection(*menu, *page, 3);
        ASSERT_GE(over.width, 20) << "the menu " << describe(*menu) << " does not reach over the page "
                                  << describe(*page);
        ASSERT_GE(over.height, 20) << "the menu " << describe(*menu) << " does not reach over the page "
                                   << describe(*page);
        EXPECT_TRUE(eventually([&] { return green_pixels(over) == 0; }))
            << green_pixels(over) << " pixels of the page show through the menu at " << describe(over);

        // Closed without a choice: the page shows there again, and nothing ran.
        if (c.by_click) {
            const int x = menu->x > page->x + 40 ? page->x + 20 : page->x + page->width - 20;
            ASSERT_TRUE(move_pointer_to(x, page->y + page->height - 20));
            ASSERT_TRUE(click_pointer(1));
        } else {
            ASSERT_TRUE(press_keys({ "Escape" }));
        }
        ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));
        EXPECT_TRUE(eventually([&] { return green_pixels(over) == over.width * over.height; }))
            << "the page does not show again where the menu was";
        EXPECT_EQ(tab_ids_of("main"), tabs_before);
        EXPECT_EQ(answer("String(!!document.querySelector('.tab-rename-field'))"), "\"false\"");
        EXPECT_EQ(answer("String(document.querySelectorAll('.pinned-tab').length)"), "\"0\"");
    }
}

// After the test above, which leaves the window in the screen's corner.
TEST_F(TabMenuEndToEnd, SplitsAndRenamesFromTheDesktopsMenu)
{
    ASSERT_TRUE(eval("localStorage.setItem('browser.tabPosition', 'left'); localStorage.setItem('browser.theme', "
                     "'light'); window.beforeReload = true; location.reload(); true")
                    .ok());
    ASSERT_TRUE(script_answers("String(window.beforeReload === undefined)", "\"true\""));
    const auto green = active_tab();
    ASSERT_TRUE(green);
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                     "{ tabId: s.activeTabId, url: "
                     + js_string(s_server->url("/blue")) + " })), true")
                    .ok());
    ASSERT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->title == "Blue" && !tab->loading;
    }));
    const auto blue = active_tab()->id;
    auto row_of = [](const std::string& id) { return "[data-tab-id=\"" + id + "\"]"; };
    auto split = [] {
        auto splits = s_state->split_layouts.lock();
        auto found = splits->find("main");
        return found == splits->end() ? std::optional<SplitLayout>() : std::optional<SplitLayout>(found->second);
    };
    ASSERT_FALSE(split());

    // "Split", then "Right" on the green tab's menu, with the pointer: the green tab joins the
    // active blue one, on the right.
    auto at = screen_point_of(row_of(green->id));
    ASSERT_TRUE(at);
    ASSERT_TRUE(move_pointer_to(at->first, at->second));
    ASSERT_TRUE(click_pointer(3));
    std::optional<MenuItemOnScreen> entry;
    ASSERT_TRUE(eventually([&] { return (entry = menu_item_on_screen("Split")).has_value(); })) << "no menu";
    ASSERT_TRUE(entry->sensitive);
    ASSERT_TRUE(move_pointer_to(entry->x, entry->y));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] { return (entry = menu_item_on_screen("Right")).has_value(); })) << "no submenu";
    ASSERT_TRUE(entry->sensitive);
    ASSERT_TRUE(move_pointer_to(entry->x, entry->y));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] { return split().has_value(); })) << "no split";
    EXPECT_EQ(split()->first_tab_id, blue);
    EXPECT_EQ(split()->second_tab_id, green->id);
    EXPECT_TRUE(script_answers("document.querySelector('[aria-label=\"Split view\"]')?.dataset.splitSecond ?? ''",
                               js_string(green->id)));
    ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));

    // "Rename" on the blue tab's menu with the keys: the first item, then the name typed.
    at = screen_point_of(row_of(blue));
    ASSERT_TRUE(at);
    ASSERT_TRUE(move_pointer_to(at->first, at->second));
    ASSERT_TRUE(click_pointer(3));
    ASSERT_TRUE(eventually([] { return menu_item_on_screen("Rename").has_value(); })) << "no menu";
    ASSERT_TRUE(press_keys({ "Down" }));
    ASSERT_TRUE(eventually([] {
        auto rename = menu_item_on_screen("Rename");
        return rename && rename->selected;
    }));
    ASSERT_TRUE(press_keys({ "Return" }));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Tab name\""));
    ASSERT_TRUE(press_keys({ "Control_L+a" }));
    ASSERT_TRUE(type_text("Mine"));
    ASSERT_TRUE(press_keys({ "Return" }));
    EXPECT_TRUE(script_answers("document.querySelector(" + js_string(row_of(blue)) + ")?.getAttribute('aria-label')",
                               "\"Mine\""));
    EXPECT_EQ(tab_ids_of("main").size(), 2u);
}

} // namespace
