// A window whose interface's web process dies (a crash, the kernel's memory killer), in the real
// browser under Xvfb: a fresh interface takes its place, shows the tabs as the core holds them
// and takes the real key presses (XTest) and the launches that came while it started. What
// counts is what the user sees: the window's title, the selected row, the address field, and
// what reaches the core and the website.

#include "e2e_harness.h"
#include "setup.h"
#include "x_input.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;

namespace {

zuvo::testing::HttpServer* s_server = nullptr;

class InterfaceRestartEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-interface-restart-e2e");
        unsetenv("ZUVO_DATABASE_PATH");
        s_server = new zuvo::testing::HttpServer;
        for (const auto* name : { "One", "Two", "Three", "Four" })
            s_server->route("/" + std::string(name), page(name));
        launch_showing_tabs({ "zuvo" });
    }

    static void TearDownTestSuite()
    {
        shut_down_browser();
        delete s_server;
        s_server = nullptr;
    }

    // Sends the active tab to the server's page `name` as a user does: Ctrl+L, the address, Return.
    static bool type_address(const std::string& name)
    {
        const auto url = s_server->url("/" + name);
        if (!press_keys({ "Control_L+l" })
            || !script_answers("document.activeElement?.classList.contains('address-input') ?? false", "true")
            || !type_text(url) || !press_keys({ "Return" }))
            return false;
        return eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == url && tab->title == name && !tab->loading;
        });
    }

    // The browser window's title, as the desktop shows it.
    static std::string window_title()
    {
        std::string title;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            const char* text = gtk_window_get_title(window);
            if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(window))
                && text)
                title = text;
        }
        g_list_free(windows);
        return title;
    }

    // Kills the interface's web process and waits until the engine has seen it go: a call to the
    // interface then fails, or is answered by a fresh document.
    static bool end_interface(pid_t process)
    {
        if (!eval("window.__beforeTheCrash = true").ok() || ::kill(process, SIGKILL) != 0)
            return false;
        return eventually(
            [] {
                auto answer = eval("window.__beforeTheCrash === true");
                return !answer.ok() || answer.value() == "false";
            },
            "the engine to notice the interface's process went");
    }

    // What the window shows of its active tab agrees with the core: the selected row, the
    // address and the title.
    static bool shows_active(const std::string& id, const std::string& name)
    {
        return script_answers("document.querySelector('.tab-row[aria-selected=\"true\"]')?.dataset.tabId ?? ''",
                              js_string(id))
            && script_answers("document.querySelector('.address-input')?.value ?? ''",
                              js_string(s_server->url("/" + name)))
            && eventually([&] { return window_title() == name + " — Zuvo"; }, "the window's title to name " + name);
    }
};

TEST_F(InterfaceRestartEndToEnd, AFreshInterfaceShowsTheCoresTabsAndTakesWhatCameMeanwhile)
{
    // A blank window runs no page: its one web process is its interface's.
    const auto at_start = web_processes();
    ASSERT_EQ(at_start.size(), 1u) << "a blank window should run only its interface's web process";
    const pid_t interface = *at_start.begin();

    ASSERT_TRUE(type_address("One"));
    ASSERT_TRUE(press_keys({ "Control_L+t" }));
    ASSERT_TRUE(eventually([] { return tab_ids_of("main").size() == 2; })) << "Ctrl+T opened no tab";
    ASSERT_TRUE(type_address("Two"));
    const auto ids = tab_ids_of("main");
    // Back to the first: the window has switched tabs since its interface asked for them.
    ASSERT_TRUE(press_keys({ "Control_L+Shift_L+Tab" }));
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == ids[0]; }));
    ASSERT_TRUE(shows_active(ids[0], "One"));

    const auto before_crash = web_processes();
    ASSERT_TRUE(end_interface(interface));
    // A key typed while the fresh interface starts waits for it: Ctrl+Tab brings the second tab.
    ASSERT_TRUE(press_keys({ "Control_L+Tab" }));
    EXPECT_TRUE(script_answers("String(window.__beforeTheCrash)", "\"undefined\"")) << "no fresh interface was loaded";
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == ids[1]; }))
        << "Ctrl+Tab typed while the interface restarted was lost";
    EXPECT_TRUE(shows_active(ids[1], "Two"));
    EXPECT_TRUE(script_answers("String(document.querySelectorAll('.tab-row').length)", "\"2\""));

    // Its web process is the one started since.
    std::vector<pid_t> fresh;
    for (pid_t pid : web_processes())
        if (!before_crash.contains(pid))
            fresh.push_back(pid);
    ASSERT_EQ(fresh.size(), 1u) << "one web process, the fresh interface's, should have started";

    // The fresh interface takes the keys as the first one did.
    ASSERT_TRUE(type_address("Three"));
    EXPECT_EQ(active_tab()->id, ids[1]);
    EXPECT_TRUE(shows_active(ids[1], "Three"));
    ASSERT_TRUE(press_keys({ "Control_L+Shift_L+Tab" }));
    ASSERT_TRUE(eventually([&] { return active_tab() && active_tab()->id == ids[0]; }));
    EXPECT_TRUE(shows_active(ids[0], "One"));
    EXPECT_FALSE(web_processes().contains(interface));

    // The fresh interface dies in turn, and an address launched from outside while the next one
    // starts opens in a new tab, shown.
    ASSERT_TRUE(end_interface(fresh.front()));
    handle_second_launch(*s_platform, { "zuvo", s_server->url("/Four") }, "/");
    ASSERT_TRUE(eventually([] {
        auto tab = active_tab();
        return tab && tab->url == s_server->url("/Four") && tab->title == "Four" && !tab->loading;
    })) << "the address launched while the interface restarted was lost";
    const auto now = tab_ids_of("main");
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(active_tab()->id, now.back());
    EXPECT_TRUE(shows_active(now.back(), "Four"));
}

} // namespace
