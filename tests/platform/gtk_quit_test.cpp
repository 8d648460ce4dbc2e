// Closing the last window of a platform that quits with it, under Xvfb: the window leaves the
// screen at once, the core hears the close asked and the window gone, and the loop ends
// without the window's page views being taken down one by one.

#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "support/folders.h"
#include "support/http_server.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);

GtkWindow* find_toplevel(const char* title)
{
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
            found = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return found;
}

TEST(GtkQuit, ClosingTheLastWindowQuitsWithItsPagesStillThere)
{
    setenv("GSETTINGS_BACKEND", "memory", 0);
    char pattern[] = "/tmp/zuvo-gtk-quit-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    zuvo::testing::HttpServer server;
    server.route("/page", zuvo::testing::HttpResponse { 200, "text/html", {}, "<title>Page</title><p>page</p>" });
    {
        auto created = create_gtk_platform({ root / "data", root / "cache", true });
        ASSERT_TRUE(created.ok()) << created.message();
        auto& app = *created.value();
        app.set_asset_provider([](const std::string&) -> std::optional<AssetResponse> {
            return AssetResponse { "<!doctype html><title>ui</title>", "text/html", {} };
        });
        std::vector<WindowEvent> events;
        app.set_window_event_handler([&](const WindowEvent& event) { events.push_back(event); });
        ASSERT_TRUE(app.create_window({ .label = "main", .title = "quitting", .width = 800, .height = 600 }).ok());
        int loaded = 0;
        for (int i = 1; i <= 3; ++i) {
            ChildViewOptions options;
            options.label = "page-tab-" + std::to_string(i);
            options.window_label = "main";
            options.url = server.url("/page?" + std::to_string(i));
            options.bounds = { 0, 0, 400, 300 };
            options.handlers.page_load = [&](const std::string&, const std::string&, LoadEvent event) {
                loaded += event == LoadEvent::Finished;
            };
            ASSERT_TRUE(app.create_child_view(std::move(options)).ok());
        }
        ASSERT_TRUE(run_loop_until([&] { return loaded == 3; }, kLimit));
        GtkWindow* window = find_toplevel("quitting");
        ASSERT_TRUE(window);

        // The user's close, as the window manager sends it; the loop runs until it quits.
        struct Guard {
            Platform* app;
            bool timed_out = false;
        } guard_data { &app };
        g_idle_add_once([](gpointer window) { gtk_window_close(GTK_WINDOW(window)); }, window);
        const guint guard = g_timeout_add_seconds(
            60,
            [](gpointer data) -> gboolean {
                static_cast<Guard*>(data)->timed_out = true;
                static_cast<Guard*>(data)->app->quit();
                return G_SOURCE_REMOVE;
            },
            &guard_data);
        app.run();
        EXPECT_FALSE(guard_data.timed_out);
        if (!guard_data.timed_out)
            g_source_remove(guard);

        ASSERT_EQ(events.size() >= 2, true);
        EXPECT_EQ(events[events.size() - 2].kind, WindowEventKind::CloseRequested);
        EXPECT_EQ(events.back().kind, WindowEventKind::Destroyed);
        EXPECT_EQ(events.back().label, "main");
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
        // Left for the process's end (here, the platform's).
        EXPECT_TRUE(app.has_view("page-tab-1"));
        app.set_window_event_handler(nullptr);
    }
    // WebKit's processes may still be writing their last files there.
    EXPECT_EQ(zuvo::testing::remove_test_folder(root), "");
}

} // namespace
