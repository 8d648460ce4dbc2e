// Compiled rules in real WebKit, under Xvfb: the store accepts the compiled EasyList, and on a
// page served from 127.0.0.1 a matching ad image is never fetched, unless a site exception
// or an "@@" rule lets it through; toggling filtering reloads open pages with the new state.

#include "browser/filtering.h"
#include "browser/siphash.h"
#include "browser/tabs.h"
#include "command_context.h"
#include "commands/filtering.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/registry.h"
#include "rule_lists.h"
#include "support/folders.h"
#include "support/checkout_paths.h"
#include "support/http_server.h"
#include "support/images.h"
#include "support/page_views.h"
#include "support/time_limits.h"
#include "webviews.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::HttpResponse;
using zuvo::testing::HttpServer;
using zuvo::testing::tiny_png;
namespace fs = std::filesystem;

namespace {

// The suite shares one platform with a single "main" window, while each test has its own HTTP
// server, whose request log shows what WebKit really fetched. Most tests build a page with page(),
// compile rules, open a view on them and read the outcome from the document with image_state().
// The log backs that up, because a picture that merely failed to load looks the same as a blocked
// one. Waiting means turning the main loop on the test's own thread.
const auto kLimit = zuvo::testing::scaled(std::chrono::seconds(30));

Platform* s_app = nullptr;
fs::path s_root;

class WebKitFilter : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before the platform exists, so that GSettings starts on the memory backend and
        // leaves the user's stored settings alone. The 0 keeps a value already in the environment.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        char pattern[] = "/tmp/zuvo-filter-gui-XXXXXX";
        // mkdtemp() writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        s_root = mkdtemp(pattern);
        auto created = zuvo::testing::create_bare_platform(s_root);
        ASSERT_TRUE(created.ok()) << created.message();
        // The suite owns the raw pointer from here until TearDownTestSuite() deletes it.
        s_app = std::move(created.value()).release();
        ASSERT_TRUE(s_app->create_window({ .label = "main", .width = 800, .height = 600 }).ok());
    }
    static void TearDownTestSuite()
    {
        // The platform was created on s_root, so it goes before the folder does.
        delete s_app;
        s_app = nullptr;
        zuvo::testing::remove_test_folder(s_root);
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_app);
        // "no-store" makes each view ask the server for the image again. Without it a cached copy
        // could be shown with no request, and the request counts would not add up.
        server.route("/ad.png", HttpResponse { 200, "image/png", { { "Cache-Control", "no-store" } }, tiny_png() });
    }
    void TearDown() override
    {
        zuvo::testing::close_page_views(*s_app);
        // The condition is never true, so this turns the loop for the whole 50 ms and lets the
        // closing of the views be handled while the server still exists.
        run_loop_until([] { return false; }, std::chrono::milliseconds(50));
    }

    Platform& app() { return *s_app; }

    // A page on 127.0.0.1 whose image comes from "localhost", another host of the same server.
    std::string page(const std::string& name)
    {
        // The different host names let "||localhost^" match the image but not the page that holds
        // it.
        std::string html = "<!doctype html><body><img id=ad src=\"http://localhost:" + std::to_string(server.port())
            + "/ad.png\"></body>";
        server.route("/" + name, HttpResponse { 200, "text/html", {}, html });
        return server.url("/" + name);
    }

    Result<std::string> eval(const std::string& label, const std::string& script)
    {
        return zuvo::testing::eval_in_page(app(), label, script, kLimit);
    }
    // "shown", "blocked" once the image has settled, else "". With `after_reload`, only a
    // document newer than the one mark_document() marked counts.
    std::string image_state(const std::string& label, bool after_reload = false)
    {
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // An image is complete after a failed load too, and then has a natural width of 0,
            // which is reported as "blocked". The script answers '' while the document or the
            // image is still loading, and the loop asks again.
            auto state = eval(label,
                              std::string("(() => { const i = document.getElementById('ad'); if (")
                                  + (after_reload ? "window.__marked || " : "")
                                  + "!i || document.readyState !== 'complete' || !i.complete) return ''; "
                                    "return i.naturalWidth > 0 ? 'shown' : 'blocked'; })()");
            // Answers come back as JSON text, so a string carries its quotes: "shown" is 7
            // characters long with them, and substr(1, 5) leaves the bare word.
            if (state.ok() && (*state == "\"shown\"" || *state == "\"blocked\""))
                return state->substr(1, state->size() - 2);
            run_loop_until([] { return false; }, std::chrono::milliseconds(50));
        }
        return "";
    }

    // The mark lives on the window object, so a reload, which makes a new one, drops it. Set it
    // before the action that reloads the page.
    void mark_document(const std::string& label) { ASSERT_TRUE(eval(label, "window.__marked = true").ok()); }

    // A page view created at about:blank whose first address waits for the rule list.
    void open_filtered(const std::string& label, const std::string& rules, const std::string& url)
    {
        ChildViewOptions options;
        options.label = label;
        options.window_label = "main";
        options.url = "about:blank";
        options.bounds = { 0, 0, 400, 300 };
        ASSERT_TRUE(app().create_child_view(options).ok());
        auto pending = std::make_shared<Guarded<std::optional<std::string>>>(url);
        auto ready = std::make_shared<std::atomic<bool>>(false);
        install_filter_for_page(app(), label, rules, pending, ready);
        // Ready does not mean that the page has loaded; image_state() waits for that.
        ASSERT_TRUE(run_loop_until([&] { return ready->load(); }, kLimit));
    }

    // A list that fails to compile marks the test as failed but still returns "[]", an empty rule
    // list, since ASSERT macros cannot be used in a function that returns a value.
    std::string compile_rules(const std::string& list, std::vector<std::string> exceptions = {})
    {
        auto report = compile(list, exceptions);
        EXPECT_TRUE(report.ok()) << report.message();
        return report.ok() ? report->rules_json : "[]";
    }

    HttpServer server;
};

} // namespace

TEST_F(WebKitFilter, StoreAcceptsTheCompiledEasyList)
{
    fs::path file = fs::path(ZUVO_TESTDATA_DIR) / "easylist" / "easylist-202510221237.txt";
    if (!fs::exists(file))
        GTEST_SKIP() << "test data absent: " << file;
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    std::string rules = compile_rules(text.str());
    std::string id = rule_list_identifier(rules);

    // Empty until the callback runs, which keeps "no answer yet" apart from an answer that reports
    // an error.
    std::optional<Status> compiled;
    app().compile_rule_list(id, rules, [&](Status s) { compiled = std::move(s); });
    ASSERT_TRUE(run_loop_until([&] { return compiled.has_value(); }, zuvo::testing::scaled(std::chrono::seconds(120))));
    ASSERT_TRUE(compiled->ok()) << compiled->message();

    // A second question to the store: the list must also be found under its identifier after
    // compiling.
    std::optional<Status> found;
    app().lookup_rule_list(id, [&](Status s) { found = std::move(s); });
    ASSERT_TRUE(run_loop_until([&] { return found.has_value(); }, kLimit));
    EXPECT_TRUE(found->ok());
}

TEST_F(WebKitFilter, MatchingImageIsNeverFetched)
{
    std::string url = page("blocked.html");
    open_filtered("page-block", compile_rules("||localhost^\n"), url);
    EXPECT_EQ(image_state("page-block"), "blocked");
    // Exactly one request: the page was not loaded once without the rules and then again with
    // them.
    EXPECT_EQ(server.requests_for("/blocked.html").size(), 1u);
    EXPECT_TRUE(server.requests_for("/ad.png").empty()) << "the server saw the ad request";
}

TEST_F(WebKitFilter, SiteExceptionAndAllowRuleLetTheImageThrough)
{
    struct Case {
        const char* name;
        std::string rules;
    };
    // The exception names the page's host, not the image's. The "@@" rule stands before the
    // blocking rule and must win all the same. The last list matches neither host, which shows
    // that an image loads when no rule applies.
    const Case cases[] = {
        { "excepted.html", compile_rules("||localhost^\n", { "127.0.0.1" }) },
        { "allowed.html", compile_rules("@@||localhost^$image\n||localhost^\n") },
        { "unrelated.html", compile_rules("||ads.example^\n") },
    };
    int n = 0;
    for (const Case& c : cases) {
        // The cases share one server, so its log keeps growing: the totals after them are 1, 2 and
        // 3, and each case checks only its own step.
        std::size_t before = server.requests_for("/ad.png").size();
        // Earlier views stay open until TearDown(), so each case needs a label of its own.
        std::string label = "page-case-" + std::to_string(++n);
        open_filtered(label, c.rules, page(c.name));
        EXPECT_EQ(image_state(label), "shown") << c.name;
        EXPECT_EQ(server.requests_for("/ad.png").size(), before + 1) << c.name;
    }
}

TEST_F(WebKitFilter, TogglingFilteringReloadsOpenPages)
{
    BrowserState state;
    FilterSettings settings = FilterSettings::starter().value();
    settings.raw_rules = "||localhost^\n";
    settings.compiled_rules = compile_rules(settings.raw_rules);
    *state.filter_settings.lock() = settings;
    *state.filter_settings_path.lock() = s_root / "settings" / "filtering.json";

    open_filtered("page-toggle", settings.compiled_rules, page("toggle.html"));
    ASSERT_EQ(image_state("page-toggle"), "blocked");

    // Commands run on the worker pool and wait for the main loop, which this thread turns.
    auto toggle = [&](bool enabled) {
        std::optional<Result<Json>> answer;
        std::thread worker([&] {
            CommandContext ctx { { "main", "main", {} }, app(), state };
            answer = commands::set_filtering_enabled(ctx, enabled);
        });
        run_loop_until([&] { return answer.has_value(); }, kLimit);
        worker.join();
        ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->message() : "no answer");
    };
    // Without the mark, image_state() could read the old document before the reload and report its
    // "blocked" image.
    mark_document("page-toggle");
    toggle(false);
    EXPECT_EQ(image_state("page-toggle", true), "shown");
    // The reload's document has the same address; its own state shows the rule again.
    mark_document("page-toggle");
    toggle(true);
    EXPECT_EQ(image_state("page-toggle", true), "blocked");
}

TEST_F(WebKitFilter, NewTabPageLoadsItsFirstAddressBehindTheRules)
{
    BrowserState state;
    FilterSettings settings = FilterSettings::starter().value();
    settings.raw_rules = "||localhost^\n";
    settings.compiled_rules = compile_rules(settings.raw_rules);
    *state.filter_settings.lock() = settings;
    std::string url = page("first.html");
    TabState tab;
    tab.id = "tab-first";
    tab.url = url;
    tab.active = true;
    state.tabs.lock()->push_back(tab);

    // This goes through the browser's own tab code instead of open_filtered(). The view of tab
    // "tab-first" is then found under the label "page-tab-first".
    ASSERT_TRUE(
        create_page_webview_with_focus(app(), state, "tab-first", url, { 0, 0, 400, 300 }, false, "main", false).ok());
    EXPECT_EQ(image_state("page-tab-first"), "blocked");
    EXPECT_EQ(server.requests_for("/first.html").size(), 1u);
    EXPECT_TRUE(server.requests_for("/ad.png").empty());
    EXPECT_EQ(*app().current_url("page-tab-first"), url);
    // The view's handlers hold the state: close it while the state lives.
    EXPECT_TRUE(app().close_view("page-tab-first").ok());
    run_loop_until([] { return false; }, std::chrono::milliseconds(50));
}
