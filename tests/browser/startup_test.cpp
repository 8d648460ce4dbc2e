// Start-up on the headless platform: the setup hook's files, restore and failures.

#include "setup.h"
#include "browser/filtering.h"
#include "browser/siphash.h"

#include "core/files.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "rule_lists.h"
#include "session.h"
#include "webviews.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <gtest/gtest.h>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-startup-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        data = root / "data" / "org.zuvo.Browser";
        xdg = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (root / "data").string());
        database_env = std::make_unique<ScopedEnv>("ZUVO_DATABASE_PATH", std::nullopt);
        reset_main_thread_for_tests();
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { root / "web", root / "cache", false });
        browser = std::make_unique<BrowserApp>(*app, state);
    }
    void TearDown() override
    {
        (void)wait_for_session_writes(); // nothing is written into the folder as it goes
        browser.reset();
        app.reset();
        reset_main_thread_for_tests();
        database_env.reset();
        xdg.reset();
        fs::remove_all(root);
    }

    void save_session(const std::string& text)
    {
        fs::create_directories(data);
        ASSERT_TRUE(write_file_atomically(data / "session.json", text).ok());
    }

    // Starts and answers the exit status (0 when the browser runs) and what went to stderr.
    std::pair<int, std::string> start(const LaunchArgs& launch = std::optional<LaunchRequest>())
    {
        testing::internal::CaptureStderr();
        auto status = browser->start(launch);
        return { status.value_or(0), testing::internal::GetCapturedStderr() };
    }

    std::vector<std::string> tab_ids()
    {
        std::vector<std::string> ids;
        for (const auto& tab : *state.tabs.lock())
            ids.push_back(tab.id);
        return ids;
    }

    std::string invoke(const std::string& caller, const std::string& command, const std::string& args = "{}")
    {
        auto outcome = app->invoke(caller, command, args);
        EXPECT_TRUE(app->run_until([&] { return outcome->settled(); }));
        std::lock_guard lock(outcome->mutex);
        return (outcome->ok.value_or(false) ? "" : "error: ") + outcome->text;
    }

    fs::path root;
    fs::path data;
    std::unique_ptr<ScopedEnv> xdg;
    std::unique_ptr<ScopedEnv> database_env;
    std::unique_ptr<HeadlessPlatform> app;
    BrowserState state;
    std::unique_ptr<BrowserApp> browser;
};

TEST_F(StartupTest, FirstStartOpensOneBlankTabAndWritesItsFiles)
{
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");

    EXPECT_EQ(tab_ids(), std::vector<std::string> { "tab-1" });
    auto tab = state.tabs.lock()->front();
    EXPECT_EQ(tab.window_label, "main");
    EXPECT_EQ(tab.url, "");
    EXPECT_TRUE(tab.active);
    auto view = app->view("page-tab-1");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->options.window_label, "main");
    // Nothing loaded, not even about:blank: the blank tab starts no web process.
    EXPECT_EQ(view->options.url, "");
    EXPECT_EQ(view->options.bounds, (Rect { 220, 64, 980, 736 }));
    EXPECT_FALSE(view->options.focus);
    EXPECT_TRUE(app->requests("load_url").empty());
    ASSERT_TRUE(app->window("main"));

    EXPECT_TRUE(fs::exists(data / "filtering.json"));
    EXPECT_TRUE(fs::exists(data / "browser.sqlite"));
    auto session = read_session(data / "session.json");
    ASSERT_EQ(session.tabs.size(), 1u);
    EXPECT_EQ(session.active_tab_id, "tab-1");
    EXPECT_EQ(state.next_tab_id(), "tab-2");

    // The interface's first questions are answered from this state.
    EXPECT_EQ(
        invoke("main", "get_browser_state"),
        R"({"tabs":[{"id":"tab-1","windowLabel":"main","url":"","title":"New Tab","loading":false,)"
        R"("canGoBack":false,"canGoForward":false,"active":true,"private":false,"zoom":1.0}],"activeTabId":"tab-1","revision":1})");
    EXPECT_EQ(invoke("main", "take_launch_request"), "null");
}

TEST_F(StartupTest, RestoresSavedTabsIntoMain)
{
    std::string closed;
    for (int i = 0; i < 25; ++i)
        closed += std::string(i ? "," : "") + R"({"id":"tab-)" + std::to_string(100 + i) + R"(","url":"","title":"c"})";
    save_session(R"({"version":1,"activeTabId":"tab-7","tabs":[)"
                 R"({"id":"tab-7","url":"https://a.test/","title":"A","zoom":1.5},)"
                 R"({"id":"tab-9","url":"file:///etc/passwd","title":"F"},)"
                 R"({"id":"tab-3","url":"","title":"  "},)"
                 R"({"id":"tab-7","url":"https://dup.test/","title":"Dup"},)"
                 R"({"id":"tab-x","url":"","title":"X"}],)"
                 R"("recentlyClosed":[{"id":"bad","url":"","title":"b"},)"
                 + closed + "]}");
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");

    EXPECT_EQ(tab_ids(), (std::vector<std::string> { "tab-7", "tab-3" }));
    auto tabs = *state.tabs.lock();
    EXPECT_TRUE(tabs[0].active);
    EXPECT_FALSE(tabs[1].active);
    EXPECT_EQ(tabs[0].title, "A");
    EXPECT_EQ(tabs[0].zoom, 1.5);
    EXPECT_EQ(tabs[1].title, "New Tab");
    EXPECT_EQ(tabs[1].url, "");
    // With filtering on, the page loads its address once its rules are in.
    EXPECT_TRUE(app->run_until([&] { return app->view("page-tab-7")->url == "https://a.test/"; }))
        << app->view("page-tab-7")->url;
    EXPECT_EQ(app->view("page-tab-7")->zoom, 1.5);
    EXPECT_EQ(app->view("page-tab-3")->options.url, "");
    EXPECT_FALSE(app->view("page-tab-9"));

    auto recently_closed = *state.recently_closed.lock();
    ASSERT_EQ(recently_closed.size(), 20u);
    EXPECT_EQ(recently_closed.front().id, "tab-100");
    EXPECT_EQ(state.next_tab_id(), "tab-8"); // closed tabs get fresh ids when reopened
    auto session = read_session(data / "session.json");
    EXPECT_EQ(session.tabs.size(), 2u);
    EXPECT_EQ(session.active_tab_id, "tab-7");
}

TEST_F(StartupTest, RestoredTabsOffScreenLoadWhenFirstShown)
{
    save_session(R"({"version":1,"activeTabId":"tab-1","tabs":[)"
                 R"({"id":"tab-1","url":"https://a.test/","title":"A"},)"
                 R"({"id":"tab-2","url":"https://b.test/","title":"B"},)"
                 R"({"id":"tab-3","url":"https://c.test/","title":"C"}]})");
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    EXPECT_TRUE(app->run_until([&] { return app->view("page-tab-1")->url == "https://a.test/"; }));
    // The others have a page view that has loaded nothing, and keep their addresses.
    for (const char* label : { "page-tab-2", "page-tab-3" }) {
        ASSERT_TRUE(app->view(label)) << label;
        EXPECT_EQ(app->view(label)->url, "") << label;
        EXPECT_TRUE(page_load_deferred(label)) << label;
    }
    auto session = read_session(data / "session.json");
    ASSERT_EQ(session.tabs.size(), 3u);
    EXPECT_EQ(session.tabs[1].url, "https://b.test/");

    // Shown once, tab-2 loads its address, behind its rule list; tab-3 still waits.
    for (auto& tab : *state.tabs.lock())
        tab.active = tab.id == "tab-2";
    ASSERT_TRUE(position_tabs(*app, state).ok());
    EXPECT_TRUE(app->run_until([&] { return app->view("page-tab-2")->url == "https://b.test/"; }))
        << app->view("page-tab-2")->url;
    EXPECT_FALSE(page_load_deferred("page-tab-2"));
    EXPECT_EQ(app->view("page-tab-2")->rule_lists.size(), 1u);
    // Its gate is open: the page navigates on its own from here.
    EXPECT_EQ(app->raise_navigation("page-tab-2", "https://b.test/next"), NavigationDecision::Allow);
    EXPECT_EQ(app->view("page-tab-3")->url, "");
}

// A large session: what the interface asks of every page once it has the tabs (the context
// menu switch, a filter change) reaches only the page on screen. Each script sent to a page
// that has loaded nothing starts a web process for it; a thousand of them at start-up made
// the active page's own process fail to start.
TEST_F(StartupTest, LargeRestoredSessionTouchesOnlyTheShownPage)
{
    constexpr int kTabs = 300;
    std::string tabs;
    for (int i = 1; i <= kTabs; ++i)
        tabs += std::string(i > 1 ? "," : "") + R"({"id":"tab-)" + std::to_string(i) + R"(","url":"https://t)"
            + std::to_string(i) + R"(.test/","title":"T"})";
    save_session(R"({"version":1,"activeTabId":"tab-5","tabs":[)" + tabs + "]}");
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    ASSERT_TRUE(app->run_until([&] { return app->view("page-tab-5")->url == "https://t5.test/"; }));
    // Only the active page takes the keyboard; the others wait unseen.
    for (int i = 1; i <= kTabs; ++i) {
        const auto label = "page-tab-" + std::to_string(i);
        ASSERT_TRUE(app->view(label)) << label;
        EXPECT_EQ(app->view(label)->options.focus, i == 5) << label;
        EXPECT_EQ(page_load_deferred(label), i != 5) << label;
    }

    app->clear_requests();
    auto switched = app->invoke("main", "set_page_context_menu_enabled", R"({"enabled":true})");
    ASSERT_TRUE(app->run_until([&] { return switched->settled(); }));
    auto filter_off = app->invoke("main", "set_filtering_enabled", R"({"enabled":false})");
    ASSERT_TRUE(app->run_until([&] { return filter_off->settled(); }));
    ASSERT_TRUE(app->run_until([&] { return !app->requests("reload").empty(); }));
    // A tab not shown yet has no icon to tell; its page is not asked.
    EXPECT_EQ(invoke("main", "get_tab_favicon", R"({"tabId":"tab-9"})"), R"("")");
    app->run_until([] { return false; }, std::chrono::milliseconds(200));
    std::set<std::string> touched;
    for (const auto& request : app->requests()) {
        if (request.label.starts_with("page-") && request.op != "set_view_bounds")
            touched.insert(request.label);
    }
    EXPECT_EQ(touched, std::set<std::string> { "page-tab-5" });

    // Filtering is off now: a tab shown for the first time loads without the start-up rules.
    for (auto& tab : *state.tabs.lock())
        tab.active = tab.id == "tab-7";
    ASSERT_TRUE(position_tabs(*app, state).ok());
    EXPECT_TRUE(app->run_until([&] { return app->view("page-tab-7")->url == "https://t7.test/"; }));
    EXPECT_TRUE(app->view("page-tab-7")->rule_lists.empty());
    // The gate start-up closed is open: the page goes on where it is sent.
    EXPECT_EQ(app->raise_navigation("page-tab-7", "https://t7.test/next"), NavigationDecision::Allow);
}

TEST_F(StartupTest, FirstRestoredTabIsActiveWhenTheSavedOneIsGone)
{
    save_session(R"({"version":1,"activeTabId":"tab-99","tabs":[{"id":"tab-4","url":"","title":"a"},)"
                 R"({"id":"tab-5","url":"","title":"b"}]})");
    ASSERT_EQ(start().first, 0);
    auto tabs = *state.tabs.lock();
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_TRUE(tabs[0].active);
    EXPECT_FALSE(tabs[1].active);
}

TEST_F(StartupTest, AllSavedTabsRefusedGivesOneBlankTab)
{
    save_session(R"({"version":1,"activeTabId":"tab-50","tabs":[{"id":"tab-50","url":"file:///x","title":"a"}]})");
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    // The skipped tab never raised the counter.
    EXPECT_EQ(tab_ids(), std::vector<std::string> { "tab-1" });
}

TEST_F(StartupTest, UnreadableSessionIsKeptAsideAndReplaced)
{
    save_session(R"({"version":1,"tabs":[{"id":"tab-1","url":"https://a.test/","title":"A"}]})");
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("session.json.bad"), std::string::npos) << err;
    EXPECT_EQ(read_file(data / "session.json.bad").value(),
              R"({"version":1,"tabs":[{"id":"tab-1","url":"https://a.test/","title":"A"}]})");
    EXPECT_EQ(read_session(data / "session.json").tabs.size(), 1u);
}

// An unusable filter settings file is kept under a name of its own, and the starter settings
// are written in its place, so no later change silently overwrites it; a copy set aside
// earlier stays, and what a killed save left beside the file is removed. A large file is read
// on a worker, a small one at once: both the same way.
class UnusableFilterSettingsTest : public StartupTest, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(UnusableFilterSettingsTest, AreKeptAsideBesideEarlierCopies)
{
    const std::string unusable = std::string(GetParam(), ' ') + R"({"version":1,"enabled":tru)";
    fs::create_directories(data);
    ASSERT_TRUE(write_file_atomically(data / "filtering.json.bad", "earlier").ok());
    ASSERT_TRUE(write_file_atomically(data / "filtering.json", unusable).ok());
    ASSERT_TRUE(write_file_atomically(data / ".filtering.json.a1B2c3", "partial").ok());
    auto [status, err] = start();
    ASSERT_EQ(status, 0) << err;
    EXPECT_NE(err.find("filtering.json.bad-2"), std::string::npos) << err;
    EXPECT_EQ(read_file(data / "filtering.json.bad").value(), "earlier");
    EXPECT_EQ(read_file(data / "filtering.json.bad-2").value(), unusable);
    EXPECT_TRUE(FilterSettings::read(data / "filtering.json").ok());
    EXPECT_FALSE(fs::exists(data / ".filtering.json.a1B2c3"));
    EXPECT_NE(invoke("main", "get_filter_settings").find("\"acceptedRules\":51"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnusableFilterSettingsTest, ::testing::Values(0, std::size_t { 1 } << 20));

// A rule list of EasyList's size is read on a worker while the window and the tabs are made.
// The page shown at start and a launched one still load only behind its rules, and the
// interface is answered the stored settings.
class LargeFilterListTest : public StartupTest, public ::testing::WithParamInterface<bool> { };

TEST_P(LargeFilterListTest, IsReadBesideStartUpAndStillGuardsTheFirstPage)
{
    const bool launched = GetParam();
    FilterSettings settings = FilterSettings::starter().value();
    settings.compiled_rules = "[";
    for (int i = 0; i < 6000; ++i)
        settings.compiled_rules += std::string(i ? "," : "") + R"({"trigger":{"url-filter":"^https?://ads)"
            + std::to_string(i) + R"(\\.example\\.test/"},"action":{"type":"block"}})";
    settings.compiled_rules += "]";
    settings.accepted_rules = 6000;
    const auto list = rule_list_identifier(settings.compiled_rules);
    fs::create_directories(data);
    ASSERT_TRUE(FilterSettings::persist(settings, data / "filtering.json").ok());
    ASSERT_GT(fs::file_size(data / "filtering.json"), 1u << 19);
    save_session(R"({"version":1,"activeTabId":"tab-7","tabs":[{"id":"tab-7","url":"https://a.test/","title":"A"}]})");

    auto [status, err] = start(parse_launch_args(launched ? std::vector<std::string> { "zuvo", "b.test" }
                                                          : std::vector<std::string> { "zuvo" }));
    ASSERT_EQ(status, 0) << err;
    const std::string label = launched ? "page-tab-8" : "page-tab-7";
    const std::string address = launched ? "https://b.test/" : "https://a.test/";
    ASSERT_TRUE(app->run_until([&] {
        auto view = app->view(label);
        return view && view->url == address;
    }));
    EXPECT_EQ(app->view(label)->rule_lists, std::vector<std::string> { list });
    std::optional<std::size_t> rules_in, first_load;
    const auto requests = app->requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        if (request.label != label)
            continue;
        const bool made = request.op == "create_child_view";
        if (!rules_in
            && ((made && request.detail.find(" rules " + list) != std::string::npos)
                || (request.op == "add_rule_list_to_view" && request.detail == list)))
            rules_in = i;
        if (!first_load
            && ((made && request.detail.starts_with(address + " "))
                || (request.op == "load_url" && request.detail == address)))
            first_load = i;
    }
    ASSERT_TRUE(rules_in && first_load);
    EXPECT_LE(*rules_in, *first_load) << "the page loaded before its rules";
    EXPECT_NE(invoke("main", "get_filter_settings").find("\"acceptedRules\":6000"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Pages, LargeFilterListTest, ::testing::Bool());

// The order in which the stored rule lists were last used outlives a restart: the first change
// after it keeps the lists used before, and a change back to one of them finds it stored
// instead of compiling it again (EasyList takes WebKit seconds, a minute on a busy machine).
TEST_F(StartupTest, StoredRuleListsKeepTheirOrderOfUseAcrossARestart)
{
    auto change = [](HeadlessPlatform& platform, const char* domain, bool enabled) {
        auto outcome = platform.invoke("main", "set_filter_site_exception",
                                       to_compact_json(Json { { "domain", domain }, { "enabled", enabled } }));
        ASSERT_TRUE(platform.run_until([&] { return outcome->settled(); })) << domain;
        std::lock_guard lock(outcome->mutex);
        EXPECT_TRUE(outcome->ok.value_or(false)) << domain << ": " << outcome->text;
    };
    ASSERT_EQ(start().first, 0);
    change(*app, "a.example", true);
    const std::string with_a = (*state.filter_settings.lock())->compiled_rules;
    change(*app, "a.example", false);
    const std::string without = (*state.filter_settings.lock())->compiled_rules;
    ASSERT_NE(with_a, without);

    // A restart: the process goes, the files and WebKit's store stay.
    ASSERT_TRUE(wait_for_session_writes().ok());
    browser.reset();
    app.reset();
    reset_main_thread_for_tests();
    forget_rule_lists_for_tests();
    auto again = std::make_unique<HeadlessPlatform>(PlatformOptions { root / "web", root / "cache", false });
    for (const std::string* rules : { &without, &with_a })
        again->compile_rule_list(rule_list_identifier(*rules), *rules, {});
    again->clear_requests();
    BrowserState restarted;
    auto restarted_browser = std::make_unique<BrowserApp>(*again, restarted);
    ASSERT_EQ(restarted_browser->start(std::optional<LaunchRequest>()).value_or(0), 0);

    change(*again, "b.example", true);
    change(*again, "b.example", false);
    change(*again, "a.example", true);
    EXPECT_EQ((*restarted.filter_settings.lock())->compiled_rules, with_a);
    for (const std::string* rules : { &without, &with_a }) {
        for (const auto& compiled : again->requests("compile_rule_list"))
            EXPECT_NE(compiled.label, rule_list_identifier(*rules))
                << "a list used before the restart was compiled again";
    }
    (void)wait_for_session_writes();
    restarted_browser.reset();
    again.reset();
}

// Start-up opens the launch address itself, so its page starts loading beside the interface:
// in a new tab after any restored ones, active, behind the rule list, and the interface then
// finds the tab rather than a request to carry out.
struct LaunchCase {
    std::optional<std::string> session;
    std::vector<std::string> args;
    std::vector<std::string> tab_ids;
    std::string launched_url;
    bool is_private;
};

class LaunchStartupTest : public StartupTest, public ::testing::WithParamInterface<LaunchCase> { };

TEST_P(LaunchStartupTest, LaunchAddressOpensInItsOwnTabAtStart)
{
    const auto& c = GetParam();
    if (c.session)
        save_session(*c.session);
    auto [status, err] = start(parse_launch_args(c.args));
    ASSERT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(tab_ids(), c.tab_ids);
    const auto launched_id = c.tab_ids.back();
    const auto label = "page-" + launched_id;
    for (const auto& tab : *state.tabs.lock()) {
        EXPECT_EQ(tab.active, tab.id == launched_id) << tab.id;
        if (tab.id != launched_id)
            continue;
        EXPECT_EQ(tab.url, c.launched_url);
        EXPECT_EQ(tab.is_private, c.is_private);
        EXPECT_EQ(tab.window_label, "main");
    }
    auto view = app->view(label);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->options.website_data, c.is_private ? WebsiteData::Ephemeral : WebsiteData::Persistent);
    EXPECT_TRUE(view->options.focus);
    // The starter rules, compiled while the window was made, go into the view as it is made:
    // it loads its address at once, with no blank page first and no load before its rules.
    const auto starter = FilterSettings::starter();
    ASSERT_TRUE(starter.ok());
    const auto list = rule_list_identifier(starter->compiled_rules);
    EXPECT_EQ(view->options.url, c.launched_url);
    EXPECT_EQ(view->options.rule_list, list);
    EXPECT_EQ(view->rule_lists, (std::vector<std::string> { list }));
    const auto requests = app->requests();
    for (const auto& request : requests)
        EXPECT_FALSE(request.label == label && request.op == "load_url") << request.detail;
    // The window shows, and its interface loads, only after the launched page's view is made:
    // the page's web process starts first.
    std::optional<std::size_t> made, shown;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].op == "create_child_view" && requests[i].label == label && !made)
            made = i;
        if (requests[i].op == "show_window" && requests[i].label == "main" && !shown)
            shown = i;
    }
    ASSERT_TRUE(made && shown);
    EXPECT_LT(*made, *shown);
    // A restored tab that is no longer shown keeps its address and loads nothing.
    if (c.session) {
        EXPECT_EQ(app->view("page-tab-7")->url, "");
        EXPECT_TRUE(page_load_deferred("page-tab-7"));
    }

    EXPECT_EQ(read_session(data / "session.json").active_tab_id, c.is_private ? "" : launched_id);
    EXPECT_EQ(invoke(label, "take_launch_request").substr(0, 7), "error: ");
    EXPECT_EQ(invoke("main", "take_launch_request"), "null");
}

INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchStartupTest,
    ::testing::Values(
        // A first start opens no blank tab beside it.
        LaunchCase { std::nullopt, { "zuvo", "--private", "example.com" }, { "tab-1" }, "https://example.com/", true },
        // After a restored session the launched tab follows the saved ones with the next id.
        LaunchCase { R"({"version":1,"activeTabId":"tab-7","tabs":[)"
                     R"({"id":"tab-7","url":"https://a.test/","title":"A"},{"id":"tab-3","url":"","title":"B"}]})",
                     { "zuvo", "b.test" },
                     { "tab-7", "tab-3", "tab-8" },
                     "https://b.test/",
                     false }));

TEST_F(StartupTest, BadCommandLineIsIgnoredSilently)
{
    auto [status, err] = start(parse_launch_args({ "zuvo", "--private" }));
    ASSERT_EQ(status, 0);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(state.launch_request.lock()->has_value());
}

TEST_F(StartupTest, LegacyHistoryFillsTheHistoryCache)
{
    fs::create_directories(data);
    ASSERT_TRUE(
        write_file_atomically(data / "history.json",
                              R"({"version":1,"entries":[{"url":"https://old.test/","title":"Old","visitedAt":100}]})")
            .ok());
    ASSERT_EQ(start().first, 0);
    auto cache = *state.history_cache.lock();
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[0].url, "https://old.test/");
    EXPECT_TRUE(fs::exists(data / "history.json"));
}

TEST_F(StartupTest, EmptyDatabasePathCountsAsUnset)
{
    ScopedEnv empty("ZUVO_DATABASE_PATH", std::string());
    ASSERT_EQ(start().first, 0);
    EXPECT_TRUE(fs::exists(data / "browser.sqlite"));
}

TEST_F(StartupTest, DatabasePathFromTheEnvironment)
{
    ScopedEnv moved("ZUVO_DATABASE_PATH", (root / "elsewhere" / "db.sqlite").string());
    ASSERT_EQ(start().first, 0);
    EXPECT_TRUE(fs::exists(root / "elsewhere" / "db.sqlite"));
    EXPECT_FALSE(fs::exists(data / "browser.sqlite"));
    EXPECT_TRUE(fs::exists(data / "session.json"));
    EXPECT_TRUE(fs::exists(data / "filtering.json"));
}

TEST_F(StartupTest, DataDirectoryThatCannotBeCreatedEndsStartUp)
{
    ASSERT_TRUE(write_file_atomically(root / "data", "a file where the directory should be").ok());
    auto [status, err] = start();
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(err.starts_with("Failed to setup app: error encountered during setup hook: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A damaged database ends start-up: the reason goes to stderr and to a window, the process
// waits for that window to be closed, and the file is left as it was.
TEST_F(StartupTest, DamagedDatabaseEndsStartUpSayingWhyInAWindow)
{
    const std::string garbage(8192, 'x');
    fs::create_directories(data);
    ASSERT_TRUE(write_file_atomically(data / "browser.sqlite", garbage).ok());
    auto [status, err] = start();
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(err.starts_with("Failed to setup app: error encountered during setup hook: ")) << err;
    auto dialogs = app->message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Zuvo could not start");
    EXPECT_TRUE(dialogs[0].text.starts_with("Zuvo could not start: ")) << dialogs[0].text;
    EXPECT_NE(err.find(dialogs[0].text.substr(std::string("Zuvo could not start: ").size())), std::string::npos)
        << "the window and stderr give one reason: " << dialogs[0].text << " / " << err;
    std::ifstream in(data / "browser.sqlite", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// A page's change that cannot be saved (the disk full, the file taken) is said in a window, one
// at a time however many fail, and again after that window was closed.
TEST_F(StartupTest, ABackgroundSaveThatFailsIsSaidInOneWindow)
{
    save_session(R"({"version":1,"activeTabId":"tab-7","tabs":[{"id":"tab-7","url":"https://a.test/","title":"A"}]})");
    ASSERT_EQ(start().first, 0);
    ASSERT_TRUE(app->run_until([&] { return app->view("page-tab-7")->url == "https://a.test/"; }));
    ASSERT_TRUE(wait_for_session_writes().ok());
    fs::remove(data / "session.json");
    fs::create_directories(data / "session.json" / "in the way");
    app->hold_message_dialogs(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        app->raise_title("page-tab-7", "Title " + std::to_string(i));
        (void)wait_for_session_writes();
        app->run_until([] { return false; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(app->run_until([&] { return !app->message_dialogs().empty(); }));
    app->run_until([] { return false; }, std::chrono::milliseconds(50));
    auto dialogs = app->message_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Changes Not Saved");
    EXPECT_TRUE(dialogs[0].text.starts_with("Zuvo could not save its open tabs: ")) << dialogs[0].text;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not save the session"), std::string::npos);

    app->answer_held_message_dialogs(true);
    app->raise_title("page-tab-7", "Once more");
    (void)wait_for_session_writes();
    EXPECT_TRUE(app->run_until([&] { return app->message_dialogs().size() == 2; }));
    app->hold_message_dialogs(false);
    app->answer_held_message_dialogs(true);
    fs::remove_all(data / "session.json");
}

TEST_F(StartupTest, PoisonedLockEndsStartUpNamingIt)
{
    struct Case {
        const char* text;
        std::function<void(BrowserState&)> poison;
    };
    const std::vector<Case> cases = {
        { "session path lock poisoned", [](BrowserState& s) { s.session_path.poison(); } },
        { "database lock poisoned", [](BrowserState& s) { s.database.poison(); } },
        { "history lock poisoned", [](BrowserState& s) { s.history_cache.poison(); } },
        { "filter settings path lock poisoned", [](BrowserState& s) { s.filter_settings_path.poison(); } },
        { "filter settings lock poisoned", [](BrowserState& s) { s.filter_settings.poison(); } },
        { "recently closed lock poisoned", [](BrowserState& s) { s.recently_closed.poison(); } },
        { "browser state lock poisoned", [](BrowserState& s) { s.tabs.poison(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BrowserState fresh;
        c.poison(fresh);
        reset_main_thread_for_tests();
        HeadlessPlatform platform(PlatformOptions { root / "web", root / "cache", false });
        BrowserApp other(platform, fresh);
        testing::internal::CaptureStderr();
        EXPECT_EQ(other.start(std::optional<LaunchRequest>()), 101);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Failed to setup app: error encountered during setup hook: ") + c.text + "\n");
    }
    BrowserState fresh;
    fresh.launch_request.poison();
    reset_main_thread_for_tests();
    HeadlessPlatform platform(PlatformOptions { root / "web", root / "cache", false });
    BrowserApp other(platform, fresh);
    testing::internal::CaptureStderr();
    EXPECT_EQ(other.start(parse_launch_args({ "zuvo", "a.test" })), 101);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("launch request lock poisoned"), std::string::npos);
}

} // namespace
