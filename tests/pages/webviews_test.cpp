// Page views on the headless platform: creation and the filtering gate, the five handlers,
// new tabs, layout and zoom, and the download list with its commands.

#include "page_scripts.h"
#include "webviews.h"

#include "browser/activation.h"
#include "browser/siphash.h"
#include "command_context.h"
#include "commands/downloads.h"
#include "services/downloads.h"
#include "services/history.h"
#include "page_updates.h"
#include "core/main_thread.h"
#include "platform/headless/headless_platform.h"
#include "session.h"
#include "../support/table_call.h"
#include "windows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace zuvo;
using namespace zuvo::platform;
namespace fs = std::filesystem;

namespace {

// One block rule in the JSON form that WebKit content blockers use. The raw string keeps both
// backslashes, JSON decoding leaves one, and so the filter matches a literal dot as in ad.png.
// Tests also pass this same text to rule_list_identifier to name the list they expect in a view,
// so the text they compare and the text in the settings must stay the same constant.
constexpr const char* kRules = R"([{"trigger":{"url-filter":"ad\\.png"},"action":{"type":"block"}}])";

// GLib reads the XDG download directory from $XDG_CONFIG_HOME/user-dirs.dirs once per process;
// each test points it at a folder of its own and reloads it.
fs::path g_config_home;

// GoogleTest runs SetUp once before the first test and TearDown once after the last, so the folder
// is shared by the whole run. Tests change the user-dirs.dirs file inside it and leave
// XDG_CONFIG_HOME alone.
class XdgEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, which is why it gets the writable
        // buffer of the string. After the call the string holds the name of the folder that was
        // really made.
        std::string pattern = (fs::temp_directory_path() / "zuvo-pages-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        g_config_home = pattern;
        ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(g_config_home); }
};

// The registration happens during static initialization, before the tests run; the constant exists
// so that its initializer makes the call. GoogleTest takes ownership of the environment, so
// nothing here deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XdgEnvironment);

// The stream is a temporary, destroyed at the end of its statement, so the file is flushed and
// closed before GLib is told to read it again. Keeping the stream in a named variable would let
// the reload see an empty or partial file.
void point_downloads_at(const fs::path& directory)
{
    std::ofstream(g_config_home / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << directory.string() << "\"\n";
    // Without this GLib goes on answering with the directory it cached for an earlier test, whose
    // folder is removed by then.
    g_reload_user_special_dirs_cache();
}

// Gives each test a platform, a browser state and a temporary folder of its own. TearDown resets
// app while state is still alive; left to the destructor, state would go first, since it is
// declared last.
class PageViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zuvo-pages-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        downloads_dir = root / "Downloads";
        point_downloads_at(downloads_dir);
        reset_main_thread_for_tests();
        tracker().reset({}); // rate windows of tabs of earlier tests with the same ids
        // What start-up subscribes: visits go to the history, downloads to the list.
        services::install_history_recording();
        services::install_downloads();
        app = std::make_unique<HeadlessPlatform>(PlatformOptions { root / "web", root / "cache", false });
        ASSERT_TRUE(app->create_window({ .label = "main" }).ok());
        *state.filter_settings.lock() = FilterSettings {};
        // The optional is filled and filtering switched off, so a plain add_tab loads its address
        // without waiting for rules. This differs from an empty optional, which stands for
        // settings that are still being read, as in
        // ARestoredPageShownWhileTheFilterSettingsAreReadWaitsForThem.
        state.filter_settings.lock()->value().enabled = false;
    }
    void TearDown() override
    {
        (void)wait_for_session_writes(); // nothing is written into the folder as it goes
        // Monitors hold the state; they end within a tick once no entry is downloading.
        if (auto list = state.downloads.lock())
            for (auto& entry : *list)
                entry.status = DownloadStatus::Failed;
        // The lock taken in the if above is released by now, so the monitors can look at the
        // entries while the loop turns. This has to come before app.reset(), because the loop
        // belongs to the platform. The wait gives up after five seconds.
        app->run_until([] { return services::running_download_monitors() == 0; }, std::chrono::seconds(5));
        app.reset();
        reset_main_thread_for_tests();
        fs::remove_all(root);
    }

    // A tab with its page view, as the tab commands make them.
    std::string add_tab(bool active, const std::string& url = "https://example.com/", bool is_private = false,
                        const std::string& window = "main")
    {
        // A fresh state numbers its tabs from tab-1, and the page label puts "page-" in front.
        // NavigationPolicyAllowsOnlyWebsitesInTheMainFrame relies on this when it writes
        // page-tab-1 out.
        auto id = state.next_tab_id();
        // The tab list is locked after this call, not around it, so making the view is free to use
        // the state. The last argument is the focus option, which here follows whether the tab is
        // active.
        EXPECT_TRUE(
            create_page_webview_with_focus(*app, state, id, url, kDefaultViewBounds, is_private, window, active).ok());
        auto tabs = state.tabs.lock();
        // Keeps a window at no more than one active tab: the others of the same window are
        // switched off before the new one is added. Tabs of other windows keep their flag.
        if (active)
            for (auto& tab : *tabs)
                if (tab.window_label == window)
                    tab.active = false;
        tabs->push_back(TabState::new_in_window(id, url, active, is_private, window));
        return id;
    }
    // Gives a copy, so a caller sees the fields as they stood at that moment and must ask again
    // after a further event. An unknown id is recorded as a failure and an empty TabState goes
    // back, which lets the test run on to its other checks.
    TabState tab(const std::string& id)
    {
        for (const auto& t : *state.tabs.lock())
            if (t.id == id)
                return t;
        ADD_FAILURE() << "no tab " << id;
        return {};
    }
    // Needs the optional that SetUp filled, since it writes through it. The tests call it before
    // add_tab, because a view made while the rules are on but not yet loaded starts at about:blank
    // in place of its address.
    void enable_filtering()
    {
        auto settings = state.filter_settings.lock();
        (*settings)->enabled = true;
        (*settings)->compiled_rules = kRules;
    }
    // The label alone decides who is calling: "main" stands for the browser UI, and a page label
    // for a web page, which the download commands refuse.
    CommandContext context(const std::string& label) { return { Caller { label, label, {} }, *app, state }; }
    // Lists the load requests made for one view, oldest first. The address a view was created with
    // is not among them, so an empty result means that nothing was loaded after creation, and
    // tests read view->url for the rest.
    std::vector<std::string> loads(const std::string& label)
    {
        std::vector<std::string> urls;
        for (const auto& request : app->requests("load_url"))
            if (request.label == label)
                urls.push_back(request.detail);
        return urls;
    }

    fs::path root;
    fs::path downloads_dir;
    std::unique_ptr<HeadlessPlatform> app;
    BrowserState state;
};

TEST_F(PageViews, CreationGivesTheViewItsSettings)
{
    state.page_context_menu_enabled = true;
    // The size is given as 0 by -5 on purpose: the view must come out 1 by 1 while the position
    // 10, 20 stays as it is. The first flag makes the page private, which shows up as ephemeral
    // website data, and the last one is the focus.
    ASSERT_TRUE(create_page_webview_with_focus(*app, state, "tab-7", "https://example.com/a", { 10, 20, 0, -5 }, true,
                                               "main", false)
                    .ok());
    auto view = app->view("page-tab-7");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->url, "https://example.com/a");
    EXPECT_EQ(view->bounds, (Rect { 10, 20, 1, 1 }));
    EXPECT_EQ(view->options.website_data, WebsiteData::Ephemeral);
    EXPECT_FALSE(view->options.focus);
    // The six scripts in order, each in its world; the address sync in two halves.
    const std::vector<InitScript> expected = {
        { std::string(PAGE_ERRORS_SCRIPT), ScriptWorld::Page },
        { std::string(PAGE_FOCUS_SCRIPT), ScriptWorld::Browser },
        { "window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = true;", ScriptWorld::Browser },
        { page_context_menu_script(), ScriptWorld::Browser },
        { std::string(LINK_HOOK_SCRIPT), ScriptWorld::Browser },
        { std::string(HISTORY_SYNC_PAGE_SCRIPT), ScriptWorld::Page },
        { std::string(HISTORY_SYNC_SCRIPT), ScriptWorld::Browser },
    };
    ASSERT_TRUE(view->options.init_scripts);
    // Compares the order as well as the content and the world of the scripts. A script that is
    // added, moved or put in the other world has to be entered in the list above too.
    EXPECT_EQ(*view->options.init_scripts, expected);
    for (const auto& script : *view->options.init_scripts) {
        EXPECT_FALSE(script.source.empty());
        // The menu never publishes its labels to the page.
        EXPECT_EQ(script.source.find("EXPOSE_MENU_ITEMS"), std::string::npos);
    }
    // Proves that the search in the loop means something: the template does contain the marker,
    // and page_context_menu_script() hands it out replaced. If the marker were renamed in the
    // template alone, the loop would go on passing and this line would fail.
    EXPECT_NE(std::string(PAGE_CONTEXT_MENU_SCRIPT).find("EXPOSE_MENU_ITEMS"), std::string::npos);

    // Views made with the switch in one state share one copy of the scripts (a large restored
    // session makes a view for each tab); the other state has its own, with the switch off.
    ASSERT_TRUE(create_page_webview_with_focus(*app, state, "tab-9", "https://example.com/b", kDefaultViewBounds, false,
                                               "main", false)
                    .ok());
    // tab-7 is private and tab-9 is not, so the shared copy depends on the menu switch and not on
    // the kind of tab.
    EXPECT_EQ(app->view("page-tab-9")->options.init_scripts, view->options.init_scripts);
    state.page_context_menu_enabled = false;
    ASSERT_TRUE(create_page_webview_with_focus(*app, state, "tab-10", "https://example.com/c", kDefaultViewBounds,
                                               false, "main", false)
                    .ok());
    // With the switch off, entry 2 carries false, while entry 3, the menu script, is the same as
    // before. The state of the switch is thus told by the flag script alone.
    const auto switched_off = app->view("page-tab-10")->options.init_scripts;
    ASSERT_TRUE(switched_off);
    EXPECT_EQ((*switched_off)[2].source, "window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = false;");
    EXPECT_EQ((*switched_off)[3], expected[3]);

    // browser-window-9 was not created. The call must report that and leave no view behind, which
    // the check after it confirms.
    EXPECT_EQ(create_page_webview_with_focus(*app, state, "tab-8", "https://example.com/", kDefaultViewBounds, false,
                                             "browser-window-9", true)
                  .message(),
              "Browser window is unavailable");
    EXPECT_FALSE(app->has_view("page-tab-8"));
}

TEST_F(PageViews, NavigationPolicyAllowsOnlyWebsitesInTheMainFrame)
{
    add_tab(true);
    struct Case {
        std::string url;
        bool main_frame;
        NavigationDecision expected;
    };
    // about:blank and data: appear twice because the frame decides: as the main page they are
    // refused, and inside a frame they are allowed. Plain http passes, also to a loopback address
    // with a port, and text without a scheme counts as no website.
    const Case cases[] = {
        { "https://example.com/next", true, NavigationDecision::Allow },
        { "http://127.0.0.1:8080/", true, NavigationDecision::Allow },
        { "file:///etc/passwd", true, NavigationDecision::Refuse },
        { "data:text/html,hi", true, NavigationDecision::Refuse },
        { "about:blank", true, NavigationDecision::Refuse },
        { "javascript:alert(1)", true, NavigationDecision::Refuse },
        { "no scheme", true, NavigationDecision::Refuse },
        { "about:blank", false, NavigationDecision::Allow },
        { "data:text/html,frame", false, NavigationDecision::Allow },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app->raise_navigation("page-tab-1", c.url, c.main_frame), c.expected) << c.url;
}

TEST_F(PageViews, FilteringGateLoadsTheNewestAddressOnceTheRulesAreIn)
{
    enable_filtering();
    const auto id = add_tab(true, "https://example.com/first");
    const auto label = page_label(id);
    // The list is not loaded yet, so the view starts empty and its real address is held back.
    // Starting at the address itself would let the page fetch before the rules apply.
    EXPECT_EQ(app->view(label)->url, "about:blank");
    // Asked for before the list is in: refused, the newest kept.
    EXPECT_EQ(app->raise_navigation(label, "https://example.com/second"), NavigationDecision::Refuse);
    // A refused address that is no website must not replace the one being kept. The load that
    // follows goes to /second: not to /first, which /second displaced, and not to this file.
    EXPECT_EQ(app->raise_navigation(label, "file:///tmp/x"), NavigationDecision::Refuse);
    // The rules get in while the loop turns, and the kept address is loaded after that. From then
    // on a navigation is allowed straight away, as /third shows.
    ASSERT_TRUE(app->run_until([&] { return !loads(label).empty(); }));
    EXPECT_EQ(loads(label), (std::vector<std::string> { "https://example.com/second" }));
    EXPECT_EQ(app->view(label)->rule_lists.size(), 1u);
    EXPECT_EQ(app->raise_navigation(label, "https://example.com/third"), NavigationDecision::Allow);

    // A blank tab's page loads nothing, and nothing is installed into it, until it has an
    // address; that first address then goes in behind the rules like any first load.
    const auto blank = page_label(add_tab(false, "about:blank"));
    // The condition is never true, so this just lets the loop run for 100 ms, long enough for an
    // unwanted load to show itself. The result says nothing and is not looked at.
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(loads(blank).empty());
    EXPECT_TRUE(app->view(blank)->rule_lists.empty());
    // The gate is closed for a blank tab as well. The address given to load_page comes after this
    // one and is the single load that follows.
    EXPECT_EQ(app->raise_navigation(blank, "https://example.com/early"), NavigationDecision::Refuse);
    ASSERT_TRUE(load_page(*app, state, blank, "https://example.com/").ok());
    ASSERT_TRUE(app->run_until([&] { return !loads(blank).empty(); }));
    EXPECT_EQ(loads(blank), (std::vector<std::string> { "https://example.com/" }));
    EXPECT_EQ(app->view(blank)->rule_lists.size(), 1u);
    EXPECT_EQ(app->raise_navigation(blank, "https://example.com/next"), NavigationDecision::Allow);
}

TEST_F(PageViews, PagesMadeOnceTheRulesAreLoadedTakeThemAtCreation)
{
    enable_filtering();
    const auto first = page_label(add_tab(true, "https://example.com/first"));
    // Waiting for the first load is what puts the list in place: the page loads once its rules are
    // in, so a load seen here means the pages made below find the list ready.
    ASSERT_TRUE(app->run_until([&] { return !loads(first).empty(); }));
    const auto list = rule_list_identifier(kRules);

    // The list is loaded: the next page starts at its address with the list already in.
    const auto second = page_label(add_tab(true, "https://example.com/second"));
    // No about:blank stage and no wait: the address and the list are both there as soon as the
    // view exists, before the loop has turned.
    EXPECT_EQ(app->view(second)->url, "https://example.com/second");
    EXPECT_EQ(app->view(second)->rule_lists, (std::vector<std::string> { list }));
    EXPECT_EQ(app->raise_navigation(second, "https://example.com/next"), NavigationDecision::Allow);

    // Made on another thread it still waits behind the gate (a refusal there would be lost).
    std::string third;
    // The join blocks the main thread while the page is being made, so creation on a worker must
    // finish without the main loop turning. It also makes it fine to read third afterwards without
    // a lock.
    std::thread([&] { third = page_label(add_tab(false, "https://example.com/third")); }).join();
    ASSERT_TRUE(app->run_until([&] { return !loads(third).empty(); }));
    // options.url keeps the address given at creation, whereas url follows the loads. By now the
    // page has moved on, so the first of the two shows that it began empty.
    EXPECT_EQ(app->view(third)->options.url, "about:blank");
    EXPECT_EQ(loads(third), (std::vector<std::string> { "https://example.com/third" }));

    // The list went from the store meanwhile: the page waits at the gate until it is back.
    std::optional<Status> removed;
    // The removal finishes through a callback that writes to a local variable, so the test must
    // see it answered before it goes on. Until then the store could still hold the list, and the
    // fourth page might take it at creation.
    app->remove_rule_list(list, [&](Status status) { removed = status; });
    ASSERT_TRUE(app->run_until([&] { return removed.has_value(); }));
    const auto fourth = page_label(add_tab(true, "https://example.com/fourth"));
    EXPECT_EQ(app->view(fourth)->url, "about:blank");
    ASSERT_TRUE(app->run_until([&] { return !loads(fourth).empty(); }));
    // The identifier comes from the text of the rules, so the list that was put back carries the
    // same name as the removed one.
    EXPECT_EQ(app->view(fourth)->rule_lists, (std::vector<std::string> { list }));
}

// Start-up reads a large filter list on a worker: a restored page shown meanwhile loads nothing
// (the thread goes on), then loads behind the rules the read gave once it is taken in.
TEST_F(PageViews, ARestoredPageShownWhileTheFilterSettingsAreReadWaitsForThem)
{
    // An empty optional means that the settings are not known yet, which is not the same as
    // filtering being off. A page must then neither load unfiltered nor block the thread for the
    // read.
    state.filter_settings.lock()->reset();
    auto [sender, receiver] = oneshot<Result<FilterSettings>>();
    // The test plays the worker: it keeps the sending end and leaves the receiving end where
    // finish_filter_settings_read takes it, so the read ends exactly when the test says so.
    state.filter_settings_read.lock()->pending = std::move(receiver);
    const std::string id = state.next_tab_id();
    const auto label = page_label(id);
    ASSERT_TRUE(
        create_restored_page_webview(*app, state, id, "https://example.com/restored", kDefaultViewBounds, "main", true)
            .ok());
    state.tabs.lock()->push_back(TabState::new_in_window(id, "https://example.com/restored", true, false, "main"));
    // Showing the active page is the step that asks for its load. It has to return with success
    // although the settings are missing; a wait here would hang, since the value is sent further
    // down on this same thread.
    ASSERT_TRUE(position_tabs(*app, state).ok());
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(loads(label).empty());
    // This refused address is not taken up later: the load at the end is the restored one. That
    // differs from the gate test, where a refused newer address replaces the first.
    EXPECT_EQ(app->raise_navigation(label, "https://example.com/early"), NavigationDecision::Refuse);

    FilterSettings read;
    // enabled is left at its default, which has to be on for the rule list to reach the page at
    // the end. This is also why SetUp switches it off by hand.
    read.compiled_rules = kRules;
    sender.send(std::move(read));
    auto waiting = state.finish_filter_settings_read();
    ASSERT_TRUE(waiting.ok());
    // The work that waited for the settings is handed back to the caller, who has to run it. If it
    // were dropped, the restored page would stay empty.
    for (const auto& then : waiting.value())
        then();
    ASSERT_TRUE(app->run_until([&] { return !loads(label).empty(); }));
    EXPECT_EQ(loads(label), (std::vector<std::string> { "https://example.com/restored" }));
    EXPECT_EQ(app->view(label)->rule_lists, (std::vector<std::string> { rule_list_identifier(kRules) }));
}

TEST_F(PageViews, LoadAndTitleEventsReachTheTab)
{
    const auto id = add_tab(true, "https://example.com/");
    const auto label = page_label(id);
    app->raise_page_load(label, "https://example.com/a", LoadEvent::Started);
    EXPECT_TRUE(tab(id).loading);
    EXPECT_EQ(tab(id).url, "https://example.com/a");
    app->raise_page_load(label, "https://example.com/a", LoadEvent::Finished);
    EXPECT_FALSE(tab(id).loading);
    EXPECT_TRUE(tab(id).can_go_back);
    // A start at about:blank is ignored: the tab neither shows it nor begins to load, and keeps
    // /a. The gate puts views at about:blank, and the user should not see that address take the
    // place of the page's own.
    app->raise_page_load(label, "about:blank", LoadEvent::Started);
    EXPECT_FALSE(tab(id).loading);
    EXPECT_EQ(tab(id).url, "https://example.com/a");

    // A title of white space alone becomes "New Tab", but one with any text in it is kept as it
    // came, including the spaces around it.
    app->raise_title(label, "  \t ");
    EXPECT_EQ(tab(id).title, "New Tab");
    app->raise_title(label, " Spaced ");
    EXPECT_EQ(tab(id).title, " Spaced ");
    EXPECT_FALSE(app->events_to("main").empty());
    EXPECT_EQ(app->events_to("main").back().name, "browser://tabs-changed");
    // The flag script follows every finished load.
    bool flag_written = false;
    for (const auto& script : app->scripts())
        flag_written = flag_written || script.script == "window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ = false;";
    EXPECT_TRUE(flag_written);
}

// The engine starts a step back or forward at the address of the document still shown (a new
// address and a reload at their own): the tab shows where it goes from the start of the load.
TEST_F(PageViews, AStepThroughTheHistoryShowsItsAddressFromTheStart)
{
    const auto id = add_tab(true, "about:blank");
    const auto label = page_label(id);
    const std::string a = "https://example.com/a", b = "https://example.com/b", c = "https://example.com/c";
    // Moves the place in the tab's own history and tells the engine nothing; the events raised
    // afterwards stand for its answer. From b with a behind it, a step back makes the tab show a
    // at once, not yet loading.
    auto step = [&](bool forward) {
        auto tabs = state.tabs.lock();
        for (auto& t : *tabs)
            if (t.id == id)
                t.move_history(forward);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string shown;
        bool loading;
    };
    // The address is captured by copy so that the stored action does not hang on the argument, and
    // the rest by reference, since it lives as long as the test.
    auto started
        = [&](const std::string& url) { return [&, url] { app->raise_page_load(label, url, LoadEvent::Started); }; };
    auto finished
        = [&](const std::string& url) { return [&, url] { app->raise_page_load(label, url, LoadEvent::Finished); }; };
    // The same event means two things. After the step back, a start at b is the page being left,
    // so the tab goes on showing a. Later, with no step pending, a start at b is a reload and the
    // tab shows b. The rows build on each other, so one cannot be moved or taken out alone.
    const std::vector<Step> steps {
        { "a new address starts at its own", started(a), a, true },
        { "and ends there", finished(a), a, false },
        { "b", started(b), b, true },
        { "b ends", finished(b), b, false },
        { "back", [&] { step(false); }, a, false },
        { "the engine starts it at b", started(b), a, true },
        { "and ends at a", finished(a), a, false },
        { "forward", [&] { step(true); }, b, false },
        { "the engine starts it at a", started(a), b, true },
        { "and ends at b", finished(b), b, false },
        { "a reload starts and ends where it is", started(b), b, true },
        { "the reload ends", finished(b), b, false },
        { "a link starts at its own address", started(c), c, true },
        { "and ends there", finished(c), c, false },
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(tab(id).url, s.shown) << s.what;
        EXPECT_EQ(tab(id).loading, s.loading) << s.what;
    }
}

TEST_F(PageViews, TitleChangesOfOneTurnAreSentAndWrittenOnceWithTheNewest)
{
    const auto id = add_tab(true, "https://example.com/");
    const auto label = page_label(id);
    *state.session_path.lock() = root / "session.json";
    // Reads the title of the first tab out of each tabs-changed event, oldest first. Index 0 is
    // enough because the test has a single tab.
    auto title_snapshots = [&] {
        std::vector<std::string> titles;
        for (const auto& event : app->events_to("main"))
            if (event.name == "browser://tabs-changed")
                titles.push_back(parse_json(event.payload_json).value()["tabs"][0]["title"].get<std::string>());
        return titles;
    };
    const auto before = title_snapshots().size();
    // The loop does not turn between these calls, so all 200 titles fall into one turn. The tab
    // takes each at once, while the event to the window is put off.
    for (int i = 1; i <= 200; ++i)
        app->raise_title(label, "Title " + std::to_string(i));
    // The tab has the newest title at once; the windows hear of it once, at the end of the turn.
    EXPECT_EQ(tab(id).title, "Title 200");
    EXPECT_EQ(title_snapshots().size(), before);
    ASSERT_TRUE(app->run_until([&] { return title_snapshots().size() > before; }));
    // Gives a second snapshot time to appear. Without this wait the count after it would be
    // checked right after the first one arrived and could miss it.
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(title_snapshots().size(), before + 1);
    EXPECT_EQ(title_snapshots().back(), "Title 200");
    // Session writes go on in the background, so the file is read after they have ended. Reading
    // earlier could find no file or an older title.
    ASSERT_TRUE(wait_for_session_writes().ok());
    auto saved = read_session(root / "session.json");
    ASSERT_EQ(saved.tabs.size(), 1u);
    EXPECT_EQ(saved.tabs[0].title, "Title 200");

    // A page view closed before the turn ends sends nothing more.
    app->raise_title(label, "Gone");
    // The update for "Gone" is still pending when its view closes and must be dropped with it, so
    // the count stays where it was.
    ASSERT_TRUE(app->close_view(label).ok());
    app->run_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(title_snapshots().size(), before + 1);
}

TEST_F(PageViews, ATitleLoopReachesTheWindowAtABoundedPaceAndLongTitlesAreCut)
{
    const auto id = add_tab(true, "https://example.com/");
    const auto label = page_label(id);
    *state.session_path.lock() = root / "session.json";
    auto snapshots = [&] {
        std::size_t count = 0;
        for (const auto& event : app->events_to("main"))
            count += event.name == "browser://tabs-changed";
        return count;
    };
    const auto before = snapshots();
    const auto start = std::chrono::steady_clock::now();
    // A title of a megabyte, rewritten at every turn of the loop.
    const std::string huge(1 << 20, 'x');
    for (int i = 1; i <= 200; ++i) {
        app->raise_title(label, std::to_string(i) + huge);
        // Lets the loop turn after each title. Merging within one turn can no longer hold the
        // number of events down here, so what the test measures is the pace between turns.
        app->run_until([] { return false; }, std::chrono::milliseconds(1));
    }
    // The digits of the last round take three bytes, which leaves kMaxKeptTitleBytes - 3 for the
    // letters. The cut counts the whole title, not the part after the number.
    EXPECT_EQ(tab(id).title, "200" + huge.substr(0, kMaxKeptTitleBytes - 3));
    // Waits for the snapshot that carries the last title. The quote before 200 ties the match to
    // the start of the title, so the same digits elsewhere in the payload do not count.
    ASSERT_TRUE(app->run_until([&] {
        auto events = app->events_to("main");
        return !events.empty() && events.back().name == "browser://tabs-changed"
            && events.back().payload_json.find("\"200xxx") != std::string::npos;
    }));
    const auto took = std::chrono::steady_clock::now() - start;
    // The division gives whole intervals, and two more are allowed for the ends of the measured
    // time. If 4.5 intervals went by, 4 + 2 = 6 snapshots pass. The limit follows the time really
    // taken, so a slow machine does not break the test.
    EXPECT_LE(snapshots() - before, std::size_t(took / kPageUpdateInterval) + 2);
    ASSERT_TRUE(wait_for_session_writes().ok());
    EXPECT_EQ(read_session(root / "session.json").tabs.at(0).title.size(), kMaxKeptTitleBytes);
    // Cut between characters: a title of two-byte letters keeps whole ones.
    std::string letters;
    for (int i = 0; i < 3000; ++i)
        letters += "\xc3\xa9";
    const auto sent = snapshots();
    app->raise_title(label, "x" + letters);
    // The x takes one byte and each letter two, so whole letters end at odd lengths. The limit is
    // even: with a limit of 8, x and three letters make 7 bytes, and an eighth would be half a
    // letter. Hence the result is one byte short of the limit.
    EXPECT_EQ(tab(id).title.size(), kMaxKeptTitleBytes - 1);
    // Its paced snapshot and session write go out before the test's folder is removed.
    ASSERT_TRUE(app->run_until([&] { return snapshots() > sent; }));
    ASSERT_TRUE(wait_for_session_writes().ok());
}

// The engine's events in the orders WebKitGTK delivers them: a load's start names the address
// still shown, the title is cleared when the new document commits, and its new title comes
// before or after the end of the load. Each visit keeps its own page's title.
TEST_F(PageViews, VisitsTakeTheTitleOfTheirOwnPage)
{
    struct Event {
        char kind; // 's' load started, 'f' load finished, 'x' load abandoned, 'e' load failed,
                   // 't' title
        std::string text; // the address or the title
    };
    struct Case {
        const char* name;
        bool is_private;
        std::vector<Event> events;
        std::vector<std::string> visits; // "url title", oldest first
    };
    const std::string a = "https://a.test/", b = "https://b.test/";
    // In the link case the second start still names a and the end names b, so the visit to b can
    // come from the end alone. The empty title in between belongs to the page that is coming and
    // must not wipe the stored title of a. The abandoned and failed cases add no visit, whatever
    // titles follow.
    const std::vector<Case> cases {
        { "title after the end", false, { { 's', a }, { 'f', a }, { 't', "A" } }, { a + " A" } },
        { "title before the end", false, { { 's', a }, { 't', "A" }, { 'f', a } }, { a + " A" } },
        { "link: start at the old address, cleared title, new title after the end",
          false,
          { { 's', a }, { 'f', a }, { 't', "A" }, { 's', a }, { 't', "" }, { 'f', b }, { 't', "B" } },
          { a + " A", b + " B" } },
        { "back: the old title comes back before the end",
          false,
          { { 's', a },
            { 't', "A" },
            { 'f', a },
            { 's', a },
            { 't', "" },
            { 't', "B" },
            { 'f', b },
            { 's', b },
            { 't', "" },
            { 't', "A" },
            { 'f', a } },
          { a + " A", b + " B", a + " A" } },
        { "a page that retitles itself later",
          false,
          { { 's', a }, { 't', "A" }, { 'f', a }, { 't', "A2" } },
          { a + " A2" } },
        { "a page without a title",
          false,
          { { 's', a }, { 't', "A" }, { 'f', a }, { 's', a }, { 't', "" }, { 'f', b } },
          { a + " A", b + " " } },
        { "a load that became a download: no visit, and the page shown keeps its own",
          false,
          { { 's', a }, { 't', "A" }, { 'f', a }, { 's', a }, { 'x', a }, { 't', "A2" } },
          { a + " A2" } },
        { "a load that failed: the page of its reason is no visit, and retitles none",
          false,
          { { 's', a }, { 't', "A" }, { 'f', a }, { 's', b }, { 'x', a }, { 's', b }, { 'e', b }, { 't', "" } },
          { a + " A" } },
        { "private", true, { { 's', a }, { 't', "A" }, { 'f', a }, { 't', "A2" } }, {} },
    };
    auto database = BrowserDatabase::open((root / "browser.sqlite").string());
    ASSERT_TRUE(database.ok()) << database.message();
    *state.database.lock() = std::move(database.value());
    for (const auto& c : cases) {
        // The cases share one database and each compares the complete list of visits, so what the
        // case before left has to go first.
        ASSERT_TRUE(state.database.lock()->value().clear_history().ok());
        // A new tab for each case, so that no history, pending step or title is carried over from
        // the one before.
        const auto label = page_label(add_tab(true, "about:blank", c.is_private));
        for (const auto& event : c.events) {
            if (event.kind == 't')
                app->raise_title(label, event.text);
            else
                app->raise_page_load(label, event.text,
                                     event.kind == 'f'       ? LoadEvent::Finished
                                         : event.kind == 'x' ? LoadEvent::Abandoned
                                         : event.kind == 'e' ? LoadEvent::Failed
                                                             : LoadEvent::Started);
            // Turns the loop after each event, so the events arrive one by one, as from an engine,
            // and are not merged within a turn.
            app->run_until([] { return false; }, std::chrono::milliseconds(5));
        }
        // The database gives the newest visit first, so the list is walked backwards to match the
        // order of the cases. Address and title are joined by a space, which is why a page without
        // a title is expected as its address with a space at the end.
        auto stored_visits = [&] {
            std::vector<std::string> visits;
            auto stored = state.database.lock()->value().history(std::nullopt, 100);
            EXPECT_TRUE(stored.ok()) << stored.message();
            if (stored.ok())
                for (auto it = stored->rbegin(); it != stored->rend(); ++it)
                    visits.push_back(it->url + " " + it->title);
            return visits;
        };
        // Title changes go out at a bounded pace, the newest last.
        app->run_until([&] { return stored_visits() == c.visits; }, std::chrono::seconds(5));
        // Compares again after the wait, whose result is not looked at, because this prints the
        // visits that were found and the name of the case.
        EXPECT_EQ(stored_visits(), c.visits) << c.name;
    }
}

TEST_F(PageViews, NewTabsInForegroundAndBackground)
{
    const auto first = add_tab(true);
    // tab-99 does not exist; the entry is there to show whether opening a tab keeps the window's
    // split or ends it.
    state.split_layouts.lock()->emplace("main", SplitLayout { first, "tab-99" });

    auto background = open_url_in_new_tab(*app, state, "example.org", false, "main", true);
    ASSERT_TRUE(background.ok()) << background.message();
    EXPECT_TRUE(tab(first).active);
    EXPECT_FALSE(tab(*background).active);
    EXPECT_EQ(tab(*background).url, "https://example.org/");
    EXPECT_TRUE(state.split_layouts.lock()->contains("main"));

    // A window request from a page opens in the foreground: the source tab gives up its active
    // flag, the new view takes the focus, and the window's split ends.
    auto routed = route_webview_new_window_request(*app, state, first, "https://example.net/x");
    ASSERT_TRUE(routed.ok()) << routed.message();
    EXPECT_FALSE(tab(first).active);
    EXPECT_TRUE(tab(*routed).active);
    EXPECT_FALSE(state.split_layouts.lock()->contains("main"));
    EXPECT_EQ(app->view(page_label(*routed))->url, "https://example.net/x");
    EXPECT_TRUE(app->view(page_label(*routed))->options.focus);

    // The source decides the window and the privacy of the new tab, so with an unknown source the
    // request is refused and no default is chosen.
    EXPECT_EQ(route_webview_new_window_request(*app, state, "tab-404", "https://example.net/").message(),
              "The source tab no longer exists");
    EXPECT_FALSE(open_url_in_new_tab(*app, state, "file:///etc/passwd", false, "main", false).ok());

    // A private source gives a private tab that still knows its address.
    const auto secret = add_tab(false, "https://example.com/", true);
    auto private_tab = route_webview_new_window_request(*app, state, secret, "https://example.com/p");
    ASSERT_TRUE(private_tab.ok());
    EXPECT_TRUE(tab(*private_tab).is_private);
    EXPECT_EQ(tab(*private_tab).url, "https://example.com/p");
    EXPECT_EQ(app->view(page_label(*private_tab))->options.website_data, WebsiteData::Ephemeral);
}

TEST_F(PageViews, LayoutParksAllButTheActivePage)
{
    const auto first = add_tab(true);
    // Adding a second active tab switches the first one off, so first is a background page from
    // here on.
    const auto second = add_tab(true);
    const auto blank = add_tab(false, "");
    state.view_bounds.lock()->emplace("main", ViewBounds { 100, 50, 900, 700 });
    ASSERT_TRUE(position_tabs(*app, state).ok());
    EXPECT_EQ(app->view(page_label(second))->bounds, (Rect { 100, 50, 900, 700 }));
    // A page that is not shown is moved far outside the window at its full size, not shrunk or
    // closed. The tab with an empty address is treated in the same way.
    EXPECT_EQ(app->view(page_label(first))->bounds, (Rect { 20000, 20000, 900, 700 }));
    EXPECT_EQ(app->view(page_label(blank))->bounds, (Rect { 20000, 20000, 900, 700 }));

    state.settings_open_windows.lock()->insert("main");
    ASSERT_TRUE(position_tabs(*app, state).ok());
    // With the settings open even the active page is parked, because the page views would
    // otherwise lie over the settings.
    EXPECT_EQ(app->view(page_label(second))->bounds, (Rect { 20000, 20000, 900, 700 }));
}

TEST_F(PageViews, SplitOverlayFollowsTheShownSplit)
{
    const auto first = add_tab(true);
    const auto second = add_tab(false);
    const auto other = add_tab(false);
    // The width makes the sums come out whole: 1006 less 6 for the divider leaves 1000, half of it
    // is 500, so the second pane starts at 500 + 6 = 506.
    state.view_bounds.lock()->emplace("main", ViewBounds { 0, 0, 1006, 700 });
    state.split_layouts.lock()->emplace("main", SplitLayout { first, second, SplitOrientation::Horizontal, 50 });
    // The active tab is in the second pane, which is why first_pane_highlighted is false below.
    for (auto& tab : *state.tabs.lock())
        tab.active = tab.id == second;
    ASSERT_TRUE(position_tabs(*app, state).ok());
    auto overlay = app->split_overlay("main");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->window_label, "main");
    EXPECT_TRUE(overlay->state.side_by_side);
    EXPECT_FALSE(overlay->state.first_pane_highlighted);
    EXPECT_EQ(overlay->state.first_pane_frame, (Rect { 0, 0, 500, 700 }));
    EXPECT_EQ(overlay->state.second_pane_frame, (Rect { 506, 0, 500, 700 }));
    EXPECT_EQ(app->view(page_label(other))->bounds.x, 20000);
    app->raise_split_resize("main", 30);
    const auto events = app->events_to("main");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "browser://split-resize");
    // The payload is the bare number, not an object, so a listener reads the percentage directly.
    EXPECT_EQ(events.back().payload_json, "30");

    // The settings page hides the overlay but keeps both panes in place.
    state.settings_open_windows.lock()->insert("main");
    ASSERT_TRUE(position_tabs(*app, state).ok());
    EXPECT_FALSE(app->split_overlay("main"));
    EXPECT_EQ(app->view(page_label(second))->bounds, (Rect { 506, 0, 500, 700 }));
    state.settings_open_windows.lock()->clear();

    // Another tab active: the split is not shown any more.
    ASSERT_TRUE(position_tabs(*app, state).ok());
    // Shows the overlay back in place once the settings are closed. Without this step the absence
    // checked further down could be left over from the settings and not come from the change of
    // tab.
    ASSERT_TRUE(app->split_overlay("main"));
    for (auto& tab : *state.tabs.lock())
        tab.active = tab.id == other;
    ASSERT_TRUE(position_tabs(*app, state).ok());
    EXPECT_FALSE(app->split_overlay("main"));
}

TEST_F(PageViews, ZoomFollowsTheActiveTab)
{
    const auto id = add_tab(true);
    ASSERT_TRUE(adjust_active_zoom(*app, state, "zoom-in", "main").ok());
    // The zoom is kept twice, in the tab and in the view, and both must change together. One step
    // in takes 1.0 to 1.1.
    EXPECT_DOUBLE_EQ(tab(id).zoom, 1.1);
    EXPECT_DOUBLE_EQ(app->view(page_label(id))->zoom, 1.1);
    ASSERT_TRUE(adjust_active_zoom(*app, state, "zoom-reset", "main").ok());
    EXPECT_DOUBLE_EQ(app->view(page_label(id))->zoom, 1.0);
    // The window asked for has no tab, and the active tab of another window must not be used in
    // its place.
    EXPECT_EQ(adjust_active_zoom(*app, state, "zoom-in", "browser-window-3").message(), "No active tab");
    EXPECT_EQ(titlebar_inset(*app, "main").value(), 0.0);
}

TEST_F(PageViews, DownloadsGetTheirOwnEntriesFilesAndEndings)
{
    // Takes no part in the downloads; it is there to show further down that a second window hears
    // of them too.
    ASSERT_TRUE(app->create_window({ .label = "browser-window-2" }).ok());
    const auto id = add_tab(true);
    const auto label = page_label(id);
    fs::create_directories(downloads_dir);
    std::ofstream(downloads_dir / "file.bin") << "user's own";
    const std::string url = "https://example.com/get/file.bin?x=1";

    // 41 and 42 are the engine's numbers, while the list gives ids of its own such as download-1.
    // The user's file takes the plain name, so the first becomes file (1).bin. The second becomes
    // file (2).bin although nothing has been written at (1) yet: a path in the list counts as
    // taken.
    auto first = app->raise_download(label, { 41, url, "file.bin" });
    auto second = app->raise_download(label, { 42, url, "file.bin" });
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fs::path(*first), downloads_dir / "file (1).bin");
    EXPECT_EQ(fs::path(*second), downloads_dir / "file (2).bin");
    {
        auto list = state.downloads.lock();
        ASSERT_EQ(list->size(), 2u);
        // New entries go to the front, so index 0 is the second download and index 1 the first.
        // The indexes below depend on this.
        EXPECT_EQ((*list)[0].id, "download-2");
        EXPECT_EQ((*list)[1].id, "download-1");
        // Each entry is listed under the name it was saved as, not the one the server proposed.
        EXPECT_EQ((*list)[0].filename, "file (2).bin");
        EXPECT_EQ((*list)[1].filename, "file (1).bin");
    }

    // The monitor follows the file as the engine writes it.
    std::ofstream(*first) << "12345";
    ASSERT_TRUE(app->run_until([&] { return (*state.downloads.lock())[1].bytes_received == 5; }));
    // Where the engine counts what it received (it writes elsewhere until the end), that count
    // is the progress, also while the destination is still empty.
    app->set_download_received_bytes(42, 777);
    ASSERT_TRUE(app->run_until([&] { return (*state.downloads.lock())[0].bytes_received == 777; }));
    app->set_download_received_bytes(42, 1500);
    ASSERT_TRUE(app->run_until([&] { return (*state.downloads.lock())[0].bytes_received == 1500; }));

    // The older download ends first: its own entry changes, not the newest one of the address.
    app->raise_download_finished(label, { 41, url, *first, true });
    {
        auto list = state.downloads.lock();
        EXPECT_EQ((*list)[1].status, DownloadStatus::Completed);
        EXPECT_EQ((*list)[0].status, DownloadStatus::Downloading);
    }
    // A failed download ends without a path. The entry is found by the number 42, not by a file
    // name or by the address, which both downloads share.
    app->raise_download_finished(label, { 42, url, std::nullopt, false });
    EXPECT_EQ((*state.downloads.lock())[0].status, DownloadStatus::Failed);

    std::ifstream kept(downloads_dir / "file.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "user's own");

    // Every browser window hears of the change.
    for (const auto* window : { "main", "browser-window-2" }) {
        const auto events = app->events_to(window);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) {
            return e.name == "browser://downloads-changed" && e.payload_json.find("\"failed\"") != std::string::npos;
        })) << window;
    }

    // A failed entry's path stays taken.
    auto third = app->raise_download(label, { 43, url, "file.bin" });
    ASSERT_TRUE(third);
    // file (2).bin was not written to disk, so the failed entry alone keeps that name. Giving it
    // out again would leave two entries pointing to one file.
    EXPECT_EQ(fs::path(*third), downloads_dir / "file (3).bin");
}

// A navigation that turns into a download leaves the tab at the page it shows, in the tab
// list and in the session; a page's own download leaves its address alone.
TEST_F(PageViews, APageStartsDownloadsNoFasterThanItOpensWindows)
{
    const auto id = add_tab(true);
    const auto label = page_label(id);
    // The clock stands still: all fifty come within one rate window.
    const auto frozen = std::chrono::steady_clock::now();
    // The tracker takes its clock from here. With time standing still no window can run out during
    // the loop, so the number let through is exact and does not depend on the speed of the
    // machine.
    tracker().reset([frozen] { return frozen; });
    ::testing::internal::CaptureStderr();
    std::size_t started = 0;
    for (std::uint64_t i = 0; i < 50; ++i)
        started
            += app->raise_download(label, { 500 + i, "https://example.com/f" + std::to_string(i) + ".bin", "f.bin" })
                   .has_value();
    const auto err = ::testing::internal::GetCapturedStderr();
    // A refused download gets no destination and leaves no entry either, so both counts stop at
    // the same limit.
    EXPECT_EQ(started, kOpenActionsPerWindow);
    EXPECT_EQ(state.downloads.lock()->size(), kOpenActionsPerWindow);
    EXPECT_NE(err.find("the page starts too many"), std::string::npos);
    // Another tab has a window of its own.
    EXPECT_TRUE(app->raise_download(page_label(add_tab(false)), { 600, "https://example.com/g.bin", "g.bin" }));
    // The tracker outlives the test, so the standing clock is taken out here and not left behind
    // for others.
    tracker().reset({});
}

TEST_F(PageViews, NavigationThatBecomesADownloadKeepsTheShownAddress)
{
    fs::create_directories(downloads_dir);
    *state.session_path.lock() = root / "session.json";
    struct Case {
        const char* what;
        std::vector<std::string> finished; // pages loaded before
        std::string started; // the load in flight, if any
        std::string download;
        std::string url_after;
    };
    // What counts is whether the download's address is that of the load in flight. If it is, the
    // tab returns to the last page that finished, or to an empty address if there was none. If it
    // is not, as with other.zip while /next loads, the tab keeps the address it shows.
    const Case cases[] = {
        { "a link to a file from a page",
          { "https://site.test/page" },
          "https://site.test/file.zip",
          "https://site.test/file.zip",
          "https://site.test/page" },
        { "a new tab sent straight to a file", {}, "https://site.test/file.zip", "https://site.test/file.zip", "" },
        { "a page's own download while it shows",
          { "https://site.test/page" },
          "",
          "https://site.test/other.zip",
          "https://site.test/page" },
        { "a download while another page loads",
          { "https://site.test/page" },
          "https://site.test/next",
          "https://site.test/other.zip",
          "https://site.test/next" },
    };
    // Counted up before each use, so the cases get 101, 102 and so on, and no two downloads share
    // a number.
    std::uint64_t download_id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto id = add_tab(true, "");
        const auto label = page_label(id);
        for (const auto& url : c.finished) {
            app->raise_page_load(label, url, LoadEvent::Started);
            app->raise_page_load(label, url, LoadEvent::Finished);
        }
        if (!c.started.empty())
            app->raise_page_load(label, c.started, LoadEvent::Started);
        ASSERT_TRUE(app->raise_download(label, { ++download_id, c.download, "file.zip" }));
        EXPECT_EQ(tab(id).url, c.url_after);
        ASSERT_TRUE(wait_for_session_writes().ok());
        bool saved = false;
        // The tabs of earlier cases are still in the session, and some have the same address, so
        // the id and the address must match on the same tab.
        for (const auto& saved_tab : read_session(root / "session.json").tabs)
            saved = saved || (saved_tab.id == id && saved_tab.url == c.url_after);
        EXPECT_TRUE(saved);
    }
}

TEST_F(PageViews, DownloadCommands)
{
    const auto id = add_tab(true);
    auto main = context("main");
    auto page = context(page_label(id));
    // Comes from the user-dirs.dirs file that SetUp wrote, by way of GLib, and so points into the
    // test's folder and not at the real downloads of the user.
    EXPECT_EQ(services::download_directory(*app), downloads_dir);
    EXPECT_EQ(commands::get_downloads(main).value(), Json::array());
    EXPECT_EQ(zuvo::testing::call_command("get_downloads", page).message(),
              "Downloads are only available to the trusted browser UI");

    auto done = app->raise_download(page_label(id), { 1, "https://example.com/a.txt", "a.txt" });
    auto broken = app->raise_download(page_label(id), { 2, "https://example.com/b.txt", "b.txt" });
    ASSERT_TRUE(done && broken);
    // The test does not create the Downloads folder itself, so it relies on the download handling
    // to have made it before giving out a path.
    std::ofstream(*done) << "a";
    std::ofstream(*broken) << "partial";
    // No path comes with the end of this download, so the entry has to keep the destination it was
    // given at the start. The size is then that of the file there: 1 byte for "a" and 7 for
    // "partial".
    app->raise_download_finished(page_label(id), { 1, "https://example.com/a.txt", std::nullopt, true });
    app->raise_download_finished(page_label(id), { 2, "https://example.com/b.txt", std::nullopt, false });

    auto list = commands::get_downloads(main).value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["status"], "completed");
    EXPECT_EQ(list[1]["bytesReceived"], 1);
    EXPECT_EQ(list[0]["bytesReceived"], 7);
    // Fixes the number of fields sent to the UI. A field added to the entry fails here, so it
    // takes a decision to publish it.
    EXPECT_EQ(list[1].size(), 6u);

    ASSERT_TRUE(commands::reveal_download(main, "download-1").ok());
    ASSERT_EQ(app->requests("reveal_file").size(), 1u);
    EXPECT_EQ(app->requests("reveal_file")[0].detail, *done);
    // A download that failed and an id that does not exist get the same answer, although the
    // partial file of the first is still on disk.
    EXPECT_EQ(commands::reveal_download(main, "download-2").message(), "That completed download is unavailable");
    EXPECT_EQ(commands::reveal_download(main, "download-9").message(), "That completed download is unavailable");
    EXPECT_EQ(zuvo::testing::call_command("reveal_download", page, { { "downloadId", "download-1" } }).message(),
              "Downloads are only available to the trusted browser UI");
    fs::remove(*done);
    // The entry still says completed, so the file itself has to be looked for at the time of the
    // call. The count after it shows that the platform was not asked to reveal a missing file.
    EXPECT_EQ(commands::reveal_download(main, "download-1").message(), "The downloaded file no longer exists");
    EXPECT_EQ(app->requests("reveal_file").size(), 1u);
}

} // namespace
