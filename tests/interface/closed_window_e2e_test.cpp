// A browser window closed while another stays open, on the real browser under Xvfb: whatever
// the first window showed when it closed (a split, a website, one of the browser's own pages,
// the find bar), the other window goes on working. Its typed address reaches the loopback
// server and a new tab loads one too. The first window's tabs and split stay in the session
// for the next start, as they must; the window they belong to has no screen any more, and
// nothing of the other window's may wait on it. Keys, clicks and menus are real X input
// (XTest).

#include "e2e_harness.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/registry.h"
#include "screen_probe.h"
#include "shown_menu.h"
#include "support/http_server.h"
#include "webviews.h"
#include "windows.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

namespace {

const char* kLinks = R"html(<!doctype html><title>Links</title>
<body style="margin:0;font:16px sans-serif">
<p style="margin:40px"><a id="link" href="/linked" style="display:inline-block;width:200px;height:40px">a link</a></p>
</body>)html";

class ClosedWindowEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        s_site = new HttpServer();
        s_site->route("/links", HttpResponse { 200, "text/html; charset=utf-8", {}, kLinks });
        for (const auto* name : { "Second", "Typed", "Opened" })
            s_site->route("/" + std::string(name), page(name));
        s_site->route("/linked", page("Linked"));
    }

    static void TearDownTestSuite()
    {
        if (s_platform)
            stop();
        delete s_site;
        s_site = nullptr;
    }

    // A fresh browser on the links page, with a second website behind it, both loaded.
    static void start(const std::string& name)
    {
        make_dirs("zuvo-closed-window-e2e-" + name);
        unsetenv("ZUVO_DATABASE_PATH");
        launch_browser({ "zuvo", s_site->url("/links") });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(eventually([] { return tab_titled("Links").has_value(); })) << "the first page never loaded";
        ASSERT_TRUE(eventually([] { return s_state->page_context_menu_enabled.load(); }));
        auto second = open_url_in_new_tab(*s_platform, *s_state, s_site->url("/Second"), false, "main", true);
        ASSERT_TRUE(second.ok()) << second.message();
        ASSERT_TRUE(eventually([] { return tab_titled("Second").has_value(); }));
        ASSERT_TRUE(script_answers("String(document.querySelectorAll('.tab-row').length)", "\"2\""));
    }

    static void stop()
    {
        shut_down_browser();
        delete s_state;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
    }

    // The loaded tab of any window with that title.
    static std::optional<TabState> tab_titled(const std::string& title)
    {
        auto tabs = s_state->tabs.lock();
        for (const auto& tab : *tabs)
            if (tab.title == title && !tab.loading)
                return tab;
        return std::nullopt;
    }

    static std::string row(const std::string& id) { return ".tab-row[data-tab-id=\"" + id + "\"]"; }

    static platform::GtkPlatform& gtk() { return dynamic_cast<platform::GtkPlatform&>(*s_platform); }

    static GtkWidget* toplevel(const std::string& window)
    {
        auto* entry = gtk().find_window(window);
        return entry ? entry->window : nullptr;
    }

    static std::vector<std::string> further_windows()
    {
        auto labels = s_platform->window_labels();
        std::erase(labels, "main");
        return labels;
    }

    // Evaluates in a page's own world.
    static Result<std::string> page_eval(const std::string& tab_id, const std::string& script)
    {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        TRY(s_platform->evaluate_script(
            page_label(tab_id), script, [answer](Result<std::string> r) { *answer = std::move(r); },
            platform::ScriptWorld::Page));
        if (!platform::run_loop_until([&] { return answer->has_value(); }, kLimit))
            return Error { "no answer" };
        return std::move(**answer);
    }

    // Right-clicks the link in the page of `tab_id` and chooses "Open Link in New Window" from
    // the page's menu with the keys (its first entry holds the focus; the third is that one).
    // Answers the new window's label.
    static std::string open_link_in_new_window(const std::string& tab_id)
    {
        auto rect = page_eval(tab_id,
                              "(() => { const r = document.getElementById('link').getBoundingClientRect(); "
                              "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; "
                              "})().join(',')");
        auto bounds = s_platform->view_bounds(page_label(tab_id));
        auto window = s_platform->window_geometry("main");
        if (!rect || !bounds || !window) {
            ADD_FAILURE() << "no place for the link";
            return "";
        }
        int x = 0, y = 0;
        if (std::sscanf(rect->c_str(), "\"%d,%d\"", &x, &y) != 2) {
            ADD_FAILURE() << "no place for the link: " << *rect;
            return "";
        }
        const int sx = int(window->inner_position.x + bounds->x) + x,
                  sy = int(window->inner_position.y + bounds->y) + y;
        EXPECT_TRUE(move_pointer_to(sx, sy));
        EXPECT_TRUE(eventually([] { return !web_view_uri_under_pointer().empty(); }, "the page under the pointer"));
        EXPECT_TRUE(click_pointer(3));
        EXPECT_TRUE(eventually(
            [&] {
                auto shown = page_eval(tab_id, "String(!!document.querySelector('[aria-hidden=\"false\"]'))");
                return shown.ok() && *shown == "\"true\"";
            },
            "the link's menu"));
        EXPECT_TRUE(press_keys({ "Tab", "Tab", "Return" }));
        std::string opened;
        EXPECT_TRUE(eventually([&] {
            auto windows = further_windows();
            if (windows.size() != 1)
                return false;
            opened = windows.front();
            auto linked = tab_titled("Linked");
            return linked && linked->window_label == opened;
        })) << "no window with the linked page";
        if (opened.empty())
            return opened;
        // No window manager places it under Xvfb: moved off the first window's tab panel and
        // toolbar, as one would place it. Its interface shows its tab, as the user sees it.
        gtk_window_move(GTK_WINDOW(toplevel(opened)), 700, 380);
        EXPECT_TRUE(script_answers("String(document.querySelectorAll('.tab-row').length)", "\"1\"", opened));
        return opened;
    }

    // What "main" shows when it closes, set up with the pointer and the keys.
    struct Shown {
        std::string name;
        std::function<void(const std::string& links, const std::string& second)> set_up;
    };

    // The menu's "Split", then "Right", on the second tab's row: the two share the page slot.
    static void split_with_the_row_menu(const std::string& links, const std::string& second)
    {
        auto at = screen_point_of(row(second));
        ASSERT_TRUE(at);
        ASSERT_TRUE(move_pointer_to(at->first, at->second));
        ASSERT_TRUE(click_pointer(3));
        for (const auto* label : { "Split", "Right" }) {
            std::optional<MenuItemOnScreen> entry;
            ASSERT_TRUE(eventually([&] { return (entry = menu_item_on_screen(label)).has_value(); })) << label;
            ASSERT_TRUE(move_pointer_to(entry->x, entry->y));
            ASSERT_TRUE(click_pointer(1));
        }
        ASSERT_TRUE(eventually([&] {
            auto splits = s_state->split_layouts.lock();
            auto found = splits->find("main");
            return found != splits->end() && found->second.first_tab_id == links
                && found->second.second_tab_id == second;
        })) << "no split";
        ASSERT_TRUE(eventually([] { return gtk().split_overlay_count() == 1; })) << "no divider";
    }

    // Presses `keys` in "main" once a click in its toolbar gave it the keyboard.
    static void keys_in_main(const std::vector<std::string>& keys)
    {
        auto at = screen_point_of(".toolbar", 0.6, 0.5);
        ASSERT_TRUE(at);
        ASSERT_TRUE(move_pointer_to(at->first, at->second));
        ASSERT_TRUE(click_pointer(1));
        ASSERT_TRUE(press_keys(keys));
    }

    // Types the address of the page `name` into the address field of `window`, which holds the
    // caret, and Return: it reaches the server and loads in the tab `tab_id` of that window.
    static void send_address(const std::string& window, const std::string& name, const std::string& tab_id)
    {
        const auto before = s_site->requests_for("/" + name).size();
        ASSERT_TRUE(
            script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true", window));
        ASSERT_TRUE(type_text(s_site->url("/" + name)));
        ASSERT_TRUE(press_keys({ "Return" }));
        EXPECT_TRUE(eventually([&] { return s_site->requests_for("/" + name).size() > before; }))
            << name << ": the address never reached the server";
        EXPECT_TRUE(eventually([&] {
            auto tab = tab_titled(name);
            return tab && tab->id == tab_id && tab->window_label == window;
        })) << name
            << ": the address never loaded in its tab";
    }

    // In `window`: Ctrl+L, an address, Return; then Ctrl+T, another, Return. Both reach the
    // server and load in that window.
    static void type_addresses_in(const std::string& window)
    {
        // Raised, with a click in its toolbar: the window has the keyboard, as a user's has it.
        auto linked = tab_titled("Linked");
        ASSERT_TRUE(linked);
        ASSERT_TRUE(s_platform->focus_window(window).ok());
        ASSERT_TRUE(eventually([&] {
            auto focused = s_platform->is_window_focused(window);
            return focused.ok() && *focused;
        }));
        auto toolbar = screen_box(".toolbar", window);
        ASSERT_TRUE(toolbar);
        ASSERT_TRUE(move_pointer_to(toolbar->left + toolbar->width * 6 / 10, toolbar->centre_y()));
        ASSERT_TRUE(click_pointer(1));

        // Ctrl+L, an address, Return: it loads in the tab shown.
        ASSERT_TRUE(press_keys({ "Control_L+l" }));
        send_address(window, "Typed", linked->id);
        ASSERT_FALSE(HasFatalFailure());
        // Ctrl+T, an address, Return: it loads in the new tab.
        ASSERT_TRUE(press_keys({ "Control_L+t" }));
        ASSERT_TRUE(eventually([&] { return tab_ids_of(window).size() == 2; })) << "Ctrl+T opened no tab";
        send_address(window, "Opened", tab_ids_of(window).back());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(script_answers("document.querySelector('.toast')?.textContent ?? ''", "\"\"", window))
            << "the window said something went wrong";
    }

    static inline HttpServer* s_site = nullptr;
};

TEST_F(ClosedWindowEndToEnd, TheOtherWindowLoadsTypedAddressesWhateverTheClosedOneShowed)
{
    const std::vector<Shown> cases = {
        { "split", split_with_the_row_menu },
        { "website", [](const std::string&, const std::string&) {} },
        { "settings",
          [](const std::string&, const std::string&) {
              keys_in_main({ "Control_L+comma" });
              ASSERT_TRUE(script_answers("String(!!document.querySelector('.settings-page'))", "\"true\""));
          } },
        { "find",
          [](const std::string&, const std::string&) {
              keys_in_main({ "Control_L+f" });
              ASSERT_TRUE(
                  script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Find in page\""));
              ASSERT_TRUE(type_text("link"));
          } },
    };
    for (const auto& shown : cases) {
        SCOPED_TRACE("main showed a " + shown.name + " when it closed");
        start(shown.name);
        ASSERT_FALSE(HasFatalFailure());
        const auto links = tab_titled("Links")->id;
        const auto second = tab_titled("Second")->id;

        const auto other = open_link_in_new_window(links);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(other.empty());
        ASSERT_TRUE(s_platform->focus_window("main").ok());
        shown.set_up(links, second);
        ASSERT_FALSE(HasFatalFailure());

        // Closed as the window manager's close button closes it.
        const auto kept = tab_ids_of("main");
        gtk_window_close(GTK_WINDOW(toplevel("main")));
        ASSERT_TRUE(eventually([] {
            auto labels = s_platform->window_labels();
            return std::find(labels.begin(), labels.end(), "main") == labels.end();
        })) << "the window did not close";
        EXPECT_EQ(tab_ids_of("main"), kept) << "the closed window's tabs are kept";

        type_addresses_in(other);
        stop();
        if (HasFatalFailure())
            return;
    }
}

} // namespace
