// Hostile pages in the real browser under Xvfb: what a page or its site gives cannot freeze
// the window. Each case runs a small hostile page and then checks, with real key presses,
// that the window still answers.

#include "e2e_harness.h"

#include "browser/database.h"
#include "page_updates.h"
#include "session.h"
#include "support/folders.h"
#include "screen_probe.h"
#include "support/icon_samples.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::testing::HttpResponse;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

HttpResponse page_with_icon(const std::string& title, const std::string& icon)
{
    return HttpResponse { 200,
                          "text/html",
                          {},
                          "<!doctype html><title>" + title + "</title>"
                              + (icon.empty() ? "" : "<link rel=\"icon\" href=\"" + icon + "\">") + "<p>" + title };
}

class HostilePages : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-hostile-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        s_server->route("/start", page("Start"));
        launch_browser({ "zuvo", s_server->url("/start") });
        if (HasFatalFailure())
            return;
        // The first page waits for the starter filter rules to be compiled.
        auto shown = [] {
            auto tab = active_tab();
            return tab && tab->title == "Start" && !tab->loading;
        };
        ASSERT_TRUE(eventually(shown) || eventually(shown) || eventually(shown)) << "the first page never loaded";
        ASSERT_TRUE(eventually([] { return script_answers("typeof window.__ZUVO__?.invoke", "\"function\""); }))
            << "the interface never started";
    }

    static void TearDownTestSuite()
    {
        if (s_platform) {
            close_windows(std::chrono::milliseconds(200));
            delete s_app;
            delete s_platform;
        }
        delete s_server;
        (void)zuvo::wait_for_session_writes();
        zuvo::testing::remove_test_folder(s_root);
    }

    // Opens `path` of the server in a new tab through the interface and waits for it.
    static bool open_in_new_tab(const std::string& path, const std::string& title)
    {
        const auto url = s_server->url(path);
        auto started = eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                            "{ tabId: s.activeTabId, url: "
                            + js_string(url) + " })), 1");
        EXPECT_TRUE(started.ok()) << started.message();
        if (!started.ok())
            return false;
        auto loaded = [&] {
            auto tab = active_tab();
            return tab && tab->url == url && !tab->loading && tab->title == title;
        };
        // Pages load slowly on a busy machine: a few spans of the limit.
        return eventually(loaded) || eventually(loaded) || eventually(loaded);
    }

    static std::optional<CachedFavicon> stored_icon(const std::string& path)
    {
        auto db = s_state->database.lock();
        if (!db || !db->has_value())
            return std::nullopt;
        auto row = (*db)->favicon(s_server->url(path));
        return row.ok() ? row.value() : std::nullopt;
    }

    // Ctrl+T, pressed for real, opens a tab: the window takes keys and the interface answers.
    static void expect_ctrl_t_answers()
    {
        const auto before = tab_ids_of("main").size();
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        EXPECT_TRUE(eventually([&] { return tab_ids_of("main").size() == before + 1; }))
            << "Ctrl+T opened no tab: the window no longer answers";
    }
};

TEST_F(HostilePages, SvgIconsAreNeverDrawnAndTheWindowKeepsAnswering)
{
    using zuvo::testing::data_url;
    const auto bomb = zuvo::testing::svg_bomb();
    s_server->route("/svg-data", page_with_icon("SvgData", data_url("image/svg+xml", bomb)));
    s_server->route("/svg-named-png", page_with_icon("SvgNamedPng", data_url("image/png", bomb)));
    s_server->route("/svg-site", page_with_icon("SvgSite", "/site.svg"));
    s_server->route("/site.svg", HttpResponse { 200, "image/svg+xml", {}, bomb });
    s_server->route("/png-data",
                    page_with_icon("PngData", data_url("image/png", zuvo::testing::sample_png(256, 256, 0x10d020))));

    for (auto [path, title] : { std::pair { "/svg-data", "SvgData" }, std::pair { "/svg-named-png", "SvgNamedPng" },
                                std::pair { "/svg-site", "SvgSite" }, std::pair { "/png-data", "PngData" } })
        ASSERT_TRUE(open_in_new_tab(path, title)) << path;
    // The core has dealt with every icon: a row for each page, a copy only of the PNG.
    ASSERT_TRUE(eventually([] {
        return stored_icon("/svg-data") && stored_icon("/svg-named-png") && stored_icon("/svg-site")
            && stored_icon("/png-data");
    })) << "the icons were never asked for";
    EXPECT_FALSE(stored_icon("/svg-data")->data_url);
    EXPECT_FALSE(stored_icon("/svg-named-png")->data_url);
    EXPECT_FALSE(stored_icon("/svg-site")->data_url);
    EXPECT_EQ(s_server->requests_for("/site.svg").size(), 1u);
    // The PNG given as data shows in its row, scaled down by the core.
    const std::string png_row
        = "[...document.querySelectorAll('.tab-row')].find((r) => r.textContent.includes('PngData'))";
    ASSERT_TRUE(eventually([&] {
        return script_answers("(" + png_row + ")?.querySelector('.tab-icon img')?.getAttribute('src')?.slice(0, 22)",
                              "\"data:image/png;base64,\"");
    })) << "the PNG icon never showed";
    // No image in the window is anything but the core's PNG copy.
    EXPECT_TRUE(script_answers("[...document.querySelectorAll('img')].filter((i) => "
                               "!i.getAttribute('src')?.startsWith('data:image/png;base64,')).length",
                               "0"));
    expect_ctrl_t_answers();
}

TEST_F(HostilePages, EventsAPageMakesAndPressesElsewhereOpenNothing)
{
    s_server->route("/opened", page("Opened"));
    // Every 20 ms the page presses, clicks a new-tab link both ways and asks for the menu.
    s_server->route("/synthetic",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Synthetic</title>"
                                   "<a id=l target=_blank href=/opened>link</a><script>"
                                   "const l = document.getElementById('l');"
                                   "setInterval(() => {"
                                   "  document.body.dispatchEvent(new PointerEvent('pointerdown', "
                                   "{ bubbles: true }));"
                                   "  l.dispatchEvent(new MouseEvent('click', { bubbles: true, "
                                   "cancelable: true, button: 0 }));"
                                   "  l.dispatchEvent(new MouseEvent('click', { bubbles: true, "
                                   "cancelable: true, button: 1 }));"
                                   "  l.click();"
                                   "  l.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, "
                                   "cancelable: true }));"
                                   "}, 20);</script>" });
    ASSERT_TRUE(open_in_new_tab("/synthetic", "Synthetic"));
    const auto before = tab_ids_of("main").size();
    // Real presses in the browser's own sidebar, below its rows, while the page goes on.
    auto sidebar = screen_box(".sidebar");
    ASSERT_TRUE(sidebar);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(move_pointer_to(sidebar->centre_x(), sidebar->top + sidebar->height * 4 / 5));
        ASSERT_TRUE(click_pointer(1));
        ASSERT_TRUE(eventually([] { return script_answers("1", "1"); }));
    }
    EXPECT_EQ(tab_ids_of("main").size(), before);
    EXPECT_TRUE(s_server->requests_for("/opened").empty());
    expect_ctrl_t_answers();
}

TEST_F(HostilePages, AddressAndTitleLoopsLeaveTheWindowAnswering)
{
    // Megabyte titles and fragments past what a tab keeps, as fast as the page can make them.
    // The fragments stay near that bound: the engine's own process spends tens of milliseconds
    // of the main thread on each same-document navigation to a megabyte address, more than
    // any browser on it can keep up with at this pace.
    s_server->route("/loops",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Loops</title><script>"
                                   "const big = 'x'.repeat(1 << 20); let n = 0;"
                                   "setInterval(() => { n++; document.title = 'Loop ' + n + big;"
                                   "  location.hash = n + big.slice(0, 70000); }, 0);</script>" });
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                     "{ tabId: s.activeTabId, url: "
                     + js_string(s_server->url("/loops")) + " })), 1")
                    .ok());
    // The page runs (a busy machine may hold its titles back meanwhile).
    auto running = [] {
        auto tab = active_tab();
        return tab && tab->url.starts_with(s_server->url("/loops")) && !s_server->requests_for("/loops").empty();
    };
    ASSERT_TRUE(eventually(running) || eventually(running) || eventually(running));
    expect_ctrl_t_answers();
    expect_ctrl_t_answers();
    // What the tab keeps of the page's address and title is bounded.
    std::string loops_tab;
    {
        auto tabs = s_state->tabs.lock();
        for (const auto& tab : *tabs) {
            EXPECT_LE(tab.url.size(), kMaxKeptUrlBytes);
            EXPECT_LE(tab.title.size(), kMaxKeptTitleBytes);
            if (tab.url.starts_with(s_server->url("/loops")))
                loops_tab = tab.id;
        }
    }
    // The busy tab closes like any other, and the cases after this one do not share the
    // machine with its loops (on a loaded one they kept the main loop from ever being idle).
    ASSERT_FALSE(loops_tab.empty());
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('close_tab', { tabId: " + js_string(loops_tab) + " }), 1").ok());
    EXPECT_TRUE(eventually([&] {
        auto tabs = s_state->tabs.lock();
        return std::none_of(tabs->begin(), tabs->end(), [&](const auto& tab) { return tab.id == loops_tab; });
    })) << "the looping tab was not closed";
}

// A page's print(): on load it opens nothing; a real click in the page opens the dialog once,
// however often the page calls it.
TEST_F(HostilePages, PrintOpensItsDialogOnlyForAClickInThePage)
{
    s_server->route("/print",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Loading</title>"
                                   "<button id=b style='position:fixed;inset:0;width:100%;height:100%'>"
                                   "print</button><script>print(); print(); document.title = 'Print';"
                                   "b.onclick = () => { print(); print(); document.title = 'Printed'; };"
                                   "</script>" });
    // A print dialog runs a loop of its own until it is answered: each one shown is counted,
    // and cancelled, from inside that loop.
    std::set<GtkWidget*> dialogs;
    const guint watch = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* seen = static_cast<std::set<GtkWidget*>*>(data);
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* item = toplevels; item; item = item->next) {
                auto* window = GTK_WIDGET(item->data);
                if (g_strcmp0(G_OBJECT_TYPE_NAME(window), "GtkPrintUnixDialog") == 0 && gtk_widget_get_mapped(window)
                    && seen->insert(window).second)
                    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
            }
            g_list_free(toplevels);
            return G_SOURCE_CONTINUE;
        },
        &dialogs);
    ASSERT_TRUE(open_in_new_tab("/print", "Print"));
    wait_handled();
    EXPECT_EQ(dialogs.size(), 0u) << "print() on load opened the dialog";

    auto slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->title == "Printed";
    })) << "the page's click handler never finished";
    wait_handled();
    g_source_remove(watch);
    EXPECT_EQ(dialogs.size(), 1u) << "one click, one print dialog";
    expect_ctrl_t_answers();
}

// A page whose web process dies shows "Page crashed" in its place, and Reload, pressed for
// real, opens its address again.
TEST_F(HostilePages, APageWhoseProcessDiesSaysSoAndReloadOpensItAgain)
{
    s_server->route("/fragile", page("Fragile"));
    const auto before = web_processes();
    ASSERT_TRUE(open_in_new_tab("/fragile", "Fragile"));
    std::set<pid_t> started;
    ASSERT_TRUE(eventually([&] {
        started.clear();
        for (pid_t pid : web_processes())
            if (!before.contains(pid))
                started.insert(pid);
        return started.size() == 1;
    })) << started.size()
        << " web processes started with the page";
    const auto requests = s_server->requests_for("/fragile").size();
    ASSERT_EQ(::kill(*started.begin(), SIGKILL), 0);
    EXPECT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->title == "Page crashed" && !tab->loading;
    })) << "the tab never said its page crashed";
    EXPECT_EQ(active_tab()->url, s_server->url("/fragile"));

    auto slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(press_keys({ "Control_L+r" }));
    EXPECT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab && tab->title == "Fragile" && !tab->loading && s_server->requests_for("/fragile").size() > requests;
    })) << "Reload did not open the page again";
    expect_ctrl_t_answers();
}

} // namespace
