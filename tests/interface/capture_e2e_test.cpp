// Full-page screenshots in the real browser under Xvfb: the menu item clicked with the X
// pointer, the save panel's Save button clicked the same way, and the saved PNG compared
// with the page's own colour bands. Pages come from a loopback server.

#include "browser/png.h"
#include "e2e_harness.h"
#include "screen_probe.h"
#include "x_input.h"
#include "platform/registry.h"
#include "services/capture.h"
#include "services/downloads.h"
#include "services/navigation.h"
#include "support/http_server.h"
#include "support/page_views.h"

#include "session.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::testing::HttpServer;

namespace {

constexpr Colour kHeader { 20, 20, 20 };
constexpr int kHeaderHeight = 40;

// The colour of the page's band of 100 CSS pixels number k; the page computes the same.
Colour band(int k)
{
    return { (k * 37) % 200 + 40, (k * 91) % 200 + 40, (k * 53) % 200 + 30 };
}

// A page of 100-pixel colour bands under a fixed 40-pixel header. `height` is a script
// expression for the page's height; `prelude` runs before anything else.
zuvo::testing::HttpResponse banded_page(const std::string& title, const std::string& height,
                                        const std::string& prelude = "")
{
    return {
        200,
        "text/html; charset=utf-8",
        {},
        "<!doctype html><html><head><title>" + title
            + "</title><style>"
              "html,body{margin:0;padding:0;overflow-x:hidden}"
              "#header{position:fixed;top:0;left:0;right:0;height:40px;background:rgb(20,20,20);z-index:9}"
              "</style></head><body><div id=header></div><script>"
            + prelude + "const total = " + height
            + ";"
              "for (let y = 0; y < total; y += 100) { const d = document.createElement('div');"
              " const k = y / 100; d.style.height = Math.min(100, total - y) + 'px';"
              " d.style.background = `rgb(${(k * 37) % 200 + 40}, ${(k * 91) % 200 + 40}, ${(k * 53) % 200 + 30})`;"
              " document.body.appendChild(d); }"
              "</script></body></html>"
    };
}

bool near(const std::array<std::uint8_t, 4>& pixel, Colour colour)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(pixel[i]) - colour[i]) > 2)
            return false;
    return true;
}

// ---- Widgets on screen and the X pointer ---------------------------------------------

bool menu_item_labelled(GtkWidget* widget, const char* text)
{
    if (!GTK_IS_MENU_ITEM(widget) || !gtk_widget_get_mapped(widget))
        return false;
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    return label && std::string(label) == text;
}

// Screen coordinates of a point of a widget, from its top-left corner.
bool screen_point(GtkWidget* widget, int dx, int dy, int& x, int& y)
{
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int wx = 0, wy = 0;
    if (!gtk_widget_translate_coordinates(widget, top, dx, dy, &wx, &wy))
        return false;
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    x = ox + wx;
    y = oy + wy;
    return true;
}

bool click_widget(GtkWidget* widget)
{
    int x = 0, y = 0;
    if (!widget
        || !screen_point(widget, gtk_widget_get_allocated_width(widget) / 2,
                         gtk_widget_get_allocated_height(widget) / 2, x, y))
        return false;
    return move_pointer_to(x, y) && click_pointer(1);
}

class CaptureEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-capture-e2e");
        setenv("ZUVO_DATABASE_PATH", (s_root / "browser.sqlite").c_str(), 1);
        s_site = new HttpServer();
        // Its height in CSS pixels comes in the query, "?h=1800".
        s_site->route("/tall", [](const zuvo::testing::HttpRequest& request) {
            const auto at = request.target.find("h=");
            return banded_page("Tall page", at == std::string::npos ? "1000" : request.target.substr(at + 2));
        });
        // The page's own world says its viewport is 1 pixel and the page a billion tall.
        s_site->route("/liar",
                      banded_page("Liar page", "2000",
                                  "Object.defineProperty(window, 'innerHeight', { get: () => 1 });"
                                  "Object.defineProperty(Element.prototype, 'scrollHeight', "
                                  "{ get: () => 1000000000 });"));
        launch_browser({ "zuvo" });
    }

    static void TearDownTestSuite()
    {
        if (s_platform)
            close_windows(std::chrono::milliseconds(100));
        delete s_app;
        delete s_platform;
        delete s_state;
        delete s_site;
        (void)zuvo::wait_for_session_writes();
        remove_dirs();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_app) << "the browser did not start";
        ASSERT_TRUE(script_answers("document.querySelectorAll('.tab-row').length > 0", "true"));
        std::filesystem::create_directories(services::download_directory(*s_platform));
    }

    // Opens Tabs > Save Full Page Screenshot… with the pointer.
    static bool click_capture_item()
    {
        // A menu ignores clicks for a moment after it opens or closes, and the bar is rebuilt
        // when a visit lands in the History menu: each step looks afresh, once what came before
        // is handled, and is tried again until the time limit.
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            wait_handled();
            GtkWidget* tabs = find_in_shown_windows([](GtkWidget* w) {
                return menu_item_labelled(w, "Tabs") && GTK_IS_WINDOW(gtk_widget_get_toplevel(w));
            });
            if (!tabs)
                continue;
            // The bar may be rebuilt under us: hold the submenu weakly.
            GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tabs));
            g_object_add_weak_pointer(G_OBJECT(submenu), reinterpret_cast<gpointer*>(&submenu));
            auto shown = [&] { return submenu && gtk_widget_get_mapped(submenu); };
            bool done = false;
            if (!shown()) {
                click_widget(tabs);
                platform::run_loop_until(shown, zuvo::testing::scaled(std::chrono::seconds(2)));
            } else if (GtkWidget* item = find_widget(
                           submenu, [](GtkWidget* w) { return menu_item_labelled(w, "Save Full Page Screenshot…"); })) {
                click_widget(item);
                done = platform::run_loop_until([&] { return !shown(); },
                                                zuvo::testing::scaled(std::chrono::seconds(2)));
            }
            if (submenu)
                g_object_remove_weak_pointer(G_OBJECT(submenu), reinterpret_cast<gpointer*>(&submenu));
            if (done)
                return true;
        }
        return false;
    }

    // Clicks Save in the save panel once it is up.
    static bool save_in_panel()
    {
        GtkWidget* save = nullptr;
        auto panel_button = [](GtkWidget* w) {
            if (!GTK_IS_BUTTON(w) || !gtk_widget_get_mapped(w)
                || !GTK_IS_FILE_CHOOSER_DIALOG(gtk_widget_get_toplevel(w)))
                return false;
            const char* label = gtk_button_get_label(GTK_BUTTON(w));
            return label && std::string(label) == "_Save";
        };
        if (!eventually([&] { return (save = find_in_shown_windows(panel_button)); }))
            return false;
        // Titled by what it does, not after the executable.
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(save))), "Save");
        return click_widget(save);
    }

    // The page view's viewport height in CSS pixels.
    static std::uint32_t viewport_height()
    {
        auto tab = active_tab();
        if (!tab)
            return 0;
        auto answer = zuvo::testing::eval_in_page(*s_platform, "page-" + tab->id, "innerHeight", kLimit);
        return answer ? std::uint32_t(std::stod(answer.value())) : 0;
    }

    // The message dialog on screen that says `sentence`, if one does.
    static GtkWidget* message_dialog_saying(const std::string& sentence)
    {
        return find_in_shown_windows([&](GtkWidget* w) {
            if (!GTK_IS_MESSAGE_DIALOG(w))
                return false;
            gchar* text = nullptr;
            g_object_get(w, "text", &text, nullptr);
            const bool says = text && sentence == text;
            g_free(text);
            return says;
        });
    }

    // The window focused for the keys, as after a click on it.
    static bool focus_main()
    {
        return s_platform->focus_window("main").ok() && eventually([] {
                   auto focused = s_platform->is_window_focused("main");
                   return focused.ok() && *focused;
               });
    }

    // The active tab's zoom, as the View menu sets it.
    static bool set_active_zoom(double zoom)
    {
        std::string label;
        if (auto tabs = s_state->tabs.lock()) {
            for (auto& tab : *tabs) {
                if (tab.active && tab.window_label == "main") {
                    tab.zoom = zoom;
                    label = "page-" + tab.id;
                }
            }
        }
        return !label.empty() && s_platform->set_zoom(label, zoom).ok();
    }

    static bool navigate_to(const std::string& path)
    {
        auto tab = active_tab();
        if (!tab)
            return false;
        // As the address field sends it.
        std::atomic<int> loaded { 0 }; // 1 loaded, -1 refused
        services::navigate(*s_platform, *s_state, "main", tab->id, s_site->url(path),
                           [&loaded](Status done) { loaded = done ? 1 : -1; });
        if (!eventually([&] { return loaded != 0; }) || loaded < 0)
            return false;
        return eventually([&] {
                   auto now = active_tab();
                   return now && now->url == s_site->url(path) && !now->loading;
               })
            && script_in_page_answers("document.readyState", "\"complete\"");
    }

    static bool script_in_page_answers(const std::string& script, const std::string& expected)
    {
        return eventually([&] {
            auto tab = active_tab();
            auto answer = zuvo::testing::eval_in_page(*s_platform, "page-" + tab->id, script, kLimit);
            return answer && answer.value() == expected;
        });
    }

    static std::optional<RgbaImage> saved_image(const std::string& name)
    {
        const auto path = services::download_directory(*s_platform) / name;
        if (!eventually([&] {
                std::error_code error;
                return std::filesystem::file_size(path, error) > 0 && !error;
            })) {
            // Say what did arrive.
            for (const auto& entry : *s_state->downloads.lock())
                ADD_FAILURE() << "downloads hold " << entry.path << " instead of " << path;
            return std::nullopt;
        }
        // Written whole: the image decodes.
        std::optional<RgbaImage> image;
        eventually(
            [&] {
                std::ifstream in(path, std::ios::binary);
                auto decoded = decode_png(std::string((std::istreambuf_iterator<char>(in)), {}));
                if (decoded)
                    image = std::move(decoded).value();
                return image.has_value();
            },
            "the saved image to decode");
        return image;
    }

    static std::array<std::uint8_t, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const auto* p = image.rgba.data() + (std::size_t(y) * image.width + x) * 4;
        return { p[0], p[1], p[2], p[3] };
    }

    // The page's bands from top to bottom, the header only on top.
    static void expect_bands(const RgbaImage& image, std::uint32_t css_height)
    {
        const double scale = double(image.height) / css_height;
        const auto x = image.width / 2;
        for (std::uint32_t k = 0; k * 100 < css_height; ++k) {
            const auto y = std::uint32_t((k * 100 + 50) * scale);
            if (y >= image.height)
                break;
            EXPECT_TRUE(near(pixel(image, x, y), band(int(k)))) << "band " << k << " at row " << y;
        }
        EXPECT_TRUE(near(pixel(image, x, 5), kHeader));
        for (std::uint32_t y = std::uint32_t(kHeaderHeight * scale) + 2; y < image.height; y += 7)
            ASSERT_FALSE(near(pixel(image, x, y), kHeader)) << "the header again at row " << y;
    }

    // The page view shows band 0 just under its header: it is on screen and opaque.
    static bool page_visible()
    {
        auto tab = active_tab();
        if (!tab)
            return false;
        const std::string url = tab->url;
        GtkWidget* view = find_in_shown_windows([&](GtkWidget* w) {
            return gtk_widget_get_mapped(w) && g_type_name(G_OBJECT_TYPE(w)) == std::string("WebKitWebView")
                && webkit_uri(w) == url;
        });
        int x = 0, y = 0;
        if (!view || !screen_point(view, gtk_widget_get_allocated_width(view) / 2, kHeaderHeight + 30, x, y))
            return false;
        return eventually([&] {
            const auto colour = colour_at(x, y);
            return std::abs(colour[0] - band(0)[0]) <= 2 && std::abs(colour[1] - band(0)[1]) <= 2
                && std::abs(colour[2] - band(0)[2]) <= 2;
        });
    }

    static std::string webkit_uri(GtkWidget* widget)
    {
        gchar* uri = nullptr;
        g_object_get(widget, "uri", &uri, nullptr);
        std::string out = uri ? uri : "";
        g_free(uri);
        return out;
    }

    static std::uint32_t page_height()
    {
        auto tab = active_tab();
        auto answer = zuvo::testing::eval_in_page(*s_platform, "page-" + tab->id,
                                                  "document.documentElement.getBoundingClientRect().height", kLimit);
        return answer ? std::uint32_t(std::stod(answer.value())) : 0;
    }

    // The progress toast while the capture has more than one strip to take: a point of it on
    // screen, through the page view made transparent for the capture. The core draws it above
    // the page; the interface keeps the same row as its status region.
    static std::optional<std::pair<int, int>> progress_toast_on_screen()
    {
        auto strips = eval("(() => { const bar = document.querySelector('[role=progressbar]');"
                           " return bar ? Number(bar.getAttribute('aria-valuemax')) : 0; })()");
        if (!strips || std::stoi(strips.value()) < 2)
            return std::nullopt;
        GtkWidget* toast = find_in_shown_windows([](GtkWidget* w) {
            return g_type_name(G_OBJECT_TYPE(w)) == std::string("ZuvoStatusToast") && gtk_widget_get_mapped(w);
        });
        int x = 0, y = 0;
        if (!toast || !screen_point(toast, 12, gtk_widget_get_allocated_height(toast) / 2, x, y))
            return std::nullopt;
        return std::pair { x, y };
    }

    static bool is_page_colour(Colour colour)
    {
        auto close = [&](Colour other) {
            return std::abs(colour[0] - other[0]) <= 2 && std::abs(colour[1] - other[1]) <= 2
                && std::abs(colour[2] - other[2]) <= 2;
        };
        if (close(kHeader))
            return true;
        for (int k = 0; k < 300; ++k)
            if (close(band(k)))
                return true;
        return false;
    }

    static inline HttpServer* s_site = nullptr;
};

TEST_F(CaptureEndToEnd, TheMenuSavesTheWholePageWithItsHeaderOnce)
{
    ASSERT_TRUE(navigate_to("/tall"));
    const auto viewport = viewport_height();
    ASSERT_GT(viewport, 300u);
    const auto wanted = viewport * 5 / 2; // two and a half views
    ASSERT_TRUE(navigate_to("/tall?h=" + std::to_string(wanted)));
    const auto height = page_height();
    ASSERT_EQ(height, wanted);
    ASSERT_TRUE(click_capture_item());
    ASSERT_TRUE(save_in_panel());
    auto image = saved_image("Tall-page.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height % height, 0u) << image->height << " for " << height << " CSS pixels";
    expect_bands(*image, height);
    EXPECT_TRUE(page_visible());
    auto downloads = s_state->downloads.lock();
    ASSERT_FALSE(downloads->empty());
    EXPECT_EQ(downloads->front().filename, "Tall-page.png");
}

// A zoomed page's strips are snapshots of whole device pixels at offsets of CSS pixels: they
// meet without a row left between them and the last one reaches the image's bottom.
TEST_F(CaptureEndToEnd, AZoomedPageIsCapturedWithoutATransparentRow)
{
    auto tab = active_tab();
    ASSERT_TRUE(tab);
    for (const double zoom : { 1.0, 1.1, 1.2, 1.5 }) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        ASSERT_TRUE(set_active_zoom(zoom));
        ASSERT_TRUE(navigate_to("/tall"));
        const auto viewport = viewport_height();
        ASSERT_GT(viewport, 200u);
        const auto wanted = viewport * 7 / 2 + 33; // strips of three and a half views
        ASSERT_TRUE(navigate_to("/tall?h=" + std::to_string(wanted)));
        const auto expected_name
            = next_download_path(services::download_directory(*s_platform), "Tall-page.png", {}).filename().string();
        ASSERT_TRUE(click_capture_item());
        ASSERT_TRUE(save_in_panel());
        auto image = saved_image(expected_name);
        ASSERT_TRUE(image);
        std::vector<std::uint32_t> transparent;
        for (std::uint32_t y = 0; y < image->height; ++y) {
            bool clear = true;
            for (std::uint32_t x = 0; x < image->width && clear; ++x)
                clear = pixel(*image, x, y)[3] == 0;
            if (clear)
                transparent.push_back(y);
        }
        EXPECT_TRUE(transparent.empty()) << image->width << "x" << image->height << ", transparent rows "
                                         << ::testing::PrintToString(transparent);
        expect_bands(*image, wanted);
        EXPECT_TRUE(page_visible());
    }
    ASSERT_TRUE(set_active_zoom(1.0));
}

TEST_F(CaptureEndToEnd, APageLyingAboutItsSizeIsMeasuredForWhatItIs)
{
    ASSERT_TRUE(navigate_to("/liar"));
    ASSERT_TRUE(click_capture_item());
    ASSERT_TRUE(save_in_panel());
    auto image = saved_image("Liar-page.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height % 2000, 0u);
    EXPECT_LE(image->height, 2000u * 2);
    expect_bands(*image, 2000);
    EXPECT_TRUE(page_visible());
}

TEST_F(CaptureEndToEnd, ASecondCaptureWhileOneRunsIsRefusedAndThePageStaysVisible)
{
    // Tall enough that the first capture still runs when the menu is opened again.
    ASSERT_TRUE(navigate_to("/tall?h=25000"));
    const auto expected_name
        = next_download_path(services::download_directory(*s_platform), "Tall-page.png", {}).filename().string();
    ASSERT_TRUE(click_capture_item());
    // While it runs, the window shows the progress toast where the page was.
    std::optional<std::pair<int, int>> toast;
    ASSERT_TRUE(eventually([&] { return (toast = progress_toast_on_screen()).has_value(); }));
    EXPECT_TRUE(eventually([&] { return !is_page_colour(colour_at(toast->first, toast->second)); }));
    ASSERT_TRUE(click_capture_item());
    // The second says why in its dialog; the first goes on to its save panel.
    GtkWidget* refusal = nullptr;
    ASSERT_TRUE(eventually([&] { return (refusal = message_dialog_saying(services::kCaptureBusy)); }));
    gtk_widget_destroy(refusal);
    ASSERT_TRUE(save_in_panel());
    auto image = saved_image(expected_name);
    ASSERT_TRUE(image);
    EXPECT_TRUE(page_visible());
}

// A page that goes to another address while it is captured: the capture stops and says why,
// no save panel opens, and the new page shows.
TEST_F(CaptureEndToEnd, APageThatLeavesWhileCapturedStopsItAndSaysWhy)
{
    ASSERT_TRUE(navigate_to("/tall?h=25000"));
    auto tab = active_tab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(click_capture_item());
    ASSERT_TRUE(eventually([&] { return progress_toast_on_screen().has_value(); }));
    // The page's own script sends it elsewhere.
    ASSERT_TRUE(s_platform
                    ->evaluate_script(
                        "page-" + tab->id, "location.href = '/tall?h=1000'; 'ok'", [](Result<std::string>) {},
                        platform::ScriptWorld::Page)
                    .ok());
    GtkWidget* told = nullptr;
    ASSERT_TRUE(eventually([&] { return (told = message_dialog_saying(services::kCapturePageLeft)); }))
        << "the capture never said the page left";
    EXPECT_FALSE(find_in_shown_windows([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }))
        << "a save panel opened for a picture of two pages";
    gtk_widget_destroy(told);
    EXPECT_TRUE(eventually([&] {
        auto now = active_tab();
        return now && now->url == s_site->url("/tall?h=1000") && !now->loading;
    }));
    EXPECT_TRUE(eventually([] { return page_visible(); }));
}

// A new tab shows the start page, the interface's own: the menu's capture says there is no
// website to capture (the page view behind it is not what the user sees), and find searches
// the start page on screen. Real keys and a real click on the menu.
TEST_F(CaptureEndToEnd, ATabShowingTheStartPageHasNoWebsiteToCaptureAndFindSearchesWhatIsShown)
{
    ASSERT_TRUE(focus_main());
    open_tabs(tab_ids_of("main").size() + 1);
    ASSERT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->url.empty();
    }));
    ASSERT_TRUE(script_answers("document.querySelector('.start-heading')?.textContent ?? ''", "\"Where to?\""));

    const auto downloads_before = s_state->downloads.lock()->size();
    ASSERT_TRUE(click_capture_item());
    GtkWidget* told = nullptr;
    ASSERT_TRUE(eventually([&] { return (told = message_dialog_saying(services::kNoWebsiteToCapture)); }))
        << "the capture never said there is no website";
    EXPECT_FALSE(find_in_shown_windows([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }))
        << "a save panel opened for the page behind the start page";
    gtk_widget_destroy(told);
    EXPECT_EQ(s_state->downloads.lock()->size(), downloads_before);

    // The match found is marked on the screen, in the heading the user reads.
    auto marked = [] {
        auto heading = screen_box(".start-heading");
        if (!heading)
            return -1;
        const auto pixels = screen_pixels(heading->left, heading->top, heading->width, heading->height);
        return int(std::count_if(pixels.begin(), pixels.end(), [](unsigned pixel) {
            const unsigned r = pixel >> 16, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            return r > 200 && g > 160 && g < 225 && b < 100;
        }));
    };
    ASSERT_TRUE(focus_main());
    ASSERT_TRUE(eventually([&] { return marked() == 0; }));
    ASSERT_TRUE(press_keys({ "Control_L+f" }));
    ASSERT_TRUE(script_answers("document.activeElement?.getAttribute('aria-label')", "\"Find in page\""));
    ASSERT_TRUE(type_text("where"));
    EXPECT_TRUE(script_answers("document.querySelector('.find-count')?.textContent ?? ''", "\"1 match\""));
    EXPECT_TRUE(eventually([&] { return marked() > 50; })) << "the match is not marked on the screen";
    ASSERT_TRUE(press_keys({ "Escape" }));
    ASSERT_TRUE(script_answers("String(!!document.querySelector('input[aria-label=\"Find in page\"]'))", "\"false\""));
    EXPECT_TRUE(eventually([&] { return marked() == 0; })) << "the mark stayed after the find bar closed";
}

} // namespace
