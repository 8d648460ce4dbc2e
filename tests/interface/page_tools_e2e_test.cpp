// The toolbar's page tools on the real browser under Xvfb, driven by real X input: the
// shield opens the native security popover above the page and a click in the page closes
// it, which the interface then notices; the other-browser menu hands the page to another
// installed browser (a private .desktop file whose program records what it was given); a
// tab shows its site's icon, in the sidebar and in the strip across the top, and a page
// starred at once after its load shows it in the bookmarks.

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"

#include "screen_probe.h"
#include "services/database.h"
#include "session.h"
#include "shown_menu.h"
#include "windows.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;
namespace fs = std::filesystem;

// A 16 by 16 PNG of one colour.
std::string solid_png(unsigned rgb);
// How many pixels of the screen's rectangle have that colour (each channel within 8).
int pixels_of_colour(int x, int y, int width, int height, unsigned rgb);

namespace {

zuvo::testing::HttpServer* s_server = nullptr;
// The icon of the "/marked" page: a colour the interface itself never uses.
constexpr unsigned kMarkColour = 0xd010e0;
// The icon of the "/starred" page.
constexpr unsigned kStarredColour = 0xa0f030;

class PageToolsEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-page-tools-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        // The only other browser on this desktop: a program that writes down the address it got.
        const auto apps = s_root / "apps" / "applications";
        fs::create_directories(apps);
        const auto recorder = s_root / "apps" / "record-url";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (s_root / "handed-over.txt").string()
                                << "\"\n";
        fs::permissions(recorder, fs::perms::owner_all, fs::perm_options::add);
        std::ofstream(apps / "recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Aardvark Recorder\nExec=" << recorder.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        // First among the desktop's data folders, which also hold the settings schemas; its
        // name sorts before any browser a test machine may have installed.
        setenv("XDG_DATA_DIRS", ((s_root / "apps").string() + ":/usr/local/share:/usr/share").c_str(), 1);

        s_server = new zuvo::testing::HttpServer;
        s_server->route(
            "/red",
            zuvo::testing::HttpResponse { 200,
                                          "text/html",
                                          {},
                                          "<!doctype html><title>Red</title><style>html,body{margin:0;height:100%;"
                                          "background:#ff0000}</style>" });
        s_server->route(
            "/marked",
            zuvo::testing::HttpResponse { 200,
                                          "text/html",
                                          {},
                                          "<!doctype html><title>Marked</title><link rel=\"icon\" href=\"/mark.png\">"
                                          "<body style=\"margin:0\"><button style=\"width:100vw;height:100vh\" "
                                          "onclick=\"history.pushState({}, '', '/marked/inbox')\">marked</button>" });
        // A page whose policy allows no style of its own: the find's colour shows all the same.
        s_server->route("/fruit",
                        zuvo::testing::HttpResponse { 200,
                                                      "text/html",
                                                      { { "Content-Security-Policy", "default-src 'none'" } },
                                                      "<!doctype html><title>Fruit</title><h1>apple pear apple</h1>" });
        s_server->route("/mark.png", zuvo::testing::HttpResponse { 200, "image/png", {}, solid_png(kMarkColour) });
        // Busy for a while after its load, as a page running its scripts: the tab cannot ask it
        // for its icon meanwhile.
        s_server->route("/starred",
                        zuvo::testing::HttpResponse {
                            200,
                            "text/html",
                            {},
                            "<!doctype html><title>Starred</title><link rel=\"icon\" href=\"/starred.png\">"
                            "<script>addEventListener('load', () => setTimeout(() => { const t = performance.now();"
                            " while (performance.now() - t < 3000); }, 0))</script>" });
        s_server->route("/starred.png",
                        zuvo::testing::HttpResponse { 200, "image/png", {}, solid_png(kStarredColour) });
        launch_browser({ "zuvo", s_server->url("/red") });
        if (HasFatalFailure())
            return;
        // The first page waits for the starter filter rules to be compiled.
        auto shown = [] {
            auto tab = active_tab();
            return tab && tab->url == s_server->url("/red") && !tab->loading && tab->title == "Red";
        };
        ASSERT_TRUE(eventually(shown) || eventually(shown)) << "the page never loaded: " << [] {
            std::string out;
            for (auto& tab : *s_state->tabs.lock())
                out += tab.id + " " + tab.url + " " + tab.title + (tab.active ? " active" : "")
                    + (tab.loading ? " loading" : "") + "; ";
            return out;
        }();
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
        remove_dirs();
    }

    static platform::GtkPlatform& gtk() { return *dynamic_cast<platform::GtkPlatform*>(s_platform); }

    // The security popover's labels, in their order.
    static std::vector<GtkWidget*> popover_labels()
    {
        std::vector<GtkWidget*> labels;
        GtkWidget* heading = find_in_shown_windows([](GtkWidget* w) {
            return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w)
                && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "Page security") == 0;
        });
        if (!heading)
            return labels;
        platform::GListPtr children(gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(heading))));
        for (GList* child = children.get(); child; child = child->next)
            if (GTK_IS_LABEL(child->data))
                labels.push_back(GTK_WIDGET(child->data));
        return labels;
    }

    // The centre of the first element matching `selector`, in screen coordinates.
    static std::optional<std::pair<int, int>> centre_of(const std::string& selector)
    {
        auto geometry = s_platform->window_geometry("main");
        auto answer = eval("(() => { const r = document.querySelector(" + js_string(selector)
                           + ")?.getBoundingClientRect(); return r ? `${Math.round(r.left + r.width / 2)},"
                             "${Math.round(r.top + r.height / 2)}` : ''; })()");
        if (!geometry.ok() || !answer.ok() || answer.value().size() < 3)
            return std::nullopt;
        const auto text = answer.value().substr(1, answer.value().size() - 2);
        const auto comma = text.find(',');
        if (comma == std::string::npos)
            return std::nullopt;
        return std::make_pair(int(geometry->inner_position.x) + std::stoi(text.substr(0, comma)),
                              int(geometry->inner_position.y) + std::stoi(text.substr(comma + 1)));
    }

    // How many pixels of the element `element` (a script expression) show the colour `rgb` on
    // the screen.
    static int pixels_of_colour_in(const std::string& element, unsigned rgb)
    {
        auto geometry = s_platform->window_geometry("main");
        auto rect = eval("(() => { const r = (" + element
                         + ")?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height] : []; })()");
        if (!geometry || !rect)
            return 0;
        auto box = parse_json(*rect);
        if (!box || box->size() != 4)
            return 0;
        return pixels_of_colour(int(geometry->inner_position.x + (*box)[0].get<double>()),
                                int(geometry->inner_position.y + (*box)[1].get<double>()), int((*box)[2].get<double>()),
                                int((*box)[3].get<double>()), rgb);
    }

    // Waits for the element first: the launched page may finish loading before the interface
    // has drawn its toolbar.
    static bool press_on(const std::string& selector)
    {
        std::optional<std::pair<int, int>> point;
        if (!eventually([&] { return (point = centre_of(selector)).has_value(); }))
            return false;
        return move_pointer_to(point->first, point->second) && click_pointer(1);
    }
};

TEST_F(PageToolsEndToEnd, TheShieldShowsThePagesSecurityAboveItAndAClickInThePageClosesIt)
{
    const std::string button = "button[aria-label=\"Page security and permissions\"]";
    ASSERT_TRUE(press_on(button));
    ASSERT_TRUE(eventually([] { return gtk().popover_screen_rect("page-security").has_value(); }))
        << "no popover after the press";
    const auto origin = "http://127.0.0.1:" + std::to_string(s_server->port());
    ASSERT_TRUE(eventually([&] {
        auto texts = gtk().popover_texts("page-security");
        return texts.size() == 10 && texts[1] == origin && texts[5] != "Location     Checking\u2026";
    })) << "the popover never showed the probed page";
    auto texts = gtk().popover_texts("page-security");
    EXPECT_EQ(texts[0], "Page security");
    EXPECT_EQ(texts[3], "!  Not a validated HTTPS connection");
    EXPECT_EQ(texts[9], "Audio        Not playing");
    EXPECT_TRUE(
        script_answers("document.querySelector(" + js_string(button) + ").getAttribute('aria-pressed')", "\"true\""));
    // On screen, the lines do not run into each other and the permissions' values start in
    // one column: the first ink right of the names is at the same x on each line.
    std::vector<ScreenBox> lines;
    const auto lay_out = [&] {
        lines.clear();
        for (GtkWidget* label : popover_labels()) {
            GtkAllocation a;
            gtk_widget_get_allocation(label, &a);
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(label), &x, &y);
            lines.push_back({ x + a.x, y + a.y, a.width, a.height });
        }
        if (lines.size() != 10)
            return false;
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (lines[i].top < lines[i - 1].top + lines[i - 1].height)
                return false;
        return true;
    };
    // Past the longest name ("Microphone"), the first dark pixel of a value; -1 for none.
    const auto value_x = [](const ScreenBox& line) {
        const auto row = screen_pixels(line.left + 95, line.centre_y() - 3, 150, 7);
        int first = -1;
        for (std::size_t p = 0; p < row.size(); ++p)
            if (((row[p] >> 16) & 0xff) < 140 && ((row[p] >> 8) & 0xff) < 140 && (row[p] & 0xff) < 140)
                first = first < 0 ? int(p % 150) : std::min(first, int(p % 150));
        return first;
    };
    const auto in_one_column = [&] {
        const int column = value_x(lines[5]);
        for (std::size_t i : { 6, 7, 9 })
            if (column < 0 || std::abs(value_x(lines[i]) - column) > 1)
                return false;
        return true;
    };
    EXPECT_TRUE(eventually(lay_out)) << "lines run into each other";
    EXPECT_TRUE(eventually(in_one_column)) << "the permissions' values are out of one column";

    // A real click on the page, away from the popover: it closes, and the interface's next
    // refresh learns so.
    auto geometry = s_platform->window_geometry("main").value();
    ASSERT_TRUE(move_pointer_to(int(geometry.inner_position.x + geometry.inner_size.width) - 60,
                                int(geometry.inner_position.y + geometry.inner_size.height) - 60));
    ASSERT_TRUE(click_pointer(1));
    EXPECT_TRUE(eventually([] { return !s_platform->is_popover_shown("page-security"); }));
    EXPECT_TRUE(
        script_answers("document.querySelector(" + js_string(button) + ").getAttribute('aria-pressed')", "\"false\""));
}

TEST_F(PageToolsEndToEnd, TheOtherBrowserMenuHandsThePageToTheChosenBrowser)
{
    const auto handed_over = s_root / "handed-over.txt";
    ASSERT_TRUE(press_on("button[aria-label=\"Open in another browser\"]"));
    ASSERT_TRUE(eventually([] { return menu_item_on_screen("Aardvark Recorder").has_value(); })) << "no menu";
    // The header says what the menu does and cannot be chosen.
    auto header = menu_item_on_screen("Open page in…");
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->sensitive);
    auto item = menu_item_on_screen("Aardvark Recorder");
    ASSERT_TRUE(item->sensitive);
    ASSERT_TRUE(move_pointer_to(item->x, item->y));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([&] { return fs::exists(handed_over) && fs::file_size(handed_over) > 0; }))
        << "the other browser was never started";
    std::ifstream in(handed_over);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), s_server->url("/red"));
}

// Find in page with real keys: the match found is marked on the screen in the find's colour,
// while the find field holds the keyboard; closing the bar with Escape takes the mark away.
TEST_F(PageToolsEndToEnd, TheMatchFoundIsMarkedOnTheScreenUntilTheFindBarCloses)
{
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                     "{ tabId: s.activeTabId, url: "
                     + js_string(s_server->url("/fruit")) + " })), 1")
                    .ok());
    ASSERT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->url == s_server->url("/fruit") && !tab->loading && tab->title == "Fruit";
    }));
    const auto id = active_tab()->id;
    // Pixels of the mark's colour (drawn under the page's pale selection) over the page.
    auto marked = [&] {
        auto window = s_platform->window_geometry("main");
        auto page = s_platform->view_bounds(page_label(id));
        if (!window || !page)
            return -1;
        const auto pixels = screen_pixels(int(window->inner_position.x + page->x),
                                          int(window->inner_position.y + page->y), int(page->width), 120);
        return int(std::count_if(pixels.begin(), pixels.end(), [](unsigned pixel) {
            const unsigned r = pixel >> 16, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            return r > 200 && g > 160 && g < 225 && b < 100;
        }));
    };
    ASSERT_TRUE(eventually([&] { return marked() == 0; }));
    ASSERT_TRUE(press_keys({ "Control_L+f" }));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Find in page\""));
    ASSERT_TRUE(type_text("apple"));
    ASSERT_TRUE(script_answers("document.querySelector('.find-count')?.textContent ?? ''", "\"2 matches\""));
    EXPECT_TRUE(eventually([&] { return marked() > 200; })) << "the match is not marked on the screen";
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(script_answers("String(!!document.querySelector('input[aria-label=\"Find in page\"]'))", "\"false\""));
    EXPECT_TRUE(eventually([&] { return marked() == 0; })) << "the mark stayed after the find bar closed";
}

// Last: it opens a tab and moves the tabs to the top.
// A page starred right after its load, before its tab could ask it for its icon, shows the icon
// an earlier visit stored, in the bookmarks panel.
TEST_F(PageToolsEndToEnd, APageStarredRightAfterItsLoadShowsItsIconInTheBookmarks)
{
    const auto starred = s_server->url("/starred");
    auto open_in_new_tab = [&] {
        ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                         "{ tabId: s.activeTabId, url: "
                         + js_string(starred) + " })), 1")
                        .ok());
        ASSERT_TRUE(eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == starred && !tab->loading && tab->title == "Starred";
        }));
    };
    // The first visit stores the icon's copy.
    open_in_new_tab();
    ASSERT_TRUE(eventually([&] {
        auto db = services::database_lock(*s_state);
        if (!db.ok() || !db.value()->has_value())
            return false;
        auto row = (*db.value())->favicon(starred);
        return row.ok() && row.value() && row.value()->data_url;
    })) << "the first visit stored no icon";
    // Again, starred with the pointer the moment it has loaded.
    open_in_new_tab();
    ASSERT_TRUE(press_on("button[aria-label='Bookmark this page']"));
    ASSERT_TRUE(press_on(".sidebar-switcher button:nth-child(2)"));
    const std::string row
        = "[...document.querySelectorAll('.bookmarks-panel .bookmark-row')].find((r) => r.textContent.includes('/starred'))";
    auto row_pixels = [&] { return pixels_of_colour_in(row, kStarredColour); };
    EXPECT_TRUE(eventually([&] { return row_pixels() >= 100; })) << "the bookmark shows no icon";
    ASSERT_TRUE(press_on(".sidebar-switcher button:nth-child(1)"));
}

TEST_F(PageToolsEndToEnd, ATabShowsItsSitesIconInTheSidebarAndInTheTopStrip)
{
    ASSERT_TRUE(eval("window.__ZUVO__.invoke('create_tab', {}).then((s) => window.__ZUVO__.invoke('navigate', "
                     "{ tabId: s.activeTabId, url: "
                     + js_string(s_server->url("/marked")) + " })), 1")
                    .ok());
    ASSERT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->url == s_server->url("/marked") && !tab->loading && tab->title == "Marked";
    }));
    // The row of the "Marked" tab on the screen, once its icon shows as image data and the
    // interface has painted it.
    const std::string row = "[...document.querySelectorAll('.tab-row')].find((r) => r.textContent.includes('Marked'))";
    auto icon_shown = [&] {
        return script_answers("(" + row + ")?.querySelector('.tab-icon img')?.getAttribute('src')?.slice(0, 15) ?? ''",
                              "\"data:image/png;\"");
    };
    auto row_pixels = [&] { return pixels_of_colour_in(row, kMarkColour); };
    ASSERT_TRUE(eventually(icon_shown)) << "the tab row never got the icon's copy";
    EXPECT_TRUE(eventually([&] { return row_pixels() >= 100; })) << "the icon's colour is not on screen";

    // A real click on the page changes its address in place (pushState): the icon is the same
    // one and stays, once the interface has asked for the new address's icon (the core stores
    // its row first).
    auto page = s_platform->view_bounds(page_label(active_tab()->id));
    ASSERT_TRUE(page.ok());
    auto window = s_platform->window_geometry("main").value();
    ASSERT_TRUE(move_pointer_to(int(window.inner_position.x + page->x + page->width / 2),
                                int(window.inner_position.y + page->y + page->height / 2)));
    ASSERT_TRUE(click_pointer(1));
    const auto moved_to = s_server->url("/marked/inbox");
    ASSERT_TRUE(eventually([&] {
        auto db = services::database_lock(*s_state);
        if (!db.ok() || !db.value()->has_value())
            return false;
        auto row = (*db.value())->favicon(moved_to);
        return row.ok() && row.value().has_value();
    })) << "the interface never asked for the icon of the page's new address";
    wait_handled();
    EXPECT_TRUE(icon_shown()) << "the icon went with the address change";
    EXPECT_GE(row_pixels(), 100) << "the icon's colour left the screen";

    // Tabs on top, chosen on the Settings page with real keys and a real click.
    ASSERT_TRUE(press_keys({ "Control_L+comma" }));
    const std::string on_top = "document.querySelector('button[aria-label=\"Tabs on top\"]')";
    ASSERT_TRUE(eventually([&] { return script_answers("!!(" + on_top + ")", "true"); })) << "no Settings page";
    auto geometry = s_platform->window_geometry("main").value();
    auto centre = eval("(() => { const r = (" + on_top
                       + ").getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(centre.ok());
    auto at = parse_json(*centre).value();
    ASSERT_TRUE(move_pointer_to(int(geometry.inner_position.x + at[0].get<double>()),
                                int(geometry.inner_position.y + at[1].get<double>())));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(eventually([] {
        return script_answers("document.querySelector('.detached-tab-strip.top .tab-row') !== null", "true");
    })) << "the tabs never moved to the top";
    ASSERT_TRUE(eventually(icon_shown));
    EXPECT_TRUE(eventually([&] { return row_pixels() >= 100; })) << "the icon's colour is not in the top strip";
}

} // namespace

#include <gtk/gtk.h>

std::string solid_png(unsigned rgb)
{
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    gdk_pixbuf_fill(image, (rgb << 8) | 0xff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    std::string png(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return png;
}

int pixels_of_colour(int x, int y, int width, int height, unsigned rgb)
{
    if (width <= 0 || height <= 0)
        return 0;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!shot)
        return 0;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guint8* data = gdk_pixbuf_read_pixels(shot);
    auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
    int count = 0;
    for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
        for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
            const guint8* p = data + row * stride + col * channels;
            count
                += near(p[0], int(rgb >> 16 & 0xff)) && near(p[1], int(rgb >> 8 & 0xff)) && near(p[2], int(rgb & 0xff));
        }
    g_object_unref(shot);
    return count;
}
