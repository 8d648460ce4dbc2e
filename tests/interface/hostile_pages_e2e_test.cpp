// Hostile pages in the real browser under Xvfb: what a page or its site gives cannot freeze
// the window. Each case runs a small hostile page and then checks, with real key presses,
// that the window still answers.

#include "e2e_harness.h"

#include "browser/database.h"
#include "page_updates.h"
#include "session.h"
#include "setup.h"
#include "shown_menu.h"
#include "support/folders.h"
#include "screen_probe.h"
#include "support/icon_samples.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

    // Opens `path` in a new tab through the interface without waiting for it.
    static void start_in_new_tab(const std::string& path)
    {
        ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                         "{ tabId: s.activeTabId, url: "
                         + js_string(s_server->url(path)) + " })), 1")
                        .ok());
    }

    static void close_tab(const std::string& tab_id)
    {
        ASSERT_TRUE(eval("window.__ZUVO__.invoke('close_tab', { tabId: " + js_string(tab_id) + " }), 1").ok());
        EXPECT_TRUE(eventually([&] {
            auto ids = tab_ids_of("main");
            return std::find(ids.begin(), ids.end(), tab_id) == ids.end();
        })) << "the tab was not closed";
    }

    // Evaluates `script` in the page of `tab_id`, in the page's own world.
    static Result<std::string> page_eval(const std::string& tab_id, const std::string& script)
    {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        TRY(s_platform->evaluate_script(
            "page-" + tab_id, script, [answer](Result<std::string> r) { *answer = std::move(r); },
            platform::ScriptWorld::Page));
        if (!eventually([&] { return answer->has_value(); }, "the page's answer"))
            return Error { "no answer" };
        return std::move(**answer);
    }

    static std::string page_answer(const std::string& tab_id, const std::string& script)
    {
        auto answer = page_eval(tab_id, script);
        return answer.ok() ? *answer : "";
    }

    // The resident memory of process `pid` ("self" for the browser's own), in bytes.
    static std::uint64_t resident_bytes(const std::string& pid)
    {
        std::ifstream status("/proc/" + pid + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                return std::stoull(line.substr(6)) * 1024;
        return 0;
    }

    // The browser's database file, and one number its SQL answers.
    static std::filesystem::path database_file()
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(s_root))
            if (entry.path().filename() == "browser.sqlite")
                return entry.path();
        return {};
    }

    static std::int64_t database_number(const std::string& sql)
    {
        sqlite3* db = nullptr;
        std::int64_t value = -1;
        if (sqlite3_open_v2(database_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

    static std::uintmax_t database_bytes()
    {
        std::uintmax_t total = 0;
        const auto file = database_file();
        for (const auto* suffix : { "", "-wal" }) {
            std::error_code error;
            auto size = std::filesystem::file_size(file.string() + suffix, error);
            if (!error)
                total += size;
        }
        return total;
    }

    static std::string main_window_title()
    {
        std::string title;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            const char* text = gtk_window_get_title(GTK_WINDOW(item->data));
            if (text && gtk_widget_get_visible(GTK_WIDGET(item->data)) && std::string(text).ends_with("Zuvo"))
                title = text;
        }
        g_list_free(windows);
        return title;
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

// A page that takes a gigabyte a second ends at its process's limit well before 3 GiB, and
// says so in its tab.
TEST_F(HostilePages, APageThatAllocatesFastEndsAtItsLimitInTime)
{
    s_server->route("/hungry",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Hungry</title><script>const keep = [];"
                                   "setInterval(() => keep.push(new Float64Array(1 << 24).fill(Math.random())), 125);"
                                   "</script>" });
    const auto before = web_processes();
    start_in_new_tab("/hungry");
    std::set<pid_t> started;
    ASSERT_TRUE(eventually([&] {
        started.clear();
        for (pid_t pid : web_processes())
            if (!before.contains(pid))
                started.insert(pid);
        return started.size() == 1;
    })) << "the page's web process never started";
    const auto pid = std::to_string(*started.begin());
    std::uint64_t largest = 0;
    constexpr std::uint64_t kGiB = 1ull << 30;
    const bool ended = eventually(
        [&] {
            largest = std::max(largest, resident_bytes(pid));
            // Past the bound the test ends the page itself: the machine's memory is shared.
            if (largest > 3 * kGiB)
                return true;
            auto tab = active_tab();
            return tab && tab->title == "Page crashed";
        },
        "the page's process to end");
    if (largest > 3 * kGiB)
        ::kill(std::stoi(pid), SIGKILL);
    EXPECT_TRUE(ended);
    EXPECT_LE(largest, 3 * kGiB) << "the page's process grew past 3 GiB before it was ended";
    EXPECT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->title == "Page crashed";
    }));
    expect_ctrl_t_answers();
}

// Fragments just under the kept bound, rewritten every 5 ms: the browser takes the newest
// address as fast as it can, and nothing piles up behind the tab.
TEST_F(HostilePages, FragmentsJustUnderTheBoundLeaveTheBrowsersMemoryAlone)
{
    s_server->route("/hashes",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Hashes</title><script>"
                                   "const big = 'x'.repeat(65400); let changes = 0;"
                                   "setInterval(() => { location.hash = big + (changes++ % 10);"
                                   "  if (changes % 100 == 0) document.title = 'Hashes ' + changes; }, 5);"
                                   "</script>" });
    start_in_new_tab("/hashes");
    std::string tab_id;
    ASSERT_TRUE(eventually([&] {
        auto tab = active_tab();
        if (!tab || !tab->url.starts_with(s_server->url("/hashes#")))
            return false;
        tab_id = tab->id;
        return true;
    })) << "the page never changed its address";
    const auto start = resident_bytes("self");
    // Three hundred changes: seconds of the page on a quiet machine, a minute or more on a
    // loaded one, where the page's own timers run late.
    auto changed = [] {
        auto tab = active_tab();
        return tab && tab->title.starts_with("Hashes ") && std::atoi(tab->title.c_str() + 7) >= 300;
    };
    ASSERT_TRUE(eventually(changed) || eventually(changed) || eventually(changed)) << "the page made too few changes";
    expect_ctrl_t_answers();
    const auto grown = std::int64_t(resident_bytes("self")) - std::int64_t(start);
    EXPECT_LT(grown, 150ll << 20) << "the browser grew by " << (grown >> 20) << " MB";
    close_tab(tab_id);
}

// However an address of a megabyte reaches a tab, the tab, the history and the icon store
// keep it within the bound: without its fragment, or not at all.
TEST_F(HostilePages, MegabyteAddressesStayWithinTheBoundEverywhere)
{
    const std::string megabyte(1 << 20, 'm');
    s_server->route("/long", page("Long"));
    s_server->route("/icon.png", HttpResponse { 200, "image/png", {}, zuvo::testing::sample_png(16, 16, 0x3060c0) });
    enum class Way { Typed, LinkClick, PageItself, SecondLaunch };
    struct Case {
        const char* name;
        Way way;
        std::string address; // what the page or the user asks for
        std::optional<std::string> kept; // what the tab keeps; nullopt: the visit is refused
    };
    const std::string base = s_server->url("/long");
    const Case cases[] = {
        { "typed fragment", Way::Typed, base + "?t#" + megabyte, base + "?t" },
        { "typed path", Way::Typed, base + "/" + megabyte, std::nullopt },
        { "link fragment", Way::LinkClick, base + "?l#" + megabyte, base + "?l" },
        { "link path", Way::LinkClick, base + "/" + megabyte, std::nullopt },
        { "page fragment", Way::PageItself, base + "?p#" + megabyte, base + "?p" },
        { "page path", Way::PageItself, base + "/" + megabyte, std::nullopt },
        { "launch fragment", Way::SecondLaunch, base + "?s#" + megabyte, base + "?s" },
        { "launch path", Way::SecondLaunch, base + "/" + megabyte, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto long_requests = s_server->requests_for("/long/" + megabyte).size();
        // The page the link is clicked in, or that moves itself, covers its view with the link.
        const std::string from = std::string("/from-") + c.name[0] + c.name[1] + std::to_string(int(c.way));
        s_server->route(from,
                        HttpResponse { 200,
                                       "text/html",
                                       {},
                                       "<!doctype html><title>From</title><link rel=icon href=/icon.png>"
                                       "<a id=l style='position:fixed;inset:0;display:block' href="
                                           + js_string(c.address) + ">go</a>"
                                           + (c.way == Way::PageItself
                                                  ? "<script>setTimeout(() => { location.href = l.href; }, 50);"
                                                    "</script>"
                                                  : "") });
        std::string tab_id;
        if (c.way == Way::SecondLaunch) {
            handle_second_launch(*s_platform, { "zuvo", c.address }, std::filesystem::current_path().string());
        } else if (c.way == Way::Typed) {
            ASSERT_TRUE(open_in_new_tab("/long", "Long"));
            tab_id = active_tab()->id;
            ASSERT_TRUE(eval("window.typed = null; window.__ZUVO__.invoke('navigate', { tabId: " + js_string(tab_id)
                             + ", url: " + js_string(c.address)
                             + " }).then(() => { window.typed = 'ok'; }, (e) => { window.typed = String(e); }), 1")
                            .ok());
            EXPECT_TRUE(script_answers("window.typed", c.kept ? "\"ok\"" : "\"That address is too long to keep\""));
        } else {
            ASSERT_TRUE(open_in_new_tab(from, "From"));
            tab_id = active_tab()->id;
            if (c.way == Way::LinkClick) {
                auto slot = screen_box(".webview-slot");
                ASSERT_TRUE(slot);
                ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
                ASSERT_TRUE(click_pointer(1));
            }
        }
        if (c.kept) {
            // The page loads, and the tab shows it without the fragment.
            EXPECT_TRUE(eventually([&] {
                auto tab = active_tab();
                return tab && tab->url == *c.kept && !tab->loading && tab->title == "Long";
            })) << "the page never showed at "
                << *c.kept;
            EXPECT_TRUE(eventually([&] {
                return database_number("SELECT count(*) FROM history_visits WHERE url = '" + *c.kept + "'") == 1;
            })) << "no visit recorded for "
                << *c.kept;
        } else {
            // The click, the page's own move or the launch has been dealt with; the long
            // address was never asked for.
            wait_handled();
            if (c.way != Way::Typed && c.way != Way::SecondLaunch) {
                EXPECT_TRUE(eventually([&] {
                    auto answer = page_eval(tab_id, "document.title");
                    return answer.ok() && *answer == "\"From\"";
                }));
            }
            EXPECT_EQ(s_server->requests_for("/long/" + megabyte).size(), long_requests);
        }
        {
            auto tabs = s_state->tabs.lock();
            for (const auto& tab : *tabs) {
                EXPECT_LE(tab.url.size(), kMaxKeptUrlBytes);
                for (const auto& url : tab.history_urls)
                    EXPECT_LE(url.size(), kMaxKeptUrlBytes);
            }
        }
    }
    EXPECT_LE(database_number("SELECT max(length(url)) FROM history_visits"), std::int64_t(kMaxKeptUrlBytes));
    EXPECT_LE(database_number("SELECT max(length(page_url)) FROM favicons"), std::int64_t(kMaxKeptUrlBytes));
    expect_ctrl_t_answers();
}

// A page that moves itself to megabyte addresses of its own site again and again adds
// almost nothing to the profile's database.
TEST_F(HostilePages, APageLoopingThroughMegabyteAddressesLeavesTheDatabaseSmall)
{
    s_server->route("/loop.html",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Loop</title><link rel=icon href=/icon.png><script>"
                                   "const n = Number(new URLSearchParams(location.search).get('n') || 0);"
                                   "setTimeout(() => { location.href = '/loop.html?n=' + (n + 1) + '#' + "
                                   "'x'.repeat(1 << 20); }, 150);</script>" });
    s_server->route("/icon.png", HttpResponse { 200, "image/png", {}, zuvo::testing::sample_png(16, 16, 0x3060c0) });
    ASSERT_TRUE(open_in_new_tab("/start", "Start"));
    const auto tab_id = active_tab()->id;
    // Settled first: the database's own growth at start is not the page's.
    wait_handled();
    const auto before = database_bytes();
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('navigate', { tabId: " + js_string(tab_id)
                     + ", url: " + js_string(s_server->url("/loop.html")) + " }), 1")
                    .ok());
    // Twenty moves (the engine takes about a second over each megabyte address on a busy machine).
    auto moved = [] { return s_server->requests_for("/loop.html").size() >= 20; };
    EXPECT_TRUE(eventually(moved) || eventually(moved) || eventually(moved))
        << "the page moved " << s_server->requests_for("/loop.html").size() << " times";
    expect_ctrl_t_answers();
    close_tab(tab_id);
    wait_handled();
    const auto grown = std::int64_t(database_bytes()) - std::int64_t(before);
    EXPECT_LT(grown, 2ll << 20) << "the database grew by " << grown << " bytes";
}

// The browser's menu in a page shows nothing the page can read, whatever its style sheet or
// its scripts say: neither its items nor, in its submenu, the titles of the user's tab
// folders. The page tries every way it has, several times a second, while the user opens the
// menu and its submenu for real.
TEST_F(HostilePages, APageCannotReadTheBrowsersMenu)
{
    ASSERT_TRUE(eventually([] { return s_state->page_context_menu_enabled.load(); }));
    // A tab folder, named by the user.
    ASSERT_TRUE(script_answers("(() => { const el = document.querySelector('[aria-label=\"Create tab folder\"]');"
                               " if (!el) return false; el.click(); return true; })()",
                               "true"));
    ASSERT_TRUE(script_answers(R"((() => {
            const field = document.querySelector('[aria-label="Tab folder name"]');
            if (!field) return false;
            field.focus();
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'Private Plans');
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
            if (field.dispatchEvent(enter) && field.form) field.form.requestSubmit();
            return true;
        })())",
                               "true"));
    ASSERT_TRUE(eventually([] {
        return script_answers("(localStorage.getItem('browser.tabTree') || '').includes('Private Plans')", "true");
    })) << "the folder was not made";
    // The words are split in the page's source, which is text of its document too.
    s_server->route("/spy", HttpResponse { 200, "text/html", {}, R"(<!doctype html><title>Spy</title>
<style>div[aria-hidden] { user-select: text !important; -webkit-user-select: text !important }</style>
<a id=l style='position:fixed;inset:0;display:block' href=/opened>link</a><script>
const words = ['Open Li' + 'nk', 'Relo' + 'ad', 'Private Pl' + 'ans'];
window.seen = []; window.turns = 0;
const note = (how, text) => {
  for (const word of words)
    if (String(text).includes(word) && !seen.includes(how + ': ' + word)) seen.push(how + ': ' + word);
};
new MutationObserver((records) => {
  for (const r of records)
    note('a change', r.target.textContent + [...r.addedNodes].map((n) => n.textContent).join('') + r.oldValue);
}).observe(document, { subtree: true, childList: true, characterData: true, attributes: true,
                       attributeOldValue: true, characterDataOldValue: true });
setInterval(() => {
  document.execCommand('selectAll');
  note('select-all', getSelection().toString());
  getSelection().selectAllChildren(document.documentElement);
  note('a selection', getSelection().toString());
  note('the inner text', document.documentElement.innerText);
  for (const word of words) {
    getSelection().removeAllRanges();
    if (window.find(word)) note('find', word);
  }
  const host = document.querySelector('div[aria-hidden]');
  if (host) {
    host.style.setProperty('user-select', 'text', 'important');
    host.style.setProperty('-webkit-user-select', 'text', 'important');
    if (host.shadowRoot) note('the shadow root', host.shadowRoot.textContent);
  }
  for (let y = 0; y < innerHeight; y += 20)
    for (let x = 0; x < innerWidth; x += 40) {
      const caret = document.caretRangeFromPoint(x, y);
      if (caret) note('a caret', caret.startContainer.textContent);
    }
  getSelection().removeAllRanges();
  window.turns++;
}, 50);
</script>)" });
    s_server->route("/opened", page("Opened"));
    ASSERT_TRUE(open_in_new_tab("/spy", "Spy"));
    const auto tab_id = active_tab()->id;
    const auto tabs_before = tab_ids_of("main").size();
    auto slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
    ASSERT_TRUE(click_pointer(3));
    ASSERT_TRUE(eventually([&] {
        return page_answer(tab_id, "String(!!document.querySelector('[aria-hidden=\"false\"]'))") == "\"true\"";
    })) << "the menu never opened";
    // The page has tried a few times with the menu open, then with its folder submenu open:
    // from the keyboard, the folder item follows the first item.
    auto turns = [&] { return std::atoi(page_answer(tab_id, "window.turns").c_str()); };
    const int opened_at = turns();
    ASSERT_TRUE(eventually([&] { return turns() >= opened_at + 5; }));
    ASSERT_TRUE(press_keys({ "Tab", "Right" }));
    wait_handled();
    const int submenu_at = turns();
    ASSERT_TRUE(eventually([&] { return turns() >= submenu_at + 5; }));
    EXPECT_EQ(page_answer(tab_id, "JSON.stringify(window.seen)"), "\"[]\"") << "the page read the menu";
    // The submenu was open: its folder's item opens the link in a new tab.
    ASSERT_TRUE(press_keys({ "Return" }));
    EXPECT_TRUE(eventually([&] { return tab_ids_of("main").size() == tabs_before + 1; }))
        << "the folder's item did not open the link";
    expect_ctrl_t_answers();
}

// However a page moves itself to about:blank or about:srcdoc (by script, a form, a refresh, a
// real click on a link), the tab stays on the page: such documents are its frames' alone, and
// they still get them.
TEST_F(HostilePages, APageCannotMoveItselfToABlankOrSourceDocument)
{
    // How the page tries, once in its tab; none: a real click on its link.
    struct Case {
        const char* name;
        const char* attempt;
    };
    const Case ways[] = {
        { "href", "setTimeout(() => { location.href = target; }, 50);" },
        { "assign", "setTimeout(() => location.assign(target), 50);" },
        { "replace", "setTimeout(() => location.replace(target), 50);" },
        { "open", "setTimeout(() => window.open(target, '_self'), 50);" },
        { "form", "setTimeout(() => document.getElementById('f').submit(), 50);" },
        { "refresh", "document.write('<meta http-equiv=refresh content=\"0;url=' + target + '\">');" },
        { "link", "" },
    };
    for (const std::string target : { "about:blank", "about:srcdoc" }) {
        for (const auto& c : ways) {
            const std::string name = c.name + ("-" + target.substr(6));
            SCOPED_TRACE(name);
            const std::string path = "/way-" + name;
            // Each time the page is shown it says so.
            s_server->route(path,
                            HttpResponse { 200,
                                           "text/html",
                                           {},
                                           "<!doctype html><title>Way</title><form id=f method=get action=" + target
                                               + "></form><a style='position:fixed;inset:0;display:block' href="
                                               + target + ">go</a><script>const target = " + js_string(target)
                                               + "; addEventListener('pageshow', () => fetch('/shown-" + name
                                               + "', { cache: 'no-store' }));"
                                                 "if (!sessionStorage.tried) { sessionStorage.tried = '1'; "
                                               + c.attempt + " }</script>" });
            const std::string shown = "/shown-" + name;
            // From a page of its own, so that the new tab's is the only one at that address.
            const std::string before = "/before-" + name;
            s_server->route(before, page("Before"));
            ASSERT_TRUE(open_in_new_tab(before, "Before"));
            const auto tab_id = active_tab()->id;
            ASSERT_TRUE(eval("window.__ZUVO__.invoke('navigate', { tabId: " + js_string(tab_id)
                             + ", url: " + js_string(s_server->url(path)) + " }), 1")
                            .ok());
            ASSERT_TRUE(eventually([&] { return !s_server->requests_for(shown).empty(); })) << "the page never showed";
            if (!*c.attempt) {
                auto slot = screen_box(".webview-slot");
                ASSERT_TRUE(slot);
                ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
                ASSERT_TRUE(click_pointer(1));
            }
            // The document it went to is left for the page again, which shows once more.
            EXPECT_TRUE(eventually([&] { return s_server->requests_for(shown).size() >= 2; }))
                << "the page did not come back; the view shows " << page_answer(tab_id, "location.href");
            EXPECT_TRUE(eventually([&] {
                auto tab = active_tab();
                return tab && tab->id == tab_id && tab->url == s_server->url(path) && tab->title == "Way"
                    && !tab->loading;
            })) << "the tab does not show the page";
            EXPECT_EQ(page_answer(tab_id, "location.href + ' ' + document.title"),
                      "\"" + s_server->url(path) + " Way\"");
            // Back, pressed for real, goes to the page before it, in the tab and in its view alike.
            ASSERT_TRUE(press_keys({ "Alt_L+Left" }));
            EXPECT_TRUE(eventually([&] {
                auto tab = active_tab();
                return tab && tab->url == s_server->url(before) && tab->title == "Before"
                    && page_answer(tab_id, "location.href") == "\"" + s_server->url(before) + "\"";
            })) << "Back went to "
                << page_answer(tab_id, "location.href");
            close_tab(tab_id);
        }
    }
    // Frames still take both, from their own markup or the page's scripts.
    s_server->route("/frames", HttpResponse { 200, "text/html", {}, R"(<!doctype html><title>Frames</title>
<iframe srcdoc="<p>From the page"></iframe><iframe name=second src="about:blank"></iframe>
<a id=l target=second href="about:blank#clicked">frame link</a>
<script>onload = () => { frames[1].location.href = 'about:srcdoc'; };</script>)" });
    ASSERT_TRUE(open_in_new_tab("/frames", "Frames"));
    const auto tab_id = active_tab()->id;
    EXPECT_TRUE(eventually([&] {
        return page_answer(tab_id, "frames[0].document.body.textContent + ' ' + frames[1].location.href")
            == "\"From the page about:srcdoc\"";
    })) << page_answer(tab_id, "frames[0].document.body.textContent + ' ' + frames[1].location.href");
    ASSERT_TRUE(page_eval(tab_id, "document.getElementById('l').click(), 1").ok());
    EXPECT_TRUE(
        eventually([&] { return page_answer(tab_id, "frames[1].location.href") == "\"about:blank#clicked\""; }));
    EXPECT_EQ(page_answer(tab_id, "location.href"), "\"" + s_server->url("/frames") + "\"");
    close_tab(tab_id);
    expect_ctrl_t_answers();
}

// The browser's own scripts in a page call the browser for it. Made to send calls of 66 KB as
// fast as they can, twenty a turn of their timer, they leave the browser's memory alone and
// the window answering; each call is answered, and the page's own calls go on afterwards.
TEST_F(HostilePages, ManyLargeCallsFromAPagesScriptsLeaveTheBrowserAlone)
{
    s_server->route("/calls",
                    HttpResponse { 200,
                                   "text/html",
                                   {},
                                   "<!doctype html><title>Calls</title><a target=_blank href=/called "
                                   "style='position:fixed;inset:0;display:block'>link</a>" });
    s_server->route("/called", page("Called"));
    ASSERT_TRUE(open_in_new_tab("/calls", "Calls"));
    const auto tab_id = active_tab()->id;
    wait_handled();
    // Where they run, beside the bridge, out of the page's reach. A command that waits for the
    // main thread; an address no tab would take even if the call were allowed.
    auto in_scripts_world = [&](const std::string& script) {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        EXPECT_TRUE(s_platform
                        ->evaluate_script(
                            "page-" + tab_id, script, [answer](Result<std::string> r) { *answer = std::move(r); },
                            platform::ScriptWorld::Browser)
                        .ok());
        return eventually([&] { return answer->has_value(); }) && (*answer)->ok() ? ***answer : std::string();
    };
    const auto start = resident_bytes("self");
    ASSERT_EQ(in_scripts_world("window.sent = 0; window.answered = 0; const large = '/' + 'x'.repeat(66 * 1024);"
                               "window.flood = setInterval(() => { for (let i = 0; i < 20; i++) { sent++;"
                               "  window.__ZUVO__.invoke('open_link_in_new_tab', { url: location.origin + large })"
                               "    .then(() => answered++, () => answered++); } }, 0); 1"),
              "1");
    std::uint64_t largest = start;
    auto sent_at_least = [&](int calls) {
        return [&, calls] {
            largest = std::max(largest, resident_bytes("self"));
            return std::atoi(in_scripts_world("window.sent").c_str()) >= calls;
        };
    };
    ASSERT_TRUE(eventually(sent_at_least(1000)) || eventually(sent_at_least(1000)));
    expect_ctrl_t_answers();
    // Back to the page, whose scripts go on.
    close_tab(active_tab()->id);
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('select_tab', { tabId: " + js_string(tab_id) + " }), 1").ok());
    ASSERT_TRUE(eventually(sent_at_least(3000)) || eventually(sent_at_least(3000)));
    ASSERT_EQ(in_scripts_world("clearInterval(window.flood), 1"), "1");
    auto all_answered = [&] {
        largest = std::max(largest, resident_bytes("self"));
        return in_scripts_world("window.answered === window.sent") == "true";
    };
    EXPECT_TRUE(eventually(all_answered) || eventually(all_answered))
        << in_scripts_world("window.answered + ' of ' + window.sent") << " calls answered";
    const auto grown = std::int64_t(largest) - std::int64_t(start);
    EXPECT_LT(grown, 150ll << 20) << "the browser grew by " << (grown >> 20) << " MB";
    // The page's scripts still get their calls through: a click on a link to a new tab opens it.
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == tab_id; }));
    const auto tabs_before = tab_ids_of("main").size();
    auto slot = screen_box(".webview-slot");
    ASSERT_TRUE(slot);
    ASSERT_TRUE(move_pointer_to(slot->centre_x(), slot->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([&] {
        auto tab = active_tab();
        return tab_ids_of("main").size() == tabs_before + 1 && tab && tab->title == "Called";
    })) << "the link did not open in a new tab";
    close_tab(tab_id);
}

// What a page's title holds stays inside it: its direction marks do not reach the window
// title's own suffix, and a title of a thousand characters leaves the History menu narrow.
TEST_F(HostilePages, APagesTitleStaysInsideItsPlace)
{
    std::string thousand;
    while (thousand.size() < 1000)
        thousand += "Wide title ";
    thousand.resize(1000);
    s_server->route(
        "/rtl", HttpResponse { 200, "text/html", {}, "<!doctype html><meta charset=utf-8><title>\u202Elive</title>" });
    s_server->route("/wide", HttpResponse { 200, "text/html", {}, "<!doctype html><title>" + thousand + "</title>" });
    ASSERT_TRUE(open_in_new_tab("/rtl", "\u202Elive"));
    EXPECT_TRUE(eventually([] { return main_window_title() == "\u2068\u202Elive\u2069 — Zuvo"; }))
        << main_window_title();
    ASSERT_TRUE(open_in_new_tab("/wide", thousand));
    ASSERT_TRUE(eventually(
        [] { return database_number("SELECT count(*) FROM history_visits WHERE title LIKE 'Wide%'") == 1; }));
    auto history = menubar_item("History");
    ASSERT_TRUE(history);
    ASSERT_TRUE(move_pointer_to(history->first, history->second));
    ASSERT_TRUE(click_pointer(1));
    std::optional<ScreenRect> menu;
    ASSERT_TRUE(eventually([&] { return (menu = menu_on_screen("Show All History")).has_value(); }))
        << "the History menu did not open";
    // Half the screen at most, where the whole title made it as wide as the screen.
    EXPECT_LT(menu->width, 960) << "the History menu is " << menu->width << " pixels wide";
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));
    expect_ctrl_t_answers();
}

} // namespace
