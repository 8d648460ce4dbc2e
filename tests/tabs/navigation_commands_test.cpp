// The navigation commands and find in page on the headless platform: the road of an
// address (tab state, snapshots, session, layout, and only then the load), back and
// forward, reload, stop and the answer of the find script.

#include "commands/navigation.h"
#include "commands/tabs.h"
#include "services/navigation.h"

#include "browser/filtering.h"
#include "webviews.h"

#include "support/answered.h"
#include "tab_fixture.h"

#include <atomic>
#include <thread>

using namespace zuvo;
using namespace zuvo::commands;
using namespace zuvo::testing::answering;
using zuvo::testing::call_command;
using zuvo::testing::TabsWorld;

namespace {

std::string message_of(const Result<Json>& result)
{
    return result.ok() ? "ok" : result.message();
}

class NavigationCommandsTest : public TabsWorld {
protected:
    Result<Json> find(const std::string& caller, const std::string& tab_id, const std::string& query, bool backwards)
    {
        return call_command("find_in_page", ctx(caller),
                            { { "tabId", tab_id }, { "query", query }, { "backwards", backwards } });
    }
};

TEST_F(NavigationCommandsTest, NavigateSetsTheTabSavesLaysOutAndOnlyThenLoads)
{
    state.tabs.lock()->push_back(TabState::new_in_window("tab-1", "", true, false, "main"));
    platform::ChildViewOptions view;
    view.label = "page-tab-1";
    view.window_label = "main";
    view.url = "about:blank";
    ASSERT_TRUE(app->create_child_view(view).ok());
    add_tab("tab-2", "browser-window-2", true);
    app->clear_requests();

    auto c = ctx();
    ASSERT_TRUE(navigate(c, "tab-1", "zuvo tabs").ok());

    const std::string search = "https://duckduckgo.com/search?q=zuvo+tabs";
    auto t = tab("tab-1");
    EXPECT_EQ(t.url, search);
    EXPECT_TRUE(t.loading);
    EXPECT_EQ(t.title, "New Tab");
    EXPECT_FALSE(t.can_go_back);
    auto sent = payloads("main", "browser://tabs-changed");
    ASSERT_EQ(sent.size(), 1u);
    auto snapshot = parse_json(sent[0]).value();
    EXPECT_EQ(snapshot["tabs"][0]["url"], search);
    EXPECT_EQ(snapshot["tabs"][0]["loading"], true);
    // Only the window whose tab changed hears of it.
    EXPECT_TRUE(payloads("browser-window-2", "browser://tabs-changed").empty());
    EXPECT_NE(session_text().find(search), std::string::npos);

    // The blank tab's view comes on screen before the load is asked for.
    const auto event = request_index("emit_event", "main");
    const auto shown = request_index("set_view_bounds", "page-tab-1");
    const auto load = request_index("load_url", "page-tab-1");
    ASSERT_GE(event, 0);
    ASSERT_GE(shown, 0);
    ASSERT_GE(load, 0);
    EXPECT_LT(event, shown);
    EXPECT_LT(shown, load);
    // After the load only the keyboard moves: the user sent an address, the page takes the typing,
    // once the keys typed at the window's interface before it have been handled.
    ASSERT_EQ(static_cast<std::size_t>(load), app->requests().size() - 3);
    EXPECT_EQ(app->requests()[app->requests().size() - 2].op, "after_interface_keys");
    EXPECT_EQ(app->requests()[app->requests().size() - 2].label, "main");
    EXPECT_EQ(app->requests().back().op, "focus_view");
    EXPECT_EQ(app->requests().back().label, "page-tab-1");
    EXPECT_EQ(app->requests()[static_cast<std::size_t>(load)].detail, search);
    EXPECT_EQ(app->view("page-tab-1")->bounds, (platform::Rect { 220, 64, 980, 736 }));

    ASSERT_TRUE(navigate(c, "tab-1", "example.test/a b").ok());
    EXPECT_EQ(tab("tab-1").url, "https://duckduckgo.com/search?q=example.test%2Fa+b");
    ASSERT_TRUE(navigate(c, "tab-1", "localhost:8080/x").ok());
    EXPECT_EQ(app->requests("load_url").back().detail, "http://localhost:8080/x");
}

// The page takes the keyboard only if its tab is still the one shown once the address is
// saved: a user who went to another tab meanwhile keeps typing there.
TEST_F(NavigationCommandsTest, APageLoadedBehindAnotherTabLeavesTheKeyboardAlone)
{
    state.tabs.lock()->push_back(TabState::new_in_window("tab-1", "", false, false, "main"));
    platform::ChildViewOptions view;
    view.label = "page-tab-1";
    view.window_label = "main";
    view.url = "about:blank";
    ASSERT_TRUE(app->create_child_view(view).ok());
    add_tab("tab-2", "main", true);
    app->clear_requests();

    auto c = ctx();
    ASSERT_TRUE(navigate(c, "tab-1", "example.test").ok());
    EXPECT_EQ(app->requests("load_url").size(), 1u);
    EXPECT_TRUE(app->requests("focus_view").empty());
}

// Keys pressed after Enter that put the caret back in the interface (Ctrl+L and typing) keep
// the keyboard there: the interface claims it, and the page that loads leaves it alone. A claim
// of another window changes nothing here.
TEST_F(NavigationCommandsTest, AKeyboardClaimAfterEnterKeepsTheKeyboardInTheInterface)
{
    add_tab("tab-1", "main", true);
    auto c = ctx();
    struct Case {
        const char* name;
        const char* claimed_by;
        bool page_focused;
    };
    for (const Case& k :
         { Case { "claimed here", "main", false }, Case { "claimed elsewhere", "browser-window-2", true } }) {
        SCOPED_TRACE(k.name);
        app->clear_requests();
        std::optional<Status> answered;
        services::navigate(*app, state, "main", "tab-1", "example.test", [&](Status s) { answered = s; });
        ASSERT_TRUE(services::claim_keyboard(*app, k.claimed_by).ok());
        EXPECT_EQ(app->requests("focus_view").back().label, k.claimed_by);
        ASSERT_TRUE(app->run_until([&] { return answered.has_value(); }));
        EXPECT_TRUE(answered->ok());
        const auto focused = app->requests("focus_view");
        EXPECT_EQ(focused.back().label == "page-tab-1", k.page_focused);
    }
}

// A new blank tab's view loads nothing (no web process) until its first address, which goes
// in as any page view's first load: behind the rule list in force, when filtering is on.
TEST_F(NavigationCommandsTest, ABlankTabsFirstAddressLoadsBehindTheRulesInForce)
{
    for (const bool filtering : { true, false }) {
        SCOPED_TRACE(filtering ? "filtering" : "not filtering");
        auto settings = FilterSettings::starter().value();
        settings.enabled = filtering;
        *state.filter_settings.lock() = settings;
        app->clear_requests();
        auto c = ctx();
        auto created = create_tab(c, false);
        ASSERT_TRUE(created.ok()) << created.message();
        const auto label = "page-" + (*created)["activeTabId"].get<std::string>();
        EXPECT_TRUE(app->requests("load_url").empty());
        EXPECT_TRUE(app->requests("add_rule_list_to_view").empty());

        ASSERT_TRUE(navigate(c, (*created)["activeTabId"], "https://a.test/").ok());
        ASSERT_TRUE(app->run_until([&] { return !app->requests("load_url").empty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(app->requests("load_url").size(), 1u);
        EXPECT_EQ(app->requests("load_url").back().label, label);
        EXPECT_EQ(app->requests("load_url").back().detail, "https://a.test/");
        const auto added = request_index("add_rule_list_to_view", label);
        if (filtering) {
            ASSERT_GE(added, 0);
            EXPECT_LT(added, request_index("load_url", label));
        } else {
            EXPECT_EQ(added, -1);
        }
        EXPECT_FALSE(page_load_deferred(label));
        // Later addresses load as in any page.
        ASSERT_TRUE(navigate(c, (*created)["activeTabId"], "https://b.test/").ok());
        EXPECT_EQ(app->requests("load_url").back().detail, "https://b.test/");
    }
}

TEST_F(NavigationCommandsTest, NavigateRefusalsComeInTheirOrder)
{
    add_tab("tab-1", "main", true);
    add_tab("tab-2", "browser-window-2", true);
    state.tabs.lock()->push_back(TabState::new_in_window("tab-3", "", false, false, "main")); // no view
    struct Case {
        const char* caller;
        const char* tab;
        const char* url;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "page-tab-1", "tab-1", "https://a.test/", "Navigation is only available from the trusted browser UI" },
        { "main", "tab-2", "   ", "Enter a web address or search term" },
        { "main", "tab-1", "mailto:someone", "Only HTTP(S) URLs without embedded credentials are allowed" },
        { "main", "tab-2", "https://a.test/", "That tab does not belong to this browser window" },
        { "main", "tab-42", "https://a.test/", "That tab does not belong to this browser window" },
        { "main", "tab-3", "https://a.test/", "Website view is unavailable" },
    };
    app->clear_requests();
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.caller) + " " + k.tab + " " + k.url);
        auto c = ctx(k.caller);
        EXPECT_EQ(message_of(navigate(c, k.tab, k.url)), k.expected);
    }
    EXPECT_TRUE(app->requests().empty());
    EXPECT_EQ(tab("tab-1").url, "https://tab-1.test/");
}

TEST_F(NavigationCommandsTest, AFailedSessionWriteStopsTheLoad)
{
    add_tab("tab-1", "main", true);
    *state.session_path.lock() = dir / "missing" / "deeper" / "session.json";
    std::filesystem::create_directories(dir / "missing");
    std::ofstream(dir / "missing" / "deeper") << "a file where a folder should be";
    app->clear_requests();
    auto c = ctx();
    auto answer = navigate(c, "tab-1", "https://b.test/");
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(request_index("load_url"), -1);
    // The interface showed the new address loading at once; once the save failed, the tab shows
    // again the page it still has, not loading: no mark spins for a load that never starts.
    auto sent = payloads("main", "browser://tabs-changed");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(parse_json(sent[0]).value()["tabs"][0]["url"], "https://b.test/");
    EXPECT_EQ(parse_json(sent[0]).value()["tabs"][0]["loading"], true);
    EXPECT_EQ(tab("tab-1").url, "https://tab-1.test/");
    EXPECT_FALSE(tab("tab-1").loading);
    // What changed since the snapshot before.
    const auto last = parse_json(sent[1]).value();
    const auto& shown = last["changedTabs"][0];
    EXPECT_EQ(shown["url"], "https://tab-1.test/");
    EXPECT_EQ(shown["loading"], false);
}

// The write itself fails, on the writer's thread: a folder stands where the file goes, so the
// text is written beside it and the replace fails. The command that saved hears it, and only it.
TEST_F(NavigationCommandsTest, AFailedWriteIsAnsweredToItsOwnCommandAndNoOther)
{
    add_tab("tab-1", "main", true);
    state.id_counter = 1;
    const auto path = dir / "session.json";
    std::filesystem::create_directories(path / "in-the-way");
    app->clear_requests();
    auto c = ctx();

    auto refused = navigate(c, "tab-1", "https://b.test/");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("session.json"), std::string::npos) << refused.message();
    EXPECT_EQ(request_index("load_url"), -1);
    EXPECT_EQ(tab("tab-1").url, "https://tab-1.test/");
    EXPECT_FALSE(tab("tab-1").loading);

    // Mended: the next commands answer their own good writes and carry on to their layout and load.
    std::filesystem::remove_all(path);
    app->clear_requests();
    auto created = create_tab(c, false);
    ASSERT_TRUE(created.ok()) << created.message();
    const std::string fresh = (*created)["activeTabId"];
    EXPECT_NE(request_index("set_view_bounds", "page-" + fresh), -1);
    ASSERT_TRUE(navigate(c, fresh, "https://c.test/").ok());
    EXPECT_NE(request_index("load_url", "page-" + fresh), -1);
    // The address that never loaded is not saved: a restart restores the page the tab had.
    const auto saved = read_session(path);
    EXPECT_EQ(saved.tabs.size(), 2u);
    EXPECT_EQ(saved.tabs[0].url, "https://tab-1.test/");
    // Nothing is left over for the wait before the end either.
    EXPECT_TRUE(wait_for_session_writes().ok());
}

TEST_F(NavigationCommandsTest, BackAndForwardStepTheTabsListAndThePage)
{
    add_tab("tab-1", "main", true, false, "https://a.test/");
    {
        auto tabs = state.tabs.lock();
        tabs->front().record_navigation("https://b.test/");
    }
    app->clear_requests();
    auto c = ctx();
    struct Step {
        const char* name;
        bool forward;
        const char* url;
        const char* script; // "" when none runs
    };
    const std::vector<Step> steps = {
        { "back", false, "https://a.test/", "history.back()" },
        { "back at the first entry", false, "https://a.test/", "" },
        { "forward", true, "https://b.test/", "history.forward()" },
        { "forward at the last entry", true, "https://b.test/", "" },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const auto scripts_before = app->requests("run_script").size();
        const auto events_before = payloads("main", "browser://tabs-changed").size();
        std::filesystem::remove(dir / "session.json");
        auto answer = s.forward ? go_forward(c, "tab-1") : go_back(c, "tab-1");
        ASSERT_TRUE(answer.ok()) << answer.message();
        EXPECT_EQ(tab("tab-1").url, s.url);
        auto scripts = app->requests("run_script");
        if (*s.script) {
            ASSERT_EQ(scripts.size(), scripts_before + 1);
            EXPECT_NE(scripts.back().detail.find(s.script), std::string::npos);
        } else {
            EXPECT_EQ(scripts.size(), scripts_before);
        }
        EXPECT_EQ(payloads("main", "browser://tabs-changed").size(), events_before + 1);
        EXPECT_TRUE(wait_for_session_writes().ok());
        EXPECT_TRUE(std::filesystem::exists(dir / "session.json"));
    }
    EXPECT_TRUE(tab("tab-1").can_go_back);
    EXPECT_FALSE(tab("tab-1").can_go_forward);
    EXPECT_EQ(message_of(go_back(c, "tab-9")), "That tab does not belong to this browser window");
}

TEST_F(NavigationCommandsTest, ReloadAndStop)
{
    add_tab("tab-1", "main", true);
    state.tabs.lock()->front().loading = true;
    app->clear_requests();
    auto c = ctx();
    ASSERT_TRUE(reload(c, "tab-1").ok());
    EXPECT_EQ(request_index("reload", "page-tab-1"), 0);
    EXPECT_TRUE(payloads("main", "browser://tabs-changed").empty());
    EXPECT_TRUE(wait_for_session_writes().ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "session.json"));

    ASSERT_TRUE(stop_loading(c, "tab-1").ok());
    auto scripts = app->requests("run_script");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_NE(scripts[0].detail.find("window.stop()"), std::string::npos);
    EXPECT_FALSE(tab("tab-1").loading);
    EXPECT_EQ(payloads("main", "browser://tabs-changed").size(), 1u);
    EXPECT_TRUE(wait_for_session_writes().ok());
    EXPECT_TRUE(std::filesystem::exists(dir / "session.json"));
    // Stopping a tab that is not loading still tells the windows and saves.
    ASSERT_TRUE(stop_loading(c, "tab-1").ok());
    EXPECT_EQ(payloads("main", "browser://tabs-changed").size(), 2u);

    auto page = ctx("page-tab-1");
    for (const char* command : { "reload", "stop_loading" }) {
        EXPECT_EQ(message_of(call_command(command, page, { { "tabId", "tab-1" } })),
                  "Navigation is only available from the trusted browser UI");
    }
}

TEST_F(NavigationCommandsTest, FindAnswersTheScriptsCount)
{
    add_tab("tab-1", "main", true);
    std::string answer_text;
    app->set_script_responder([&](const platform::HeadlessPlatform::ScriptRequest&) -> Result<std::string> {
        if (answer_text == "throw")
            return Error { "ReferenceError: find is not defined" };
        return answer_text;
    });
    struct Case {
        const char* answer;
        bool ok;
        std::uint64_t count;
    };
    const std::vector<Case> cases = {
        { "7", true, 7 },      { "0", true, 0 },   { "", false, 0 },    { "throw", false, 0 },
        { "\"7\"", false, 0 }, { "-1", false, 0 }, { "1.5", false, 0 },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.answer);
        answer_text = k.answer;
        auto result = find("main", "tab-1", "needle", false);
        ASSERT_EQ(result.ok(), k.ok) << message_of(result);
        if (k.ok)
            EXPECT_EQ(result->get<std::uint64_t>(), k.count);
        else
            EXPECT_FALSE(result.message().empty());
    }
    // The find's script, then one that marks the match found (or takes the mark away) after
    // every answer that was a count or a value: no answer at all leaves the page as it was.
    // The mark goes out beside the answer, so the last one may reach the page after it.
    auto marks = [&] {
        auto scripts = app->scripts();
        return std::count_if(scripts.begin(), scripts.end(), [](const auto& s) {
            return !s.with_reply && s.script.find("zuvo-find-match") != std::string::npos;
        });
    };
    EXPECT_TRUE(app->run_until([&] { return marks() >= std::ptrdiff_t(cases.size()) - 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(marks(), std::ptrdiff_t(cases.size()) - 2) << "the empty and the thrown answers mark nothing";
    auto scripts = app->scripts();
    auto finds = std::count_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.with_reply; });
    EXPECT_EQ(finds, std::ptrdiff_t(cases.size()));
    auto last_find = std::find_if(scripts.rbegin(), scripts.rend(), [](const auto& s) { return s.with_reply; });
    ASSERT_NE(last_find, scripts.rend());
    EXPECT_NE(last_find->script.find("\"needle\""), std::string::npos);

    EXPECT_EQ(message_of(find("page-tab-1", "tab-1", "x", false)), "Find is only available to the trusted browser UI");
    EXPECT_EQ(message_of(find("main", "tab-5", "x", false)), "That tab does not belong to this browser window");
}

} // namespace
