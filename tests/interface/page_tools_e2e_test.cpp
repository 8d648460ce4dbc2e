// The toolbar's page tools on the real browser under Xvfb, driven by real X input: the
// shield opens the native security popover above the page and a click in the page closes
// it, which the interface then notices; the other-browser menu hands the page to another
// installed browser (a private .desktop file whose program records what it was given).

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"

#include "session.h"
#include "x_input.h"

#include <gtest/gtest.h>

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

// The screen centre of the shown menu item with that label, and whether it can be chosen.
struct MenuItemOnScreen {
    int x = 0;
    int y = 0;
    bool sensitive = false;
};
std::optional<MenuItemOnScreen> menu_item_on_screen(const std::string& label);

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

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
        std::filesystem::remove_all(s_root);
    }

    static platform::GtkPlatform& gtk() { return *dynamic_cast<platform::GtkPlatform*>(s_platform); }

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

    static bool press_on(const std::string& selector)
    {
        auto point = centre_of(selector);
        return point && move_pointer_to(point->first, point->second) && click_pointer(1);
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

} // namespace

#include <gtk/gtk.h>

std::optional<MenuItemOnScreen> menu_item_on_screen(const std::string& label)
{
    std::optional<MenuItemOnScreen> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* window = toplevels; window && !found; window = window->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window->data));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child))
            continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* entry = items; entry && !found; entry = entry->next) {
            auto* item = GTK_WIDGET(entry->data);
            if (!GTK_IS_MENU_ITEM(item) || g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(item)), label.c_str()) != 0)
                continue;
            GtkAllocation allocation;
            gtk_widget_get_allocation(item, &allocation);
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
            found = MenuItemOnScreen { x + allocation.x + allocation.width / 2,
                                       y + allocation.y + allocation.height / 2, bool(gtk_widget_is_sensitive(item)) };
        }
        g_list_free(items);
    }
    g_list_free(toplevels);
    return found;
}
