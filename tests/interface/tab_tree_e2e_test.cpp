// The tab tree across a restart, on the real browser under Xvfb: tabs on loopback pages are
// put in a folder (from the tab menu, with the real pointer), renamed and closed through
// the sidebar (scripts evaluated in the interface's web view), then the browser is shut
// down and started again in this process on the same data directories. The tree lives in the interface's local storage,
// the tabs and the active one in "session.json"; both must come back together.

#include "e2e_harness.h"
#include "platform/registry.h"
#include "webviews.h"
#include "shown_menu.h"
#include "support/http_server.h"
#include "x_input.h"

#include "services/page_links.h"
#include "session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::e2e;
using namespace zuvo::platform;
using zuvo::testing::HttpServer;

namespace {

class TabTreeEndToEnd : public BrowserHarness {
protected:
    static void SetUpTestSuite()
    {
        make_dirs("zuvo-tab-tree-e2e");
        unsetenv("ZUVO_DATABASE_PATH");

        s_site = new HttpServer();
        s_site->route("/one", page("Page one"));
        s_site->route("/two", page("Page two"));
        s_site->route("/three", page("Page three"));
    }

    static void TearDownTestSuite()
    {
        stop_browser();
        delete s_site;
        (void)zuvo::wait_for_session_writes();
        remove_dirs();
    }

    // Starts the browser as `zuvo` without arguments would, on the suite's directories.
    static void start_browser()
    {
        // The state is never destroyed, as in the program: work on other threads may still reach it.
        launch_browser({ "zuvo" });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(script_answers("document.querySelectorAll('.tab-row').length > 0", "true"))
            << "the interface never showed the tabs";
    }

    // Closes the window and takes the platform down, as quitting the program does.
    static void stop_browser()
    {
        if (!s_platform)
            return;
        close_windows(std::chrono::milliseconds(200));
        // As the program does when its loop ends: the newest state, on disk.
        (void)zuvo::persist_session(*s_state);
        (void)zuvo::wait_for_session_writes();
        delete s_app;
        delete s_platform;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
    }

    // Clicks (or sends `event` to) the first element matching `selector` once it exists.
    static bool act_on(const std::string& selector, const std::string& event = "click")
    {
        auto script = "(() => { const el = document.querySelector(" + js_string(selector) + "); if (!el) return false; "
            + (event == "click" ? std::string("el.click();")
                                : "el.dispatchEvent(new MouseEvent(" + js_string(event)
                       + ", { bubbles: true, cancelable: true, clientX: 60, clientY: 200 }));")
            + " return true; })()";
        return script_answers(script, "true");
    }

    // Types into the field matching `selector` once it exists, as a user would, then Enter.
    static bool type_and_enter(const std::string& selector, const std::string& text)
    {
        return script_answers(R"((() => {
            const field = document.querySelector()"
                                  + js_string(selector) + R"();
            if (!field) return false;
            field.focus();
            const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            setValue.call(field, )"
                                  + js_string(text) + R"();
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
            // A real Enter in the address field submits its form unless the field took the key.
            if (field.dispatchEvent(enter) && field.form) field.form.requestSubmit();
            return true;
        })())",
                              "true");
    }

    // The sidebar's tree as `window` shows it, one "level:label:tab id" per row ("" for folders).
    static std::string shown_tree(const std::string& window = "main")
    {
        auto rows = eval(R"([...(document.querySelector('[role=tree]')?.querySelectorAll('[role=treeitem]') ?? [])]
            .map((row) => `${row.getAttribute('aria-level')}:${row.getAttribute('aria-label')}:${row.dataset.tabId ?? ''}`)
            .join('|'))",
                         window);
        return rows.ok() ? rows.value() : rows.message();
    }

    static bool tree_shows(const std::string& expected, const std::string& window = "main")
    {
        return eventually([&] { return shown_tree(window) == js_string(expected); });
    }

    // The core's tabs of "main" in order, "id url" each, the active one marked with '*'.
    // Never holds the tabs lock while the loop turns: the core's handlers take it.
    static std::vector<std::string> core_tabs()
    {
        std::vector<std::string> out;
        auto tabs = s_state->tabs.lock();
        if (!tabs)
            return { "tabs unavailable" };
        for (auto& tab : *tabs)
            if (tab.window_label == "main")
                out.push_back((tab.active ? "*" : "") + tab.id + " " + tab.url);
        return out;
    }

    static bool active_tab_shows(const std::string& url)
    {
        return eventually([&] {
            auto tab = active_tab();
            return tab && tab->url == url;
        });
    }

    static bool interface_selects(const std::string& id)
    {
        return script_answers("document.querySelector('.tab-row.is-selected')?.dataset.tabId ?? ''", js_string(id));
    }

    static std::string row(const std::string& id) { return ".tab-row[data-tab-id=\"" + id + "\"]"; }

    static inline HttpServer* s_site = nullptr;
};

TEST_F(TabTreeEndToEnd, FolderNamesAndActiveTabComeBackAfterARestart)
{
    start_browser();
    ASSERT_FALSE(HasFatalFailure());

    // Three tabs on loopback pages: the blank tab of a first start, then two new ones (Ctrl+T).
    std::vector<std::string> ids;
    for (auto path : { "/one", "/two", "/three" }) {
        if (!ids.empty()) {
            auto before = active_tab();
            ASSERT_TRUE(
                eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 't', ctrlKey: true })); true").ok());
            ASSERT_TRUE(eventually([&] {
                auto now = active_tab();
                return now && before && now->id != before->id;
            })) << "Ctrl+T opened no tab";
        }
        auto tab = active_tab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(interface_selects(tab->id));
        ASSERT_TRUE(type_and_enter(".address-input", s_site->url(path)));
        ASSERT_TRUE(active_tab_shows(s_site->url(path))) << path;
        ids.push_back(tab->id);
    }
    const auto& one = ids[0];
    const auto& two = ids[1];
    const auto& three = ids[2];
    ASSERT_TRUE(tree_shows("1:Page one:" + one + "|1:Page two:" + two + "|1:Page three:" + three)) << shown_tree();

    // A folder, named as it is created, with the first two tabs moved into it from their menus.
    ASSERT_TRUE(act_on("[aria-label=\"Create tab folder\"]"));
    ASSERT_TRUE(type_and_enter("[aria-label=\"Tab folder name\"]", "Reading"));
    ASSERT_TRUE(tree_shows("1:Folder Reading:|1:Page one:" + one + "|1:Page two:" + two + "|1:Page three:" + three))
        << shown_tree();
    // A real right-click on the row, then the pointer onto "Move to group" and its folder.
    for (const auto& id : { one, two }) {
        auto at = screen_point_of(row(id));
        ASSERT_TRUE(at);
        ASSERT_TRUE(move_pointer_to(at->first, at->second));
        ASSERT_TRUE(click_pointer(3));
        std::optional<MenuItemOnScreen> group;
        ASSERT_TRUE(eventually([&] { return (group = menu_item_on_screen("Move to group")).has_value(); }))
            << "the right-click opened no menu";
        ASSERT_TRUE(group->sensitive);
        ASSERT_TRUE(move_pointer_to(group->x, group->y));
        ASSERT_TRUE(click_pointer(1));
        std::optional<MenuItemOnScreen> folder;
        ASSERT_TRUE(eventually([&] { return (folder = menu_item_on_screen("Reading")).has_value(); }))
            << "no submenu of folders";
        ASSERT_TRUE(move_pointer_to(folder->x, folder->y));
        ASSERT_TRUE(click_pointer(1));
        ASSERT_TRUE(script_answers("document.querySelector('" + row(id) + "')?.getAttribute('aria-level')", "\"2\""))
            << shown_tree();
        ASSERT_TRUE(eventually([] { return !any_menu_shown(); }));
    }

    // The first tab gets a name of its own; the second is closed from its row.
    ASSERT_TRUE(act_on(row(one) + " .tab-title", "dblclick"));
    ASSERT_TRUE(type_and_enter("[aria-label=\"Tab name\"]", "My reading"));
    ASSERT_TRUE(act_on(row(two) + " .tab-close"));
    ASSERT_TRUE(eventually([] { return core_tabs().size() == 2; }));

    // The named tab, inside the folder, is the one left active.
    ASSERT_TRUE(act_on(row(one)));
    ASSERT_TRUE(active_tab_shows(s_site->url("/one")));
    const std::string tree = "1:Folder Reading:|2:My reading:" + one + "|1:Page three:" + three;
    ASSERT_TRUE(tree_shows(tree)) << shown_tree();
    const std::vector<std::string> tabs
        = { "*" + one + " " + s_site->url("/one"), three + " " + s_site->url("/three") };
    ASSERT_EQ(core_tabs(), tabs);

    stop_browser();
    ASSERT_TRUE(std::filesystem::exists(s_root / "data" / "org.zuvo.Browser" / "session.json"));
    start_browser();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(tree_shows(tree)) << shown_tree();
    EXPECT_EQ(core_tabs(), tabs);
    EXPECT_TRUE(interface_selects(one));
    EXPECT_TRUE(eventually([&] {
        auto url = s_platform->current_url("page-" + one);
        return url.ok() && url.value() == s_site->url("/one");
    })) << "the active tab's page view did not load its page again";
    EXPECT_TRUE(script_answers("document.querySelector('.address-input').value", js_string(s_site->url("/one"))));
}

// A window opened later shows the folders made in it, not the first window's (they were shown
// there empty, and opening one there changed the first window's at the next start); each
// window's folders stay in the stored tree, and come back in the one window after a restart.
TEST_F(TabTreeEndToEnd, AWindowOpenedLaterShowsOnlyTheFoldersMadeInIt)
{
    stop_browser(); // the case before may leave it running
    start_browser();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(act_on("[aria-label=\"Create tab folder\"]"));
    ASSERT_TRUE(type_and_enter("[aria-label=\"Tab folder name\"]", "Kept here"));
    ASSERT_TRUE(eventually([] { return shown_tree().find("1:Folder Kept here:") != std::string::npos; }))
        << shown_tree();
    auto opened = open_url_in_new_tab(*s_platform, *s_state, s_site->url("/two"), false, "main", true);
    ASSERT_TRUE(opened.ok()) << opened.message();
    const auto moving = opened.value();
    ASSERT_TRUE(eventually([&] { return screen_box(row(moving)).has_value(); }));

    ASSERT_TRUE(eval("window.__ZUVO__.invoke('move_tab_to_new_window', { tabId: " + js_string(moving) + " }), 1").ok());
    std::string second;
    ASSERT_TRUE(eventually([&] {
        for (const auto& label : s_platform->window_labels())
            if (label != "main")
                second = label;
        return !second.empty() && screen_box(row(moving), second).has_value();
    })) << "the tab never showed in a window of its own";
    const auto first_tree = shown_tree();
    ASSERT_EQ(first_tree.find(moving), std::string::npos) << first_tree;
    EXPECT_TRUE(tree_shows("1:Page two:" + moving, second)) << shown_tree(second);

    // A folder made there with the pointer and the keys, as a user makes one.
    std::optional<ScreenBox> button;
    ASSERT_TRUE(
        eventually([&] { return (button = screen_box("[aria-label=\"Create tab folder\"]", second)).has_value(); }));
    ASSERT_TRUE(move_pointer_to(button->centre_x(), button->centre_y()));
    ASSERT_TRUE(click_pointer(1));
    ASSERT_TRUE(
        script_answers("document.activeElement?.getAttribute('aria-label') ?? ''", "\"Tab folder name\"", second));
    ASSERT_TRUE(press_keys({ "Control_L+a" }));
    ASSERT_TRUE(type_text("Second"));
    ASSERT_TRUE(press_keys({ "Return" }));
    EXPECT_TRUE(tree_shows("1:Folder Second:|1:Page two:" + moving, second)) << shown_tree(second);
    wait_handled(second);
    wait_handled();
    EXPECT_EQ(shown_tree(), first_tree);

    // A page's "Open Link in Tab Folder" lists the folders of its own window.
    auto listed = eval(services::TAB_FOLDERS_SCRIPT, second);
    ASSERT_TRUE(listed.ok()) << listed.message();
    auto folders = services::parse_tab_folders_answer(listed.value());
    ASSERT_TRUE(folders.ok()) << folders.message() << " in " << listed.value();
    ASSERT_EQ(folders.value().size(), 1u) << listed.value();
    EXPECT_EQ(folders.value()[0].title, "Second");
    listed = eval(services::TAB_FOLDERS_SCRIPT);
    ASSERT_TRUE(listed.ok()) << listed.message();
    EXPECT_NE(listed.value().find("Kept here"), std::string::npos) << listed.value();
    EXPECT_EQ(listed.value().find("Second"), std::string::npos) << listed.value();

    // Both windows' folders are in the stored tree, which one local storage holds.
    const std::string stored_folders = "JSON.stringify(JSON.parse(localStorage.getItem('browser.tabTree'))"
                                       ".filter((node) => node.type === 'folder').map((node) => node.title))";
    auto titles = eval(stored_folders, second);
    ASSERT_TRUE(titles.ok()) << titles.message();
    EXPECT_NE(titles.value().find("Kept here"), std::string::npos) << titles.value();
    EXPECT_NE(titles.value().find("Second"), std::string::npos) << titles.value();

    // Either window's interface loaded again (as after its web process ended) shows its own
    // folders again, and no other.
    const auto second_tree = shown_tree(second);
    for (const auto& [window, expected] : { std::pair { std::string("main"), first_tree }, { second, second_tree } }) {
        ASSERT_TRUE(eval("window.beforeReload = true; location.reload(); 1", window).ok());
        ASSERT_TRUE(script_answers("String(window.beforeReload === undefined)", "\"true\"", window));
        EXPECT_TRUE(eventually([&] { return shown_tree(window) == expected; })) << window << ": " << shown_tree(window);
    }

    // After a restart (the harness closes the windows one by one, so the moved tab goes with its
    // window) the one window holds both windows' folders.
    stop_browser();
    start_browser();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(eventually([] {
        auto tree = shown_tree();
        return tree.find("1:Folder Kept here:") != std::string::npos
            && tree.find("1:Folder Second:") != std::string::npos;
    })) << shown_tree();
}

} // namespace
