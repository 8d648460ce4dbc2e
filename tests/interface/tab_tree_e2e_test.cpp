// The tab tree across a restart, on the real browser under Xvfb: tabs on loopback pages are
// put in a folder, renamed and closed through the sidebar (scripts evaluated in the
// interface's web view), then the browser is shut down and started again in this process
// on the same data directories. The tree lives in the interface's local storage, the tabs
// and the active one in "session.json"; both must come back together.

#include "browser/launch.h"
#include "browser/tabs.h"
#include "config/embedded_assets.h"
#include "core/paths.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "setup.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;

namespace {

constexpr auto kLimit = std::chrono::seconds(20);

HttpResponse page(const std::string& title)
{
    return { 200, "text/html; charset=utf-8", {},
             "<!doctype html><html><head><title>" + title + "</title></head><body><h1>" + title +
                 "</h1></body></html>" };
}

// A JSON string literal for a script.
std::string js_string(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

class TabTreeEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/zuvo-tab-tree-e2e-XXXXXX";
        s_root = mkdtemp(pattern);
        for (auto dir : { "data", "cache", "config", "run" })
            std::filesystem::create_directories(s_root / dir);
        std::filesystem::permissions(s_root / "run", std::filesystem::perms::owner_all);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (s_root / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (s_root / "run").c_str(), 1);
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
        std::filesystem::remove_all(s_root);
    }

    // Starts the browser as `zuvo` without arguments would, on the suite's directories.
    static void start_browser()
    {
        auto data_dir = ensure_app_data_dir();
        ASSERT_TRUE(data_dir.ok()) << data_dir.message();
        PlatformOptions options;
        options.data_dir = data_dir.value();
        options.cache_dir = s_root / "cache" / "zuvo";
        options.quit_on_last_window_closed = false;
        auto created = create_gtk_platform(options);
        ASSERT_TRUE(created.ok()) << created.message();
        s_platform = std::move(created.value()).release();
        s_platform->set_asset_provider(config::make_asset_provider(config::embedded_asset_source()));
        // Never destroyed, as in the program: work on other threads may still reach it.
        s_state = new BrowserState();
        s_app = new BrowserApp(*s_platform, *s_state);
        auto launch = parse_args(std::vector<std::string> { "zuvo" });
        ASSERT_TRUE(launch.ok()) << launch.message();
        ASSERT_FALSE(s_app->start(launch).has_value()) << "start-up failed";
        ASSERT_TRUE(script_answers("document.querySelectorAll('.tab-row').length > 0", "true"))
            << "the interface never showed the tabs";
    }

    // Closes the window and takes the platform down, as quitting the program does.
    static void stop_browser()
    {
        if (!s_platform)
            return;
        for (auto& label : s_platform->window_labels())
            (void)s_platform->close_window(label);
        run_loop_until([] { return false; }, std::chrono::milliseconds(200));
        delete s_app;
        delete s_platform;
        s_app = nullptr;
        s_platform = nullptr;
        s_state = nullptr;
    }

    static Result<std::string> eval(const std::string& script)
    {
        auto answer = std::make_shared<std::optional<Result<std::string>>>();
        auto status = s_platform->evaluate_script("main", script, [answer](Result<std::string> r) { *answer = std::move(r); });
        if (!status.ok())
            return status.error();
        if (!run_loop_until([&] { return answer->has_value(); }, kLimit))
            return Error { "no answer to " + script };
        return std::move(**answer);
    }

    // Turns the loop until `done` holds; false after the time limit.
    static bool eventually(const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            run_loop_until([] { return false; }, std::chrono::milliseconds(50));
        }
        return done();
    }

    static bool script_answers(const std::string& script, const std::string& expected)
    {
        return eventually([&] {
            auto answer = eval(script);
            return answer.ok() && answer.value() == expected;
        });
    }

    // Clicks (or sends `event` to) the first element matching `selector` once it exists.
    static bool act_on(const std::string& selector, const std::string& event = "click")
    {
        auto script = "(() => { const el = document.querySelector(" + js_string(selector) + "); if (!el) return false; " +
            (event == "click" ? std::string("el.click();")
                              : "el.dispatchEvent(new MouseEvent(" + js_string(event) +
                                    ", { bubbles: true, cancelable: true, clientX: 60, clientY: 200 }));") +
            " return true; })()";
        return script_answers(script, "true");
    }

    // Types into the field matching `selector` once it exists, as a user would, then Enter.
    static bool type_and_enter(const std::string& selector, const std::string& text)
    {
        return script_answers(R"((() => {
            const field = document.querySelector()" + js_string(selector) + R"();
            if (!field) return false;
            field.focus();
            const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            setValue.call(field, )" + js_string(text) + R"();
            field.dispatchEvent(new Event('input', { bubbles: true }));
            const enter = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true });
            // A real Enter in the address field submits its form unless the field took the key.
            if (field.dispatchEvent(enter) && field.form) field.form.requestSubmit();
            return true;
        })())", "true");
    }

    // The sidebar's tree as shown, one "level:label:tab id" per row ("" for folders).
    static std::string shown_tree()
    {
        auto rows = eval(R"([...(document.querySelector('[role=tree]')?.querySelectorAll('[role=treeitem]') ?? [])]
            .map((row) => `${row.getAttribute('aria-level')}:${row.getAttribute('aria-label')}:${row.dataset.tabId ?? ''}`)
            .join('|'))");
        return rows.ok() ? rows.value() : rows.message();
    }

    static bool tree_shows(const std::string& expected)
    {
        return eventually([&] { return shown_tree() == js_string(expected); });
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

    static std::optional<TabState> active_tab()
    {
        auto tabs = s_state->tabs.lock();
        if (!tabs)
            return std::nullopt;
        for (auto& tab : *tabs)
            if (tab.window_label == "main" && tab.active)
                return tab;
        return std::nullopt;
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

    static inline std::filesystem::path s_root;
    static inline HttpServer* s_site = nullptr;
    static inline Platform* s_platform = nullptr;
    static inline BrowserState* s_state = nullptr;
    static inline BrowserApp* s_app = nullptr;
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
            ASSERT_TRUE(eval("window.dispatchEvent(new KeyboardEvent('keydown', { key: 't', ctrlKey: true })); true").ok());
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
    for (const auto& id : { one, two }) {
        ASSERT_TRUE(act_on(row(id), "contextmenu"));
        ASSERT_TRUE(act_on("[data-menu-id=\"group\"]"));
        ASSERT_TRUE(act_on("[data-menu-id^=\"group-\"]"));
        ASSERT_TRUE(script_answers("document.querySelector('" + row(id) + "')?.getAttribute('aria-level')", "\"2\""))
            << shown_tree();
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
    const std::vector<std::string> tabs = { "*" + one + " " + s_site->url("/one"), three + " " + s_site->url("/three") };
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

} // namespace
