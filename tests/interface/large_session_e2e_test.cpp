// A large saved session under Xvfb: the browser comes up with the active tab's page requested
// at a loopback server and on the screen, while the hundreds of tabs off screen start no web
// process of their own, showing the icons stored for their pages; a real Ctrl+Tab (XTest) then
// shows the next tab, which loads then. The sidebar draws the rows in view, and real keys still
// reach the rows it has not drawn.

#include "browser/database.h"
#include "e2e_harness.h"
#include "support/icon_samples.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "x_input.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

constexpr int kTabs = 300;

constexpr Colour kFirstColour { 0, 160, 0 };
constexpr Colour kSecondColour { 0, 0, 200 };
// The icon stored for the second tab's page by an earlier visit.
constexpr std::uint32_t kSecondIcon = 0xe08010;

zuvo::testing::HttpServer* s_server = nullptr;

std::string describe(const Colour& c)
{
    return "rgb(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

zuvo::testing::HttpResponse solid_page(const std::string& title, const Colour& colour)
{
    return { 200,
             "text/html; charset=utf-8",
             { { "Cache-Control", "no-store" } },
             "<!doctype html><title>" + title + "</title><style>html,body{margin:0;height:100%;background:rgb("
                 + std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," + std::to_string(colour[2])
                 + ")}</style><body></body>" };
}

class LargeSessionEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-large-session-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/first", solid_page("First", kFirstColour));
        s_server->route("/second", solid_page("Second", kSecondColour));
        s_server->route("/background", solid_page("Background", { 200, 0, 0 }));

        std::ostringstream session;
        session << R"({"version":1,"activeTabId":"tab-1","tabs":[)";
        for (int i = 1; i <= kTabs; ++i) {
            const std::string url = i == 1 ? s_server->url("/first")
                : i == 2                   ? s_server->url("/second")
                                           : s_server->url("/background?" + std::to_string(i));
            session << (i > 1 ? "," : "") << R"({"id":"tab-)" << i << R"(","url":")" << url << R"(","title":"Tab )" << i
                    << R"("})";
        }
        session << "]}";
        const auto data = s_root / "data" / "org.zuvo.Browser";
        std::filesystem::create_directories(data);
        std::ofstream(data / "session.json") << session.str();
        {
            auto db = BrowserDatabase::open((data / "browser.sqlite").string());
            ASSERT_TRUE(db.ok()) << db.error().message;
            const auto second = s_server->url("/second");
            ASSERT_TRUE(db->record_visit(second, "Second", 1).ok());
            ASSERT_TRUE(
                db->save_favicon(second, s_server->url("/favicon.ico"), "image/png",
                                 zuvo::testing::data_url("image/png", zuvo::testing::sample_png(32, 32, kSecondIcon)))
                    .ok());
        }

        launch_browser({ "zuvo" });
    }

    static void TearDownTestSuite()
    {
        shut_down_browser();
        delete s_server;
    }

    // A screen point inside the window's page slot.
    static std::pair<int, int> page_point()
    {
        auto geometry = s_platform->window_geometry("main");
        auto slot = s_platform->view_bounds("page-tab-1");
        if (!geometry.ok() || !slot.ok())
            return { -1, -1 };
        return { int(geometry->inner_position.x + slot->x + slot->width / 2),
                 int(geometry->inner_position.y + slot->y + slot->height / 2) };
    }
};

TEST_F(LargeSessionEndToEnd, ActivePageShowsAndTabsOffScreenStartNoProcess)
{
    ASSERT_TRUE(eventually([] { return !s_server->requests_for("/first").empty(); }))
        << "the active tab's page was never requested";
    const auto [x, y] = page_point();
    ASSERT_TRUE(eventually([&] { return near(colour_at(x, y), kFirstColour); }))
        << "the active tab's page is not on the screen: " << describe(colour_at(x, y));
    // Once the interface lists the tabs it has asked what it asks of every page.
    ASSERT_TRUE(script_answers("document.querySelectorAll('[data-tab-node-id],[data-tab-id]').length > 1", "true"))
        << "the interface never listed the restored tabs";
    wait_handled();
    // The interface's view and the shown page: nothing for the others.
    EXPECT_LE(web_processes().size(), 2u);
    EXPECT_TRUE(s_server->requests_for("/background").empty());
    EXPECT_TRUE(s_server->requests_for("/second").empty());
    // The second tab's row shows its page's stored icon, though its page has not loaded.
    const Colour icon { int(kSecondIcon >> 16), int((kSecondIcon >> 8) & 0xff), int(kSecondIcon & 0xff) };
    std::optional<ScreenBox> row_icon;
    ASSERT_TRUE(eventually([&] {
        row_icon = screen_box("[data-tab-node-id='tab-2'] .tab-icon img");
        return row_icon && near(colour_at(row_icon->centre_x(), row_icon->centre_y()), icon);
    })) << "the restored tab's row does not show its stored icon: "
        << (row_icon ? describe(colour_at(row_icon->centre_x(), row_icon->centre_y())) : "no image");
    EXPECT_TRUE(s_server->requests_for("/second").empty());

    // A real Ctrl+Tab brings the second tab, whose page loads now and replaces the first.
    ASSERT_TRUE(press_keys({ "Control_L+Tab" }));
    ASSERT_TRUE(eventually([] { return !s_server->requests_for("/second").empty(); }))
        << "the next tab's page was not requested when it was shown";
    ASSERT_TRUE(eventually([&] { return near(colour_at(x, y), kSecondColour); }))
        << "the next tab's page is not on the screen: " << describe(colour_at(x, y));
    auto tab = active_tab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->id, "tab-2");
    EXPECT_LE(web_processes().size(), 3u);
    EXPECT_TRUE(s_server->requests_for("/background").empty());
}

// A restored tab first shown after filtering was switched loads its page, and goes on loading
// where it is sent: start-up closed its filtering gate, and whichever rules are in force when it
// is shown must open it. Off, then on again, each for a tab not shown before.
TEST_F(LargeSessionEndToEnd, TabsFirstShownAfterFilteringSwitchesLoadAndNavigate)
{
    auto requested = [](const std::string& target) {
        for (const auto& request : s_server->requests_for("/background")) {
            if (request.target == target)
                return true;
        }
        return false;
    };
    auto call = [](const std::string& command, const std::string& args) {
        return eval("window.__ZUVO__.invoke(" + js_string(command) + ", " + args + "), 1").ok();
    };
    auto filtering = [] {
        auto settings = s_state->filter_settings.lock();
        return settings && *settings && (*settings)->enabled;
    };
    for (const bool enabled : { false, true }) {
        SCOPED_TRACE(enabled ? "filtering on again" : "filtering off");
        const std::string tab = enabled ? "tab-4" : "tab-3";
        const std::string n = enabled ? "4" : "3";
        ASSERT_TRUE(call("set_filtering_enabled", enabled ? "{ enabled: true }" : "{ enabled: false }"));
        ASSERT_TRUE(eventually([&] { return filtering() == enabled; }));
        ASSERT_TRUE(call("select_tab", "{ tabId: " + js_string(tab) + " }"));
        ASSERT_TRUE(eventually([&] { return requested("/background?" + n); }))
            << tab << "'s page was not requested when it was shown";
        // Its page goes where the address field sends it.
        ASSERT_TRUE(call("navigate",
                         "{ tabId: " + js_string(tab)
                             + ", url: " + js_string(s_server->url("/background?" + n + "-next")) + " }"));
        ASSERT_TRUE(eventually([&] { return requested("/background?" + n + "-next"); }))
            << tab << " did not go to the address it was sent";
    }
}

// The sidebar draws the rows in view, not all three hundred, and real keys reach the rows it has
// not drawn: End, three Ups and Enter, sent at once as a fast typist's keys queue up, show the
// 297th tab (its page requested, its row in view), then Home and Enter the first.
TEST_F(LargeSessionEndToEnd, KeysReachRowsTheSidebarHasNotDrawn)
{
    const std::string rows = "document.querySelectorAll('.tab-tree [data-tab-node-id]').length";
    ASSERT_TRUE(script_answers(rows + " > 1", "true")) << "the interface never listed the restored tabs";
    ASSERT_TRUE(script_answers(rows + " < 100", "true")) << "the sidebar drew rows far out of view";

    // A real click on the active tab's row gives the list the keyboard.
    auto tab = active_tab();
    ASSERT_TRUE(tab);
    const std::string row = "[data-tab-node-id='" + tab->id + "']";
    auto point = screen_point_of(row + " .tab-title");
    ASSERT_TRUE(point);
    ASSERT_TRUE(move_pointer_to(point->first, point->second));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('data-tab-node-id')", js_string(tab->id)));

    auto requested = [](const std::string& target) {
        for (const auto& request : s_server->requests_for("/background")) {
            if (request.target == target)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(press_keys_at_once({ "End", "Up", "Up", "Up", "Return" }));
    ASSERT_TRUE(eventually([&] { return requested("/background?297"); })) << "the 297th tab was not shown";
    tab = active_tab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->id, "tab-297");
    auto list = screen_box(".tab-tree");
    auto shown = screen_box("[data-tab-node-id='tab-297']");
    ASSERT_TRUE(list && shown);
    EXPECT_GE(shown->top, list->top);
    EXPECT_LE(shown->top + shown->height, list->top + list->height) << "the 297th tab's row is not in view";
    EXPECT_TRUE(script_answers(rows + " < 100", "true")) << "the sidebar drew every row it passed";

    ASSERT_TRUE(press_keys_at_once({ "Home", "Return" }));
    ASSERT_TRUE(eventually([] {
        auto first = active_tab();
        return first && first->id == "tab-1";
    })) << "Home and Enter did not show the first tab";
    EXPECT_FALSE(requested("/background?298"));
    EXPECT_FALSE(requested("/background?300"));
}

} // namespace
