// The real browser under Xvfb: the embedded interface in the "main" window of the GTK
// platform, driven by scripts evaluated in its web view, against pages on a loopback
// server. Started once, as `zuvo <url>` would be, with a pending launch request.
//
// Searches go to an https host on the web; every page view here sends its traffic
// through a loopback proxy instead (the environment's proxy settings), so the test sees
// the search address arrive without anything leaving the machine.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"

#include "session.h"

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;
using namespace zuvo::platform;
using zuvo::testing::HttpServer;

namespace {

class InterfaceEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-interface-e2e");
        setenv("ZUVO_DATABASE_PATH", (s_root / "browser.sqlite").c_str(), 1);

        s_site = new HttpServer();
        s_site->route("/first", page("First page"));
        s_site->route("/launched", page("Launched page"));
        s_proxy = new HttpServer();
        setenv("GIO_USE_PROXY_RESOLVER", "libproxy", 1);
        setenv("http_proxy", s_proxy->url("").c_str(), 1);
        setenv("https_proxy", s_proxy->url("").c_str(), 1);
        setenv("no_proxy", "127.0.0.1,localhost", 1);

        launch_browser({ "zuvo", s_site->url("/launched") });
    }

    static void TearDownTestSuite()
    {
        if (s_platform)
            close_windows(std::chrono::milliseconds(100));
        delete s_app;
        delete s_platform;
        delete s_state;
        delete s_proxy;
        delete s_site;
        (void)zuvo::wait_for_session_writes();
        remove_dirs();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_app) << "the browser did not start";
        ASSERT_TRUE(interface_ready());
    }

    // Turns the loop until the server saw a request for the path.
    static bool requested(const HttpServer& server, const std::string& path)
    {
        return eventually([&] { return !server.requests_for(path).empty(); });
    }

    // The interface is up once its window shows a tab list from the core.
    static bool interface_ready() { return script_answers("document.querySelectorAll('.tab-row').length > 0", "true"); }

    // Types into the address field as a user would and presses Enter.
    static void enter_address(const std::string& text)
    {
        auto typed = eval(R"((() => {
            const field = document.querySelector('.address-input');
            field.focus();
            const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            setValue.call(field, )"
                          + js_string(text) + R"();
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
            // A real Enter submits the form unless the field took the key for a suggestion.
            if (field.dispatchEvent(enter)) field.form.requestSubmit();
            return true;
        })())");
        ASSERT_TRUE(typed.ok()) << typed.message();
        ASSERT_EQ(typed.value(), "true");
    }

    // Never hold the tabs lock while the loop turns: the core's handlers take it.
    static size_t tab_count()
    {
        auto tabs = s_state->tabs.lock();
        return tabs ? tabs->size() : 0;
    }

    static std::string main_window_title()
    {
        std::string title;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
            if (text && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                title = text;
        }
        g_list_free(windows);
        return title;
    }

    static bool window_title_is(const std::string& expected)
    {
        return eventually([&] { return main_window_title() == expected; });
    }

    static std::string status_line()
    {
        auto text = eval("document.querySelector('[role=status], .start-message')?.textContent ?? ''");
        return text.ok() ? text.value() : text.message();
    }

    // The browser's window: the largest visible toplevel.
    static GtkWidget* main_window()
    {
        GtkWidget* found = nullptr;
        int found_area = 0;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWidget* widget = GTK_WIDGET(item->data);
            int area = gtk_widget_get_allocated_width(widget) * gtk_widget_get_allocated_height(widget);
            if (gtk_widget_get_visible(widget) && area > found_area) {
                found = widget;
                found_area = area;
            }
        }
        g_list_free(windows);
        return found;
    }

    // What the screen shows of the window, as the X server has it.
    static GdkPixbuf* capture_window(GtkWidget* widget)
    {
        GdkWindow* window = gtk_widget_get_window(widget);
        return gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    }

    static std::string pixels(GdkPixbuf* shot)
    {
        return { reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(shot)), gdk_pixbuf_get_byte_length(shot) };
    }

    // Distinct colours in the window's top-left corner, where the interface draws its brand
    // row; an unpainted interface leaves the window's plain background there.
    static size_t corner_colours(GdkPixbuf* shot)
    {
        std::set<std::uint32_t> colours;
        const int channels = gdk_pixbuf_get_n_channels(shot);
        const int stride = gdk_pixbuf_get_rowstride(shot);
        const guint8* data = gdk_pixbuf_read_pixels(shot);
        for (int y = 0; y < std::min(60, gdk_pixbuf_get_height(shot)); ++y)
            for (int x = 0; x < std::min(200, gdk_pixbuf_get_width(shot)); ++x) {
                const guint8* p = data + y * stride + x * channels;
                colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            }
        return colours.size();
    }

    // Saves the window as a test artifact (look at it before calling the interface done).
    // The interface paints in its own web process some frames after its document changes
    // (slowly under Xvfb's software rendering), and the screen keeps the old picture until
    // then: wait for the interface's animation frames, then for two captures that agree.
    static void save_screen(const std::string& name)
    {
        ASSERT_TRUE(eval("window.__shotFrames = 0; (function next() { if (++window.__shotFrames < 3) "
                         "requestAnimationFrame(next); })(); true")
                        .ok());
        ASSERT_TRUE(script_answers("window.__shotFrames >= 3", "true")) << "the interface paints no frames";
        GtkWidget* window = main_window();
        ASSERT_NE(window, nullptr);
        GdkPixbuf* shot = capture_window(window);
        ASSERT_NE(shot, nullptr);
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Spaces the captures; the loop turns meanwhile.
            run_loop_until([] { return false; }, std::chrono::milliseconds(150));
            GdkPixbuf* next = capture_window(window);
            ASSERT_NE(next, nullptr);
            bool settled = pixels(next) == pixels(shot);
            g_object_unref(shot);
            shot = next;
            if (settled)
                break;
        }
        EXPECT_GT(corner_colours(shot), 2u) << "the interface is not drawn in " << name;
        auto dir = std::filesystem::path(ZUVO_BINARY_DIR) / "artifacts";
        std::filesystem::create_directories(dir);
        GError* error = nullptr;
        bool saved = gdk_pixbuf_save(shot, (dir / name).c_str(), "png", &error, nullptr);
        g_object_unref(shot);
        ASSERT_TRUE(saved) << (error ? error->message : "");
    }

    static inline HttpServer* s_site = nullptr;
    static inline HttpServer* s_proxy = nullptr;
};

TEST_F(InterfaceEndToEnd, LaunchAddressOpensInANewTabAtStart)
{
    auto launched = s_site->url("/launched");
    EXPECT_TRUE(requested(*s_site, "/launched"));
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->url == launched;
    }));
    // Start-up opens it itself: no blank tab beside it, and the interface shows that one tab.
    EXPECT_EQ(tab_count(), 1u);
    EXPECT_TRUE(script_answers("document.querySelectorAll('.tab-row').length", "1"));
    EXPECT_TRUE(script_answers("document.querySelector('.address-input').value", js_string(launched)));
    EXPECT_TRUE(window_title_is("Launched page — Zuvo")) << main_window_title();
}

TEST_F(InterfaceEndToEnd, TypedAddressLoadsInTheActiveTabAndTitlesTheWindow)
{
    auto before = active_tab();
    ASSERT_TRUE(before);
    auto first = s_site->url("/first");
    enter_address(first);
    EXPECT_TRUE(requested(*s_site, "/first"));
    ASSERT_TRUE(eventually([&] {
        auto url = s_platform->current_url("page-" + before->id);
        return url.ok() && url.value() == first;
    })) << "the page view of "
        << before->id << " never showed " << first;
    EXPECT_EQ(active_tab()->id, before->id);
    EXPECT_TRUE(window_title_is("First page — Zuvo")) << main_window_title();
    EXPECT_TRUE(script_answers("document.querySelector('.address-input').value", js_string(first)));
    save_screen("interface-light.png");
}

TEST_F(InterfaceEndToEnd, TwoWordsLoadTheSearchAddress)
{
    // Without the proxy resolver that reads the environment the search would leave the machine.
    std::string resolver = G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default());
    if (resolver.find("ibproxy") == std::string::npos)
        GTEST_SKIP() << "no environment proxy resolver (" << resolver << "): the search would leave the machine";
    enter_address("zuvo browser");
    EXPECT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->url == "https://duckduckgo.com/search?q=zuvo+browser";
    }));
    EXPECT_TRUE(requested(*s_proxy, "duckduckgo.com:443")) << "the page view never asked for the search";
}

TEST_F(InterfaceEndToEnd, RefusedAddressShowsTheSentenceInTheStatusLine)
{
    // The address the tab settles on: a load still under way may yet end where it began.
    ASSERT_TRUE(eventually([] { return active_tab() && !active_tab()->loading; }));
    auto before = active_tab();
    enter_address("mailto:someone");
    EXPECT_TRUE(eventually([] {
        return status_line() == "\"Only HTTP(S) URLs without embedded credentials are allowed\"";
    })) << status_line();
    EXPECT_EQ(active_tab()->url, before->url);
}

TEST_F(InterfaceEndToEnd, DarkThemeScreenshot)
{
    // The interface loads again with the stored scheme: the document marked here is gone first.
    ASSERT_TRUE(
        eval("window.__beforeReload = true; localStorage.setItem('browser.theme', 'dark'); location.reload(); true")
            .ok());
    ASSERT_TRUE(script_answers("String(!window.__beforeReload && document.querySelectorAll('.tab-row').length > 0)",
                               "\"true\""));
    EXPECT_TRUE(script_answers("document.documentElement.dataset.theme", "\"dark\""));
    // A new tab (Ctrl+T in the interface) shows the start page in the page slot. The new
    // document's tab rows come after its start-up, which begins with its first render's effects,
    // its key handler among them.
    auto tabs_before = tab_count();
    ASSERT_TRUE(eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 't', ctrlKey: true })); true").ok());
    ASSERT_TRUE(eventually([&] { return tab_count() == tabs_before + 1; })) << status_line();
    EXPECT_TRUE(script_answers("document.querySelector('.start-page') !== null", "true"));
    save_screen("interface-dark.png");
    ASSERT_TRUE(eval("localStorage.setItem('browser.theme', 'light'); true").ok());
}

} // namespace
