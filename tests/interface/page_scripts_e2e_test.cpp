// The scripts in pages, end to end in the real browser under Xvfb, with real X input on
// pages from a loopback server: Ctrl-click and middle click open tabs, the page's own
// history moves the tab's address, the browser's context menu opens links in a new tab and
// a new window (drawn in the stored dark scheme from its first frame), a press in a page takes
// the focus from the address field, a page cannot forge its address, and a page that
// busy-loops stalls only its own requests.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "support/http_server.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <map>
#include <set>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

// Real X input at screen coordinates (defined at the end, away from the X headers' macros).
void x_move(int x, int y);
void x_button(int x, int y, unsigned button);
// `keysym` pressed with Control held when `control`.
void x_key(unsigned long keysym, bool control);
void x_key_down(unsigned long keysym, bool down);
unsigned long keysym_of(const char* name);

namespace {

std::string text(const Result<std::string>& answer)
{
    return answer.ok() ? *answer : std::string();
}
bool flag(const Result<bool>& answer)
{
    return answer.ok() && *answer;
}

const char* kLinks = R"html(<!doctype html><title>Links</title>
<body style="margin:0;font:16px sans-serif">
<p style="margin:40px"><a id="near" href="/target?via=link" style="display:inline-block;width:200px;height:40px">a link</a></p>
<p style="margin:40px"><button id="push" onclick="history.pushState({}, '', '/pushed')" style="width:200px;height:40px">push</button></p>
<div style="height:3000px"></div>
</body>)html";

class PageScriptsEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-page-scripts-e2e");
        setenv("ZUVO_DATABASE_PATH", (s_root / "browser.sqlite").c_str(), 1);
        s_site = new HttpServer();
        s_site->route("/links", HttpResponse { 200, "text/html", {}, kLinks });
        s_site->route("/target", page("Target"));
        s_site->route("/history", page("History"));
        s_site->route("/busy", HttpResponse { 200, "text/html", {}, "<!doctype html><title>Busy</title><p>busy page" });
        launch_browser({ "zuvo", s_site->url("/links") });
        ASSERT_TRUE(eventually([] {
            auto tab = active_tab();
            return tab && tab->url == s_site->url("/links") && !tab->loading;
        }));
        // The custom menu is the interface's default; the core hears it once the interface is up.
        ASSERT_TRUE(eventually([] { return s_state->page_context_menu_enabled.load(); }));
    }

    static void TearDownTestSuite()
    {
        if (s_platform)
            close_windows(std::chrono::milliseconds(100));
        delete s_app;
        delete s_platform;
        delete s_state;
        delete s_site;
    }

    static std::vector<TabState> tabs()
    {
        auto held = s_state->tabs.lock();
        return held ? *held : std::vector<TabState> {};
    }

    // Evaluates in a page's own world.
    static Result<std::string> page_eval(const std::string& tab_id, const std::string& script,
                                         ScriptWorld world = ScriptWorld::Page)
    {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        TRY(s_platform->evaluate_script(
            "page-" + tab_id, script, [answer](Result<std::string> r) { *answer = std::move(r); }, world));
        if (!run_loop_until([&] { return answer->has_value(); }, kLimit))
            return Error { "no answer" };
        return std::move(**answer);
    }

    // The browser's menu is open in the page (its first entry then holds the focus).
    static bool menu_shown(const std::string& tab_id)
    {
        return text(page_eval(tab_id, "String(!!document.querySelector('[aria-hidden=\"false\"]'))")) == "\"true\"";
    }

    // The screen point at the centre of a page element.
    static std::optional<Point> screen_point(const std::string& tab_id, const std::string& element_id)
    {
        auto rect
            = page_eval(tab_id,
                        "(() => { const r = document.getElementById(" + js_string(element_id)
                            + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        auto bounds = s_platform->view_bounds("page-" + tab_id);
        auto window = s_platform->window_geometry("main");
        if (!rect || !bounds || !window) {
            ADD_FAILURE() << "no screen point: " << (rect ? *rect : rect.message()) << " "
                          << (bounds ? "" : bounds.message()) << " " << (window ? "" : window.message());
            return std::nullopt;
        }
        auto at = parse_json(*rect);
        if (!at)
            return std::nullopt;
        return Point { window->inner_position.x + bounds->x + (*at)[0].get<double>(),
                       window->inner_position.y + bounds->y + (*at)[1].get<double>() };
    }

    // Presses `button` at `at` in the page of `tab_id` once that page's view lies under the
    // pointer: just after a tab switch the view shown before may still be on screen, and a
    // user presses on what they see.
    static bool press_in_page(const std::string& tab_id, Point at, unsigned button)
    {
        if (!move_pointer_to(int(at.x), int(at.y)))
            return false;
        const auto address = text(page_eval(tab_id, "location.href"));
        if (!eventually([&] { return to_compact_json(Json(web_view_uri_under_pointer())) == address; },
                        "the page under the pointer"))
            return false;
        return click_pointer(button);
    }

    // The window's interface loads again with `theme` stored ("": none, the system's), and shows
    // its tabs; the document it had is marked, so that only the new one counts.
    static void reload_interface_with_theme(const std::string& theme)
    {
        const auto store = theme.empty() ? std::string("localStorage.removeItem('browser.theme')")
                                         : "localStorage.setItem('browser.theme', " + js_string(theme) + ")";
        ASSERT_TRUE(eval("window.__beforeReload = true, " + store + ", location.reload(), 1").ok());
        ASSERT_TRUE(eventually([] {
            return text(eval("String(!window.__beforeReload && !!document.querySelector('.tab-row'))")) == "\"true\"";
        }));
    }

    // Every window but the main one closed, their tabs gone with them.
    static void close_other_windows()
    {
        for (const auto& label : s_platform->window_labels()) {
            if (label != "main")
                (void)s_platform->close_window(label);
        }
        EXPECT_TRUE(eventually([] {
            auto all = tabs();
            return std::all_of(all.begin(), all.end(), [](const TabState& tab) { return tab.window_label == "main"; });
        }));
    }

    // A fresh tab on `path`, loaded and active, with the window focused.
    static std::string open_page(const std::string& path)
    {
        auto before = tabs().size();
        EXPECT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                         "{ tabId: s.activeTabId, url: "
                         + js_string(s_site->url(path)) + " })), 1")
                        .ok());
        std::string id;
        EXPECT_TRUE(eventually([&] {
            auto tab = active_tab();
            if (!tab || tabs().size() != before + 1 || tab->url != s_site->url(path) || tab->loading)
                return false;
            id = tab->id;
            return text(page_eval(id, "location.href + ' ' + document.readyState"))
                == to_compact_json(Json(s_site->url(path) + " complete"));
        }));
        (void)s_platform->focus_window("main");
        EXPECT_TRUE(eventually([] { return flag(s_platform->is_window_focused("main")); }));
        return id;
    }

    static inline HttpServer* s_site = nullptr;
};

TEST_F(PageScriptsEndToEnd, CtrlClickAndMiddleClickOpenBackgroundTabs)
{
    const auto id = open_page("/links");
    const std::set<std::string> before = [] {
        std::set<std::string> ids;
        for (const auto& tab : tabs())
            ids.insert(tab.id);
        return ids;
    }();
    auto link = screen_point(id, "near");
    ASSERT_TRUE(link);

    x_key_down(keysym_of("Control_L"), true);
    ASSERT_TRUE(press_in_page(id, *link, 1));
    x_key_down(keysym_of("Control_L"), false);
    ASSERT_TRUE(eventually([&] { return tabs().size() == before.size() + 1; }));
    ASSERT_TRUE(press_in_page(id, *link, 2));
    ASSERT_TRUE(eventually([&] { return tabs().size() == before.size() + 2; }));

    std::vector<TabState> opened;
    for (const auto& tab : tabs()) {
        if (!before.contains(tab.id))
            opened.push_back(tab);
    }
    ASSERT_EQ(opened.size(), 2u);
    for (const auto& tab : opened) {
        EXPECT_EQ(tab.window_label, "main");
        EXPECT_EQ(tab.url, s_site->url("/target?via=link"));
        EXPECT_FALSE(tab.active) << "in the background";
    }
    // The page itself stayed where it was.
    EXPECT_EQ(active_tab()->id, id);
    EXPECT_EQ(text(page_eval(id, "location.pathname")), "\"/links\"");
    EXPECT_EQ(text(page_eval(id, "window.__ZUVO_LINK_RESULT__", ScriptWorld::Browser)), "\"opened\"");
}

TEST_F(PageScriptsEndToEnd, ThePagesOwnHistoryMovesTheTabsAddress)
{
    const auto id = open_page("/links");
    auto button = screen_point(id, "push");
    ASSERT_TRUE(button);
    ASSERT_TRUE(press_in_page(id, *button, 1));
    ASSERT_TRUE(eventually([&] { return active_tab()->url == s_site->url("/pushed"); }));
    EXPECT_TRUE(active_tab()->can_go_back);

    ASSERT_TRUE(page_eval(id, "location.hash = 'part'; 1").ok());
    ASSERT_TRUE(eventually([&] { return active_tab()->url == s_site->url("/pushed#part"); }));

    // Back and forward from the interface step through the same list.
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('go_back', { tabId: " + js_string(id) + " }), 1").ok());
    ASSERT_TRUE(eventually([&] {
        return active_tab()->url == s_site->url("/pushed")
            && text(page_eval(id, "location.href")) == to_compact_json(Json(s_site->url("/pushed")));
    }));
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('go_back', { tabId: " + js_string(id) + " }), 1").ok());
    ASSERT_TRUE(eventually([&] {
        return active_tab()->url == s_site->url("/links")
            && text(page_eval(id, "location.href")) == to_compact_json(Json(s_site->url("/links")));
    }));
    EXPECT_TRUE(active_tab()->can_go_forward);
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('go_forward', { tabId: " + js_string(id) + " }), 1").ok());
    ASSERT_TRUE(eventually([&] { return active_tab()->url == s_site->url("/pushed"); }));
}

TEST_F(PageScriptsEndToEnd, APageCannotReachTheBridgeOrForgeItsAddress)
{
    const auto id = open_page("/links");
    // The page's own world has neither the bridge nor its channel.
    EXPECT_EQ(text(page_eval(id,
                             "typeof window.__ZUVO__ + ' ' + typeof (window.webkit && window.webkit.messageHandlers "
                             "&& window.webkit.messageHandlers.zuvo)")),
              "\"undefined undefined\"");
    // Its hand-over signal reports only its real address; another origin cannot be pushed.
    ASSERT_TRUE(
        page_eval(id,
                  "window.dispatchEvent(new CustomEvent('zuvo-history-push', { detail: 'https://bank.test/' })); "
                  "try { history.pushState({}, '', 'https://bank.test/'); } catch (e) {} 1")
            .ok());
    auto other = tabs();
    wait_handled();
    EXPECT_EQ(active_tab()->url, s_site->url("/links"));
    for (const auto& tab : tabs())
        EXPECT_EQ(tab.url.find("bank.test"), std::string::npos);
}

TEST_F(PageScriptsEndToEnd, TheContextMenuOpensALinkInANewTabAndANewWindow)
{
    const auto id = open_page("/links");
    auto link = screen_point(id, "near");
    ASSERT_TRUE(link);
    const auto before = tabs().size();

    // Right click on the link: the first entry has the focus; the next one is New Tab.
    ASSERT_TRUE(press_in_page(id, *link, 3));
    ASSERT_TRUE(eventually([&] { return menu_shown(id); }, "the link's menu"));
    x_key(keysym_of("Tab"), false);
    x_key(keysym_of("Return"), false);
    ASSERT_TRUE(eventually([&] { return tabs().size() == before + 1; }));
    EXPECT_EQ(tabs().back().url, s_site->url("/target?via=link"));
    EXPECT_EQ(tabs().back().window_label, "main");

    EXPECT_TRUE(tabs().back().active) << "New Tab opens in the foreground";
    // Back to the page with the link.
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('select_tab', { tabId: " + js_string(id) + " }), 1").ok());
    ASSERT_TRUE(eventually([&] { return active_tab()->id == id; }));
    ASSERT_TRUE(eventually([&] { return !menu_shown(id); }, "the first menu to close"));
    wait_handled();

    const auto windows = s_platform->window_labels().size();
    ASSERT_TRUE(press_in_page(id, *link, 3));
    ASSERT_TRUE(eventually([&] { return menu_shown(id); }, "the link's menu"));
    x_key(keysym_of("Tab"), false);
    x_key(keysym_of("Tab"), false);
    x_key(keysym_of("Return"), false);
    ASSERT_TRUE(eventually([&] { return s_platform->window_labels().size() == windows + 1; }));
    ASSERT_TRUE(eventually([&] {
        auto all = tabs();
        return std::any_of(all.begin(), all.end(), [](const TabState& tab) {
            return tab.window_label.starts_with("browser-window-") && tab.url == s_site->url("/target?via=link");
        });
    }));
    close_other_windows();
    (void)s_platform->focus_window("main");
}

// A window opened while the user's scheme is dark shows no frame in the light scheme's colours
// while its interface loads: the light canvas and sidebar never reach the screen.
TEST_F(PageScriptsEndToEnd, ANewWindowShowsTheStoredDarkSchemeFromItsFirstFrame)
{
    // The user's choice, stored; this window's interface loads again to show it, so that any
    // light frame on the screen can only be the new window's.
    reload_interface_with_theme("dark");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(script_answers("document.documentElement.dataset.theme", "\"dark\""));
    const auto id = open_page("/links");
    auto link = screen_point(id, "near");
    ASSERT_TRUE(link);
    const auto before = s_platform->window_labels();
    ASSERT_TRUE(press_in_page(id, *link, 3));
    ASSERT_TRUE(eventually([&] { return menu_shown(id); }, "the link's menu"));
    x_key(keysym_of("Tab"), false);
    x_key(keysym_of("Tab"), false);
    x_key(keysym_of("Return"), false);

    // The new window's sidebar, looked at as often as the screen can be read, until its
    // interface shows its tab.
    auto is_light = [](unsigned pixel) {
        const int r = int(pixel >> 16), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
        return r >= 0xf6 && r <= 0xfa && std::abs(r - g) <= 1 && std::abs(r - b) <= 1; // #f8f8f8, #f9f9f9
    };
    auto is_dark = [](unsigned pixel) { return (pixel >> 16) < 0x40 && ((pixel >> 8) & 0xff) < 0x40; };
    std::string window;
    int looks = 0, light = 0;
    // One look at the new window's sidebar once the window is there; true when it is dark.
    auto look = [&] {
        if (window.empty()) {
            for (const auto& label : s_platform->window_labels()) {
                if (std::find(before.begin(), before.end(), label) == before.end())
                    window = label;
            }
            if (window.empty())
                return false;
        }
        auto geometry = s_platform->window_geometry(window);
        if (!geometry)
            return false;
        const auto pixels = screen_pixels(int(geometry->inner_position.x) + 60,
                                          int(geometry->inner_position.y + geometry->inner_size.height) - 80, 40, 20);
        if (pixels.empty())
            return false;
        ++looks;
        light += std::all_of(pixels.begin(), pixels.end(), is_light);
        return std::all_of(pixels.begin(), pixels.end(), is_dark);
    };
    EXPECT_TRUE(eventually(
        [&] {
            look();
            return looks % 8 == 0 && text(eval("String(!!document.querySelector('.tab-row'))", window)) == "\"true\"";
        },
        "the new window's tab row"));
    EXPECT_TRUE(eventually([&] { return look(); }, "the new window's sidebar in the dark scheme"));
    EXPECT_EQ(light, 0) << "of " << looks << " looks at the new window's sidebar, " << light
                        << " showed the light scheme";

    close_other_windows();
    reload_interface_with_theme("");
    (void)s_platform->focus_window("main");
}

TEST_F(PageScriptsEndToEnd, APressInThePageTakesTheFocusFromTheAddressField)
{
    const auto id = open_page("/links");
    auto field = eval("(() => { const r = document.querySelector('input').getBoundingClientRect(); "
                      "return [r.left + 20, r.top + r.height / 2]; })()");
    auto window = s_platform->window_geometry("main");
    ASSERT_TRUE(field.ok() && window.ok());
    auto at = parse_json(*field).value();
    x_button(int(window->inner_position.x + at[0].get<double>()), int(window->inner_position.y + at[1].get<double>()),
             1);
    ASSERT_TRUE(
        eventually([] { return text(eval("document.activeElement === document.querySelector('input')")) == "true"; }));

    auto link = screen_point(id, "push");
    ASSERT_TRUE(link);
    ASSERT_TRUE(press_in_page(id, Point { link->x + 300, link->y + 100 }, 1));
    EXPECT_TRUE(
        eventually([] { return text(eval("document.activeElement === document.querySelector('input')")) == "false"; }));
}

TEST_F(PageScriptsEndToEnd, APageThatBusyLoopsStallsOnlyItsOwnRequests)
{
    // Loaded and answering first (a page that looped on its own a moment after its load could
    // loop before a slow machine had seen it loaded), then set looping for good. What is asked
    // of the page from here on reaches it after the loop's script, so behind the loop.
    const auto id = open_page("/busy");
    ASSERT_TRUE(s_platform
                    ->evaluate_script(
                        "page-" + id, "for (;;) {}", [](Result<std::string>) {}, ScriptWorld::Page)
                    .ok());
    // Twenty of each request that waits for the page's scripts, then a new tab.
    ASSERT_TRUE(eval("window.__order = []; { const tabId = " + js_string(id)
                     + "; const ask = (name, args) => window.__ZUVO__.invoke(name, args).then("
                       "() => __order.push(name), (e) => __order.push(name + ': ' + e)); "
                       "for (let i = 0; i < 20; i += 1) { ask('find_in_page', { tabId, query: 'busy', backwards: false "
                       "}); ask('get_page_security_info', { tabId }); ask('get_tab_favicon', { tabId }); } "
                       "window.__ZUVO__.invoke('create_tab', {}).then(() => __order.push('create'), "
                       "(e) => __order.push('create: ' + e)); } 1")
                    .ok());
    ASSERT_TRUE(eventually([] { return text(eval("__order.includes('create')")) == "true"; }));
    EXPECT_EQ(text(eval("JSON.stringify(__order)")), "\"[\\\"create\\\"]\"");
    // Each request ends at its time limit with the channel's sentence, the page still busy.
    ASSERT_TRUE(eventually([] { return text(eval("__order.length")) == "61"; }));
    const auto answers = parse_json(text(eval("__order")));
    ASSERT_TRUE(answers.ok());
    std::map<std::string, int> timed_out;
    for (const auto& answer : *answers) {
        const auto line = answer.get<std::string>();
        if (const auto colon = line.find(": timed out waiting on channel"); colon != std::string::npos)
            timed_out[line.substr(0, colon)] += 1;
        else
            EXPECT_EQ(line, "create");
    }
    EXPECT_EQ(timed_out,
              (std::map<std::string, int> {
                  { "find_in_page", 20 }, { "get_page_security_info", 20 }, { "get_tab_favicon", 20 } }));
    // Closing the busy tab is answered too.
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('close_tab', { tabId: " + js_string(id)
                     + " }).then(() => __order.push('closed')), 1")
                    .ok());
    ASSERT_TRUE(eventually([] { return text(eval("__order.includes('closed')")) == "true"; }));
}

} // namespace

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

void x_move(int x, int y)
{
    Display* display = gdk_x11_get_default_xdisplay();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
}

void x_button(int x, int y, unsigned button)
{
    move_pointer_to(x, y);
    set_button(button, true);
    set_button(button, false);
}

void x_key_down(unsigned long keysym, bool down)
{
    set_key(keysym, down);
}

void x_key(unsigned long keysym, bool control)
{
    if (control)
        x_key_down(XStringToKeysym("Control_L"), true);
    x_key_down(keysym, true);
    x_key_down(keysym, false);
    if (control)
        x_key_down(XStringToKeysym("Control_L"), false);
}

unsigned long keysym_of(const char* name)
{
    return XStringToKeysym(name);
}
