// The filter commands, the commit step and the rule-list installation on the headless
// platform: caller rules, file then memory then pages, the page gate, shared look-ups,
// lists without rules, store clean-up and the EasyList update against a loopback server.

#include "bridge.h"
#include "browser/filtering.h"
#include "browser/siphash.h"
#include "commands/filtering.h"
#include "core/files.h"
#include "platform/headless/headless_platform.h"
#include "rule_lists.h"
#include "support/http_server.h"
#include "support/table_call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zuvo;
using namespace zuvo::commands;
using zuvo::platform::HeadlessPlatform;
using zuvo::testing::call_command;
namespace fs = std::filesystem;

namespace {

// What a finished command left behind: the result as JSON when ok is true, otherwise the error
// sentence.
struct Outcome {
    bool ok;
    std::string text;
};

// mkdtemp replaces the X's in the string itself, so the returned pattern is the directory's real
// name. The caller has to remove it.
std::string make_temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "zuvo-filter-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        ADD_FAILURE() << "no temporary directory";
    return pattern;
}

// Builds distinct blocking rules, one to a line: list_of(2) gives ||ads0.example^ and
// ||ads1.example^. As no line repeats, the count is also the number of different rules.
std::string list_of(int count, const std::string& host = "ads")
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "||" + host + std::to_string(i) + ".example^\n";
    return text;
}

// Runs the commands against a headless platform with a main window and two page tabs. The starter
// settings are put in memory only, and the settings file is named but not written, so its
// existence later proves that a command committed something.
class FilterCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_file = dir / "filtering.json";
        *state.filter_settings_path.lock() = settings_file;
        *state.filter_settings.lock() = FilterSettings::starter().value();
        ASSERT_TRUE(app.create_window({ .label = "main" }).ok());
        ASSERT_TRUE(
            app.create_child_view({ .label = "page-tab-1", .window_label = "main", .url = "https://a.test/" }).ok());
        ASSERT_TRUE(
            app.create_child_view({ .label = "page-tab-2", .window_label = "main", .url = "https://b.test/" }).ok());
        dispatcher.install();
        // Drops the requests made by the setup itself, so the counts in a test start from zero.
        app.clear_requests();
    }
    void TearDown() override
    {
        // The list source and the compile wait are set outside the fixture and would outlive it,
        // so they are put back here for the next test.
        set_filter_list_source_for_tests({});
        set_compile_wait_for_tests(std::nullopt);
        fs::remove_all(dir);
    }

    // Sends a command as the given view and turns the event loop until it has settled, for at most
    // 30 seconds. The outcome is read under its mutex, and one that never settled is returned as a
    // failure.
    Outcome call(const std::string& command, const std::string& args = "{}", const std::string& label = "main")
    {
        auto outcome = app.invoke(label, command, args);
        EXPECT_TRUE(app.run_until([&] { return outcome->settled(); }, std::chrono::seconds(30))) << command;
        std::lock_guard guard(outcome->mutex);
        return { outcome->ok.value_or(false), outcome->text };
    }
    // Returns a copy taken under the lock, so a test can compare it later without holding
    // anything. The settings must be present.
    FilterSettings current() { return **state.filter_settings.lock(); }
    std::size_t count(const std::string& op) { return app.requests(op).size(); }
    // Lets queued main-thread work finish.
    void settle()
    {
        // The condition is never true, so this runs the loop for the full 200 milliseconds. Tests
        // that expect nothing to happen rely on that time.
        app.run_until([] { return false; }, std::chrono::milliseconds(200));
    }
    std::vector<std::string> progress_phases()
    {
        std::vector<std::string> phases;
        for (const auto& e : app.events_to("main"))
            if (e.name == "browser://filter-update-progress")
                phases.push_back(parse_json(e.payload_json)->at("phase").get<std::string>());
        return phases;
    }

    // The order of these members matters: the platform's paths are built from dir, and the
    // dispatcher is given the platform and the state, so it is created after both and destroyed
    // before them.
    fs::path dir = make_temp_dir();
    fs::path settings_file;
    HeadlessPlatform app { platform::PlatformOptions { dir / "data", dir / "cache", false } };
    BrowserState state;
    bridge::Dispatcher dispatcher { app, state };
};

} // namespace

TEST_F(FilterCommands, CommandsRefuseCallersOtherThanTheBrowserInterface)
{
    // The caller is a page that sits inside the main window, so being in that window must not be
    // enough to pass.
    CommandContext ctx { { "page-tab-1", "main", {} }, app, state };
    EXPECT_EQ(call_command("get_filter_settings", ctx).message(),
              "Filter settings are only available to the trusted browser UI");
    EXPECT_EQ(call_command("set_filtering_enabled", ctx, { { "enabled", false } }).message(),
              "Filter settings are only available to the trusted browser UI");
    EXPECT_EQ(call_command("set_filter_site_exception", ctx, { { "domain", "a.b" }, { "enabled", true } }).message(),
              "Filter settings are only available to the trusted browser UI");
    EXPECT_EQ(call_command("update_filter_list", ctx).message(),
              "Filter updates are only available to the trusted browser UI");
    // A refused caller leaves no trace: no event was sent and no settings file was written.
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(fs::exists(settings_file));
}

TEST_F(FilterCommands, MissingAndPoisonedStateGiveFixedSentences)
{
    // A second browser window is accepted as a caller, so these calls get past the caller check
    // and fail on the state instead.
    CommandContext ctx { { "browser-window-3", "browser-window-3", {} }, app, state };
    *state.filter_settings.lock() = std::nullopt;
    EXPECT_EQ(get_filter_settings(ctx).message(), "Filter settings are not initialized");
    EXPECT_EQ(set_filtering_enabled(ctx, true).message(), "Filter settings are not initialized");

    *state.filter_settings.lock() = FilterSettings::starter().value();
    *state.filter_settings_path.lock() = std::nullopt;
    // Without a path the change cannot be saved, so it must fail before memory is touched;
    // filtering stays on although the call asked for off.
    EXPECT_EQ(set_filtering_enabled(ctx, false).message(), "Filter settings path is unavailable");
    EXPECT_TRUE(current().enabled);

    // Poisoning comes last because the cases above need settings that can still be locked and
    // read.
    state.filter_settings.poison();
    EXPECT_EQ(get_filter_settings(ctx).message(), "Filter settings are unavailable");
    EXPECT_EQ(set_filter_site_exception(ctx, "a.b", true).message(), "Filter settings are unavailable");
}

TEST_F(FilterCommands, SiteExceptionCommitsFileThenMemoryThenPages)
{
    // The domain is tidied before it is stored: the spaces, the capitals and the final dot of "
    // Shop.Example. " go, leaving shop.example.
    Outcome added = call("set_filter_site_exception", R"({"domain":" Shop.Example. ","enabled":true})");
    ASSERT_TRUE(added.ok) << added.text;
    EXPECT_EQ(
        added.text,
        R"({"enabled":true,"sourceUrl":"https://easylist.to/easylist/easylist.txt","updatedAt":null,"acceptedRules":51,"exceptions":["shop.example"]})");
    FilterSettings now = current();
    EXPECT_EQ(now.exceptions, std::vector<std::string> { "shop.example" });
    // The file is loaded afresh and compared as a whole, so memory and disk must agree on each
    // setting and not just on the exception.
    EXPECT_EQ(FilterSettings::load(settings_file)->to_json(), now.to_json());

    // The pages are brought up to date on the event loop and may lag behind the command's answer,
    // so the test waits for one reload from each of the two tabs.
    ASSERT_TRUE(app.run_until([&] { return count("reload") == 2; }));
    std::string id = rule_list_identifier(now.compiled_rules);
    for (const char* page : { "page-tab-1", "page-tab-2" })
        EXPECT_EQ(app.view(page)->rule_lists, std::vector<std::string> { id }) << page;
    EXPECT_EQ(count("compile_rule_list"), 1u) << "the check compiled it; the pages found it by look-up";
    // The interface's own view is not a page and gets no rule list.
    EXPECT_TRUE(app.view("main")->rule_lists.empty());

    Outcome bad = call("set_filter_site_exception", R"({"domain":"x_y","enabled":true})");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.text, "Enter a valid ASCII site domain");
}

TEST_F(FilterCommands, TurningFilteringOffStripsPagesWithoutAskingWebKit)
{
    Outcome off = call("set_filtering_enabled", R"({"enabled":false})");
    ASSERT_TRUE(off.ok) << off.text;
    ASSERT_TRUE(app.run_until([&] { return count("reload") == 2; }));
    // One removal for each open tab. Turning filtering off needs no list, so nothing is looked up
    // or compiled.
    EXPECT_EQ(count("remove_rule_lists_from_view"), 2u);
    EXPECT_EQ(count("lookup_rule_list") + count("compile_rule_list"), 0u);
    EXPECT_FALSE(current().enabled);
    EXPECT_FALSE(FilterSettings::load(settings_file)->enabled);
}

TEST_F(FilterCommands, RulesWebKitRefusesKeepFilteringOff)
{
    // Starts from off, so that turning filtering on is a real change which the failed check has to
    // prevent.
    ASSERT_TRUE(call("set_filtering_enabled", R"({"enabled":false})").ok);
    // Lets the reloads from switching off arrive before the requests are cleared; a late one would
    // spoil the count of zero at the end.
    settle();
    app.set_rule_list_compiler([](const std::string&, const std::string&) -> Status { return Error { "bad rules" }; });
    app.clear_requests();
    ::testing::internal::CaptureStderr();
    Outcome on = call("set_filtering_enabled", R"({"enabled":true})");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(on.ok);
    EXPECT_EQ(on.text, "WebKit could not compile these filter rules; the current list was kept");
    // The caller gets a fixed sentence, while the compile failure is logged to stderr.
    EXPECT_NE(err.find("WKContentRuleList compilation failed: "), std::string::npos);
    // The check runs before the commit, so memory, file and pages are all left as they were.
    EXPECT_FALSE(current().enabled);
    EXPECT_FALSE(FilterSettings::load(settings_file)->enabled);
    EXPECT_EQ(count("reload"), 0u);
}

TEST_F(FilterCommands, OverlappingChangesAreAllKept)
{
    // All four commands are sent before the loop is turned to wait for them, so they overlap. Each
    // must build on the settings the one before it committed; if each worked from the settings it
    // started with, the last to finish would wipe out the other domains.
    std::vector<std::shared_ptr<HeadlessPlatform::InvokeOutcome>> calls;
    for (const char* domain : { "a.example", "b.example", "c.example", "d.example" })
        calls.push_back(app.invoke("main", "set_filter_site_exception",
                                   to_compact_json(Json { { "domain", domain }, { "enabled", true } })));
    ASSERT_TRUE(
        app.run_until([&] { return std::all_of(calls.begin(), calls.end(), [](auto& c) { return c->settled(); }); },
                      std::chrono::seconds(30)));
    std::vector<std::string> all = { "a.example", "b.example", "c.example", "d.example" };
    EXPECT_EQ(current().exceptions, all);
    EXPECT_EQ(FilterSettings::load(settings_file)->exceptions, all);
}

// The list in use and the two used last before it stay stored; older ones are removed. So
// undoing an exception finds its list by look-up instead of compiling it again.
TEST_F(FilterCommands, StoredListsAreKeptForSwitchingBackAndBounded)
{
    // Each added exception changes the compiled text, so the four rounds give four identifiers,
    // oldest first.
    std::vector<std::string> lists;
    for (const char* domain : { "a.example", "b.example", "c.example", "d.example" }) {
        ASSERT_TRUE(
            call("set_filter_site_exception", to_compact_json(Json { { "domain", domain }, { "enabled", true } })).ok)
            << domain;
        lists.push_back(rule_list_identifier(current().compiled_rules));
    }
    // Clean-up may come after the command has answered, so the test waits for the oldest list to
    // be removed. The identifier is accepted in either field of the request.
    ASSERT_TRUE(app.run_until([&] {
        auto removed = app.requests("remove_rule_list");
        return std::any_of(removed.begin(), removed.end(), [&](auto& r) {
            return r.detail.find(lists[0]) != std::string::npos || r.label == lists[0];
        });
    }));
    settle();
    // The store answers through a callback, so the loop is run before the names are sorted and
    // returned.
    auto stored_lists = [&] {
        std::vector<std::string> stored;
        app.list_rule_lists([&](Result<std::vector<std::string>> r) { stored = r.value(); });
        settle();
        std::sort(stored.begin(), stored.end());
        return stored;
    };
    // Of four lists, the one in use and the two before it remain, so lists[0] is gone. Both sides
    // are sorted because only membership matters here.
    std::vector<std::string> newest { lists[1], lists[2], lists[3] };
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(stored_lists(), newest);

    const auto compiled = count("compile_rule_list");
    // Taking d.example out again leaves a, b and c, the same text as after the third round, so the
    // identifier is that of lists[2].
    ASSERT_TRUE(call("set_filter_site_exception", R"({"domain":"d.example","enabled":false})").ok);
    EXPECT_EQ(rule_list_identifier(current().compiled_rules), lists[2]);
    EXPECT_EQ(count("compile_rule_list"), compiled) << "switching back looks the list up";
    settle();
    // Switching back changes only which of the three lists is in use, so nothing more is removed.
    EXPECT_EQ(stored_lists(), newest);
}

// A compile that outlasts the wait for it is not lost: the change fails saying so and changes
// nothing; WebKit goes on compiling, the same change made again meanwhile waits for that compile,
// and made once it is done finds the list stored and applies at once.
TEST_F(FilterCommands, ACompileThatOutlastsItsWaitGoesOnAndTryingAgainUsesIt)
{
    // Applies the change to a copy first, to learn the compiled text it will produce; the test
    // needs that text to ask whether its list has been loaded.
    FilterSettings wanted = current();
    ASSERT_TRUE(FilterSettings::set_exception(wanted, "a.example", true).ok());
    const std::string change = R"({"domain":"a.example","enabled":true})";
    // With compiles held, even a short wait is sure to run out. The expected sentence still says
    // 60 seconds, as its wording does not follow this override.
    set_compile_wait_for_tests(std::chrono::milliseconds(50));
    app.hold_rule_list_compiles(true);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Outcome waited = call("set_filter_site_exception", change);
        EXPECT_FALSE(waited.ok);
        EXPECT_EQ(waited.text,
                  "WebKit is still compiling these filter rules after 60 seconds, so the current list was "
                  "kept; the compile goes on, and trying again will use it");
    }
    ASSERT_TRUE(app.run_until([&] { return count("compile_rule_list") == 1; }));
    EXPECT_EQ(count("lookup_rule_list"), 1u) << "the second try joined the compile under way";
    // A change that timed out commits nothing: no exception in memory, no file, no reloaded page.
    EXPECT_TRUE(current().exceptions.empty());
    EXPECT_FALSE(fs::exists(settings_file));
    EXPECT_EQ(count("reload"), 0u);

    app.hold_rule_list_compiles(false);
    app.finish_held_rule_list_compiles();
    // Waits until the finished list is known as loaded. A retry sent earlier could join the
    // running compile and would not show that a stored list is found.
    ASSERT_TRUE(app.run_until([&] { return loaded_rule_list(wanted.compiled_rules).has_value(); }));
    // Brings back the normal wait, so the last try is not cut off after 50 milliseconds.
    set_compile_wait_for_tests(std::nullopt);
    Outcome again = call("set_filter_site_exception", change);
    ASSERT_TRUE(again.ok) << again.text;
    EXPECT_EQ(current().exceptions, std::vector<std::string> { "a.example" });
    EXPECT_EQ(count("compile_rule_list"), 1u) << "found stored, not compiled again";
    ASSERT_TRUE(app.run_until([&] { return count("reload") == 2; }));
}

TEST_F(FilterCommands, InstallationHoldsTheFirstAddressUntilTheListIsIn)
{
    // The new tabs start on a blank page, so any load_url request seen later comes from the gate
    // and not from creating them.
    ASSERT_TRUE(app.create_child_view({ .label = "page-tab-3", .window_label = "main", .url = "about:blank" }).ok());
    ASSERT_TRUE(app.create_child_view({ .label = "page-tab-4", .window_label = "main", .url = "about:blank" }).ok());
    std::string rules = current().compiled_rules;
    std::vector<std::pair<PendingNavigation, FilterReady>> gates;
    for (const char* label : { "page-tab-3", "page-tab-4" }) {
        // The kept address is replaced before the installation starts, and the newer one must be
        // loaded: page-tab-3 goes to its own address, not to first.test.
        auto pending = std::make_shared<Guarded<std::optional<std::string>>>(std::string("https://first.test/"));
        auto ready = std::make_shared<std::atomic<bool>>(false);
        *pending->lock() = std::string("https://") + label + ".test/";
        // Both installations are started before the loop is turned, so the second finds the first
        // one's look-up still under way and can share it.
        install_filter_for_page(app, label, rules, pending, ready);
        gates.emplace_back(pending, ready);
    }
    ASSERT_TRUE(app.run_until([&] { return gates[0].second->load() && gates[1].second->load(); }));
    EXPECT_EQ(count("lookup_rule_list"), 1u) << "requests for one text share a look-up";
    EXPECT_EQ(count("compile_rule_list"), 1u);
    std::string id = rule_list_identifier(rules);
    EXPECT_EQ(app.view("page-tab-3")->rule_lists, std::vector<std::string> { id });
    auto loads = app.requests("load_url");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].label, "page-tab-3");
    EXPECT_EQ(loads[0].detail, "https://page-tab-3.test/");
    // The address is taken out when it is loaded, so it cannot be loaded a second time.
    EXPECT_FALSE(*gates[0].first->lock());

    // A later page finds the stored list without compiling.
    ASSERT_TRUE(app.create_child_view({ .label = "page-tab-5", .window_label = "main", .url = "about:blank" }).ok());
    auto ready = std::make_shared<std::atomic<bool>>(false);
    // This page has no address waiting. Its gate must open all the same, without causing a load.
    install_filter_for_page(app, "page-tab-5", rules, std::make_shared<Guarded<std::optional<std::string>>>(), ready);
    ASSERT_TRUE(app.run_until([&] { return ready->load(); }));
    EXPECT_EQ(count("compile_rule_list"), 1u);
    EXPECT_EQ(count("load_url"), 2u) << "nothing was kept, nothing is loaded";
}

TEST_F(FilterCommands, AListWithoutRulesIsNeverHandedToWebKit)
{
    ASSERT_TRUE(app.create_child_view({ .label = "page-tab-3", .window_label = "main", .url = "about:blank" }).ok());
    auto pending = std::make_shared<Guarded<std::optional<std::string>>>(std::string("https://kept.test/"));
    auto ready = std::make_shared<std::atomic<bool>>(false);
    ::testing::internal::CaptureStderr();
    // An empty JSON array is the compiled form of a list without rules. The gate must still open
    // and the kept address load, or the page would stay blank for good.
    install_filter_for_page(app, "page-tab-3", "[]", pending, ready);
    ASSERT_TRUE(app.run_until([&] { return ready->load(); }));
    // Having no rules is an ordinary case and not a failure, so nothing is logged.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(count("compile_rule_list") + count("lookup_rule_list"), 0u);
    ASSERT_EQ(count("load_url"), 1u);

    // Settings whose every line was rejected: accepted, committed, pages run unfiltered.
    FilterSettings settings = current();
    settings.raw_rules = "||UPPER.example^\n";
    settings.compiled_rules = "[]";
    settings.accepted_rules = 0;
    *state.filter_settings.lock() = settings;
    // Filtering is already on here, yet the command still goes through the check and the commit
    // and brings the pages up to date.
    Outcome on = call("set_filtering_enabled", R"({"enabled":true})");
    ASSERT_TRUE(on.ok) << on.text;
    EXPECT_NE(on.text.find(R"("acceptedRules":0)"), std::string::npos);
    // Three reloads, because page-tab-3 was opened above in addition to the fixture's two tabs.
    ASSERT_TRUE(app.run_until([&] { return count("reload") == 3; }));
    EXPECT_EQ(count("compile_rule_list"), 0u);
    EXPECT_TRUE(app.view("page-tab-1")->rule_lists.empty());
}

TEST_F(FilterCommands, ClosedPageGetsNothing)
{
    ASSERT_TRUE(app.create_child_view({ .label = "page-tab-3", .window_label = "main", .url = "about:blank" }).ok());
    auto pending = std::make_shared<Guarded<std::optional<std::string>>>(std::string("https://kept.test/"));
    auto ready = std::make_shared<std::atomic<bool>>(false);
    install_filter_for_page(app, "page-tab-3", current().compiled_rules, pending, ready);
    // Closed before the loop is turned, so the installation's later steps find the page gone. They
    // must then neither add a list nor load the kept address.
    ASSERT_TRUE(app.close_view("page-tab-3").ok());
    settle();
    EXPECT_EQ(count("load_url"), 0u);
    EXPECT_EQ(count("add_rule_list_to_view"), 0u);
}

// ---- The EasyList update through curl ----

class FilterUpdate : public FilterCommands {
protected:
    // When curl is missing the base setup is skipped too. TearDown still runs, which works because
    // the directory it removes is made with the members and not in SetUp.
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/curl"))
            GTEST_SKIP() << "curl is not installed";
        FilterCommands::SetUp();
    }
    zuvo::testing::HttpServer server;
};

TEST_F(FilterUpdate, AdoptsTheListWithProgressInOrder)
{
    // The header line is not a rule, so 3001 lines must give 3000 accepted rules.
    std::string list = "[Adblock Plus 2.0]\n" + list_of(3000);
    server.route("/easylist.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, list });
    set_filter_list_source_for_tests({ server.url("/easylist.txt"), true });
    // Adds an exception first, to show that the update replaces the rules but keeps the user's own
    // sites.
    ASSERT_TRUE(call("set_filter_site_exception", R"({"domain":"a.b","enabled":true})").ok);
    app.clear_requests();

    Outcome updated = call("update_filter_list");
    ASSERT_TRUE(updated.ok) << updated.text;
    Json view = *parse_json(updated.text);
    EXPECT_EQ(view["acceptedRules"], 3000);
    EXPECT_TRUE(view["updatedAt"].is_number());
    EXPECT_EQ(view["exceptions"], Json::array({ "a.b" }));
    EXPECT_EQ(current().raw_rules, list);

    std::vector<std::string> phases = progress_phases();
    // Only the start and the last two phases are fixed. How many reports come between them is left
    // open, apart from there being at least one.
    ASSERT_GE(phases.size(), 4u);
    EXPECT_EQ(phases.front(), "downloading");
    EXPECT_EQ(phases[phases.size() - 2], "compiling");
    EXPECT_EQ(phases.back(), "complete");
    auto events = app.events_to("main");
    // The first report goes out before a size is known, so the total is null and not 0. The last
    // one carries zeros, not the size of the download.
    EXPECT_EQ(events.front().payload_json, R"({"phase":"downloading","receivedBytes":0,"totalBytes":null})");
    EXPECT_EQ(events.back().payload_json, R"({"phase":"complete","receivedBytes":0,"totalBytes":0})");
}

TEST_F(FilterUpdate, RefusedDownloadsKeepTheCurrentList)
{
    server.route("/few.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, list_of(99) });
    // The chunk header promises hexadecimal 100000, that is 1,048,576 bytes, but the 500 rules
    // make only 8,890. The connection ends inside the chunk, which curl reports as exit code 18, a
    // partial transfer.
    server.route("/cut.txt",
                 zuvo::testing::HttpResponse {
                     200, "text/plain", { { "Transfer-Encoding", "chunked" } }, "100000\r\n" + list_of(500) });
    // One rule of 16 bytes and then filler as long as the limit, so the body is 16 bytes too
    // large.
    std::string big = list_of(1) + std::string(kMaxFilterListBytes, '!');
    char size_line[32];
    // Chunk sizes are written in hexadecimal, hence the format.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", big.size());
    server.route("/big.txt",
                 zuvo::testing::HttpResponse {
                     200, "text/plain", { { "Transfer-Encoding", "chunked" } }, size_line + big + "\r\n0\r\n\r\n" });
    // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a sequence that the newline
    // breaks off. It sits in a comment line, so the whole text is checked and not just the rules.
    server.route("/latin1.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, list_of(200) + "! caf\xE9\n" });
    // Only the start of each error is compared, because the words curl prints after its exit code
    // differ between versions. Code 22 is its answer to an HTTP error status, here for a path with
    // no route.
    struct Case {
        const char* path;
        const char* error_prefix;
    };
    const Case cases[] = {
        { "/few.txt", "EasyList update only produced 99 supported rules; the current list was kept" },
        { "/cut.txt", "EasyList update failed: curl: (18)" },
        { "/big.txt", "EasyList update is too large; the current list was kept" },
        { "/latin1.txt", "EasyList update was not valid UTF-8; the current list was kept" },
        { "/missing.txt", "EasyList update failed: curl: (22)" },
    };
    // The complete settings are kept as text, so a refused update that altered even one field
    // would show up.
    std::string before = to_compact_json(current().to_json());
    for (const Case& c : cases) {
        set_filter_list_source_for_tests({ server.url(c.path), true });
        app.clear_requests();
        Outcome failed = call("update_filter_list");
        EXPECT_FALSE(failed.ok) << c.path;
        EXPECT_TRUE(failed.text.starts_with(c.error_prefix)) << c.path << ": " << failed.text;
        EXPECT_EQ(to_compact_json(current().to_json()), before) << c.path;
        std::vector<std::string> phases = progress_phases();
        // A failed update must not report completion, or the interface would show success.
        EXPECT_TRUE(std::find(phases.begin(), phases.end(), "complete") == phases.end()) << c.path;
    }
    // Checked once after all the cases: none of the refused downloads caused the settings to be
    // saved.
    EXPECT_FALSE(fs::exists(settings_file));
}
