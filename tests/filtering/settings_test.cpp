// Filter settings: domains, the starter list, "filtering.json", list replacement, rule-list
// names and the EasyList download through curl against a loopback server.

#include "browser/filtering.h"
#include "browser/siphash.h"
#include "core/files.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

using namespace zuvo;
namespace fs = std::filesystem;

namespace {

// The process id and the test's name go into the directory name, so tests running at the same time
// in separate processes do not share files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path()
            / ("zuvo-filter-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and process ids come round again, so
        // leftovers are cleared before the directory is made.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path path(const char* name) const { return m_dir / name; }
    // The parent directory must exist already. The stream is a temporary and closes at the end of
    // the statement, so the text is on disk before the next line reads it.
    void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    std::string read(const fs::path& p) { return read_file(p).value(); }
    fs::path m_dir;
};

// The comment line is not counted, and the host names all differ, so the compiler accepts exactly
// count rules: 2 gives "||host0.example^" and "||host1.example^".
std::string rules_list(int count)
{
    std::string text = "! test list\n";
    for (int i = 0; i < count; ++i)
        text += "||host" + std::to_string(i) + ".example^\n";
    return text;
}

} // namespace

TEST(SiteDomain, NormalisationTable)
{
    struct Case {
        const char* input;
        const char* expected; // nullptr: refused
    };
    // White space goes first, then all trailing dots, and capitals are lowered: "  X.Y..  "
    // becomes "X.Y.." and then "x.y". A lone "..." leaves nothing and is refused. Leading and
    // doubled dots are not repaired. The "Example.COM" literal is split because a hex escape takes
    // in every hex digit after it, and the "E" would become part of "\x80".
    const Case cases[] = {
        { "  X.Y..  ", "x.y" },
        { "x.y.", "x.y" },
        { "127.0.0.1", "127.0.0.1" },
        { "localhost", "localhost" },
        { "\xE3\x80\x80"
          "Example.COM\t",
          "example.com" },
        { "a-b.c", "a-b.c" },
        { "", nullptr },
        { "  ", nullptr },
        { ".", nullptr },
        { "...", nullptr },
        { ".x.y", nullptr },
        { "x..y", nullptr },
        { "x_y.z", nullptr },
        { "-x.y", nullptr },
        { "x-.y", nullptr },
        { "x.y:80", nullptr },
        { "https://x.y", nullptr },
        { "caf\xC3\xA9.fr", nullptr },
        { "x y", nullptr },
    };
    for (const Case& c : cases) {
        auto r = normalize_domain(c.input);
        if (c.expected) {
            ASSERT_TRUE(r.ok()) << c.input;
            EXPECT_EQ(*r, c.expected);
        } else {
            ASSERT_FALSE(r.ok()) << c.input;
            EXPECT_EQ(r.message(), "Enter a valid ASCII site domain");
        }
    }
    // The longest label allowed is 63 characters, the same limit the list compiler applies to
    // hostnames.
    EXPECT_TRUE(normalize_domain(std::string(63, 'a') + ".b").ok());
    EXPECT_FALSE(normalize_domain(std::string(64, 'a') + ".b").ok());
}

TEST(RuleListName, SipHash13Vectors)
{
    // Fixed values, because the digest names the compiled lists kept on disk: if it changed, lists
    // already stored could no longer be found under their names.
    EXPECT_EQ(text_digest(""), 0x30406ea523c53defULL);
    EXPECT_EQ(text_digest("a"), 0x719b50b9a4f0e9f3ULL);
    EXPECT_EQ(text_digest(R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}}])"), 0x5ad66110f2c030deULL);
    EXPECT_EQ(rule_list_identifier("[]"), "velk-filter-7904dd65836c8ff4");
    EXPECT_EQ(rule_list_identifier("abcdefghijklmnopq"), "velk-filter-9a75c0ff4f433dba");
    // The name follows the text, not its meaning: two spellings of an empty array get two names.
    EXPECT_NE(rule_list_identifier("[]"), rule_list_identifier("[ ]"));
    // Every length of tail and of block run, fed whole or with the end byte after it.
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    // SipHash reads eight bytes at a time, so running through all the lengths meets each possible
    // remainder. text_digest has to equal the plain hash of the text with one 0xff byte added.
    for (std::size_t length = 0; length <= text.size(); ++length)
        EXPECT_EQ(text_digest(text.substr(0, length)), siphash13(text.substr(0, length) + "\xff")) << length;
    // The loop only compares the two functions with each other, so a mistake they share would
    // pass; this value ties the hash itself down.
    EXPECT_EQ(siphash13(text), 0x0c864591efe350eaULL);
    // Fixed width with leading zeros, whatever the digest.
    for (int i = 0; i < 200; ++i) {
        // "velk-filter-" takes 12 characters and the digest 16 hex digits, 28 in all. The search
        // starts at 12 to look at the digits alone.
        std::string id = rule_list_identifier(std::to_string(i));
        ASSERT_EQ(id.size(), 28u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 12), std::string::npos) << id;
    }
}

TEST(FilterSettingsModel, StarterSettings)
{
    std::string starter = kStarterFilterList;
    // One header line and 51 rules. With 51 accepted and none rejected below, every line of the
    // starter list is accounted for.
    EXPECT_EQ(std::count(starter.begin(), starter.end(), '\n'), 52);
    EXPECT_TRUE(starter.starts_with("! Zuvo starter set. Replaced by the official EasyList update when available.\n"));
    auto settings = FilterSettings::starter();
    ASSERT_TRUE(settings.ok()) << settings.message();
    EXPECT_EQ(settings->accepted_rules, 51u);
    EXPECT_TRUE(settings->enabled);
    EXPECT_FALSE(settings->updated_at);
    EXPECT_EQ(settings->source_url, kEasyListUrl);
    EXPECT_EQ(std::string(kEasyListUrl).size(), 41u);
    auto report = filters::compile_filter_list(starter);
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->rejected.empty());
    // The settings must hold exactly what the compiler gives for the same text, with no site
    // exceptions worked in.
    EXPECT_EQ(settings->compiled_rules, report->rules_json);
    // Line 9 is the one rule limited to third-party scripts.
    EXPECT_NE(report->rules_json.find(R"("resource-type":["script"],"load-type":["third-party"])"), std::string::npos);
}

TEST_F(TempDir, PersistWritesPrettyJsonInKeyOrderAndLoadReadsItBack)
{
    FilterSettings settings = FilterSettings::starter().value();
    ASSERT_TRUE(FilterSettings::set_exception(settings, "B.c", true).ok());
    settings.updated_at = 1700000000;
    // Neither directory exists yet; persist has to create both.
    fs::path file = path("nested/dir/filtering.json");
    ASSERT_TRUE(FilterSettings::persist(settings, file).ok());
    std::string text = read(file);
    EXPECT_TRUE(text.starts_with(
        "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"exceptions\": [\n    \"b.c\"\n  ],\n  \"sourceUrl\""));
    EXPECT_NE(text.back(), '\n');
    std::vector<std::string> keys;
    // The expected keys are not in alphabetical order, so this check relies on Json keeping the
    // order in which they stand in the file.
    Json written = Json::parse(text);
    for (auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string> { "version", "enabled", "exceptions", "sourceUrl", "updatedAt", "acceptedRules",
                                          "rawRules", "compiledRules", "recentRuleLists" }));
    // Counting the directory's entries shows that nothing but the finished file remains after the
    // write.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";

    auto loaded = FilterSettings::load(file);
    ASSERT_TRUE(loaded.ok());
    // Comparing the JSON forms covers every field that is written, without naming each one.
    EXPECT_EQ(loaded->to_json(), settings.to_json());

    // A bare file name is refused instead of being written to the current directory.
    auto no_parent = FilterSettings::persist(settings, "filtering.json");
    ASSERT_FALSE(no_parent.ok());
    EXPECT_EQ(no_parent.message(), "Filter settings path has no parent");
}

// The order in which the stored rule lists were last used goes in the file. A file without it,
// as earlier versions wrote them, or with what is not a list's name in it, still loads: only
// what cannot be read of the order is passed over.
TEST_F(TempDir, TheStoredListsOrderOfUseIsReadWhereItCanBe)
{
    FilterSettings settings = FilterSettings::starter().value();
    // The texts serve only to get two well-formed names; they are hashed and never compiled.
    const std::string a = rule_list_identifier("[1]");
    const std::string b = rule_list_identifier("[2]");
    settings.recent_rule_lists = { a, b };
    const fs::path file = path("filtering.json");
    ASSERT_TRUE(FilterSettings::persist(settings, file).ok());
    const Json written = Json::parse(read(file));
    struct Case {
        const char* name;
        std::optional<Json> order;
        std::vector<std::string> expected;
    };
    // In the last case only whole names survive, in their old order: the number, the short name,
    // the one with "../" in front and the one ending in "G", which has the right length but is not
    // hex, all drop out. The names become part of file names in the rule-list store, so a path
    // must not get through.
    const Case cases[] = {
        { "as written", written["recentRuleLists"], { a, b } },
        { "none, as earlier versions wrote", std::nullopt, {} },
        { "not a list", Json(a), {} },
        { "names among other things",
          Json::array({ a, 7, "velk-filter-0123", "../" + b, b.substr(0, 27) + "G", b }),
          { a, b } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json text = written;
        if (c.order)
            text["recentRuleLists"] = *c.order;
        else
            text.erase("recentRuleLists");
        write(file, text.dump(2));
        // read is used and not load, because load answers an unusable file with the starter
        // settings and would hide a refusal.
        auto loaded = FilterSettings::read(file);
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(loaded->recent_rule_lists, c.expected);
        EXPECT_EQ(loaded->compiled_rules, settings.compiled_rules);
        EXPECT_TRUE(loaded->enabled);
    }
}

TEST_F(TempDir, PersistFailuresReturnTheSystemText)
{
    FilterSettings settings = FilterSettings::starter().value();
    // The target is a directory that cannot be replaced: nothing changes, no temporary is left.
    fs::path blocked = path("filtering.json");
    // The directory holds another one, so a file cannot be renamed over it.
    fs::create_directories(blocked / "keep");
    auto status = FilterSettings::persist(settings, blocked);
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.message().empty());
    EXPECT_TRUE(fs::is_directory(blocked / "keep"));
    // The blocked directory must be the only entry. This count has to come before "plain-file" is
    // written, which would add a second.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);

    // The parent cannot be created.
    write(path("plain-file"), "x");
    // A regular file stands where the parent directory should be, so creating the parent fails.
    auto no_dir = FilterSettings::persist(settings, path("plain-file") / "filtering.json");
    ASSERT_FALSE(no_dir.ok());
    EXPECT_FALSE(no_dir.message().empty());
}

TEST_F(TempDir, UnusableFilesGiveTheStarterSettingsAndStayOnDisk)
{
    FilterSettings stored = FilterSettings::starter().value();
    // The starter settings are enabled, so switching this off shows below which of the two load
    // returned.
    stored.enabled = false;
    Json good = stored.to_json();

    // Each variant is a copy with one thing changed, so a refusal can only come from that change.
    auto variant = [&](auto change) {
        Json j = good;
        change(j);
        return j.dump(2);
    };
    // In turn: broken JSON, an unknown version, compiled rules that are not an array, a missing
    // field, a wrong type, and a "version" key that appears twice, which many JSON readers would
    // let through by keeping the last.
    const std::string cases[] = {
        "not json",
        variant([](Json& j) { j["version"] = 2; }),
        variant([](Json& j) { j["compiledRules"] = "{}"; }),
        variant([](Json& j) { j.erase("rawRules"); }),
        variant([](Json& j) { j["enabled"] = "yes"; }),
        R"({"version":1,"version":1,"enabled":false,"exceptions":[],"sourceUrl":"","acceptedRules":0,"rawRules":"","compiledRules":"[]"})",
    };
    fs::path file = path("filtering.json");
    for (const std::string& text : cases) {
        write(file, text);
        auto loaded = FilterSettings::load(file);
        ASSERT_TRUE(loaded.ok());
        EXPECT_TRUE(loaded->enabled) << text.substr(0, 60); // the starter's
        EXPECT_EQ(loaded->accepted_rules, 51u);
        // Falling back must not write anything: the file on disk stays as it was, and a missing
        // one is not created either.
        EXPECT_EQ(read(file), text);
    }
    EXPECT_EQ(FilterSettings::load(path("missing.json"))->accepted_rules, 51u);
    EXPECT_FALSE(fs::exists(path("missing.json")));

    // The update time may be absent, unlike rawRules above. The false enabled flag proves that the
    // stored settings were used and not the starter's.
    write(file, variant([](Json& j) { j.erase("updatedAt"); }));
    auto without_time = FilterSettings::load(file);
    ASSERT_TRUE(without_time.ok());
    EXPECT_FALSE(without_time->enabled);
    EXPECT_FALSE(without_time->updated_at);
}

TEST_F(TempDir, StoredExceptionsAreNormalisedAndABadOneIsDropped)
{
    FilterSettings stored = FilterSettings::starter().value();
    // This rule could not come from compiling the stored raw list, so finding it after the load
    // shows that loading did not recompile.
    stored.compiled_rules = R"([{"action":{"type":"block"},"trigger":{"url-filter":"x"}}])";
    Json j = stored.to_json();
    // "X.Y." becomes "x.y" and falls together with the last entry, "x_y" is dropped, and the rest
    // are sorted: five entries become three.
    j["exceptions"] = { "b.c", "X.Y.", "x_y", "a.b", "x.y" };
    fs::path file = path("filtering.json");
    write(file, j.dump());

    ::testing::internal::CaptureStderr();
    auto loaded = FilterSettings::load(file);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->exceptions, (std::vector<std::string> { "a.b", "b.c", "x.y" }));
    EXPECT_EQ(loaded->compiled_rules, stored.compiled_rules) << "stored rules are kept as they are";
    // One dropped domain gives one line, naming the entry and the reason, and the load still
    // succeeds.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("x_y"), std::string::npos);
    EXPECT_NE(err.find("Enter a valid ASCII site domain"), std::string::npos);
}

TEST(FilterSettingsModel, SiteExceptionsRecompileTheList)
{
    FilterSettings settings = FilterSettings::starter().value();
    std::string plain = settings.compiled_rules;
    ASSERT_TRUE(FilterSettings::set_exception(settings, "b.c", true).ok());
    ASSERT_TRUE(FilterSettings::set_exception(settings, "A.B", true).ok());
    // With its trailing dot removed this is "b.c" again, so the list keeps two entries. They are
    // sorted, although "b.c" was added first.
    ASSERT_TRUE(FilterSettings::set_exception(settings, "b.c.", true).ok());
    EXPECT_EQ(settings.exceptions, (std::vector<std::string> { "a.b", "b.c" }));
    EXPECT_NE(settings.compiled_rules.find(R"("unless-domain":["a.b","*a.b","b.c","*b.c"])"), std::string::npos);
    EXPECT_EQ(settings.accepted_rules, 51u);

    // A refused domain must leave the settings as they were, with both exceptions still in place.
    auto bad = FilterSettings::set_exception(settings, "x_y", true);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "Enter a valid ASCII site domain");
    EXPECT_EQ(settings.exceptions.size(), 2u);

    ASSERT_TRUE(FilterSettings::set_exception(settings, "a.b", false).ok());
    ASSERT_TRUE(FilterSettings::set_exception(settings, "b.c", false).ok());
    // Removing a domain that is not in the list counts as success.
    ASSERT_TRUE(FilterSettings::set_exception(settings, "absent.example", false).ok());
    EXPECT_TRUE(settings.exceptions.empty());
    // With the last exception gone, the rules return to the very same text as at the start. Adding
    // and removing sites leaves no trace in them.
    EXPECT_EQ(settings.compiled_rules, plain);
}

TEST(FilterSettingsModel, ReplaceListNeedsOneHundredRules)
{
    FilterSettings settings = FilterSettings::starter().value();
    ASSERT_TRUE(FilterSettings::set_exception(settings, "a.b", true).ok());
    settings.enabled = false;
    // A full copy to compare with, since a refused update must not change any field.
    FilterSettings before = settings;

    // 99 is one short of the minimum. The limit keeps a broken or cut-off download from replacing
    // a working list.
    auto few = FilterSettings::replace_list(settings, rules_list(99), 5);
    ASSERT_FALSE(few.ok());
    EXPECT_EQ(few.message(), "EasyList update only produced 99 supported rules; the current list was kept");
    EXPECT_EQ(settings.to_json(), before.to_json());

    // One byte over the limit. As a single comment line it would also yield no rules, so the
    // message shows that the size is checked before the rules are counted.
    std::string huge(kMaxFilterListBytes + 1, '!');
    auto too_big = FilterSettings::replace_list(settings, huge, 5);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.message(), "EasyList update exceeds 8388608 bytes");

    // The minimum itself is enough. The time passed in becomes updated_at, while the off switch
    // and the exceptions belong to the user and survive; the new list is compiled with those
    // exceptions.
    ASSERT_TRUE(FilterSettings::replace_list(settings, rules_list(100), 1234).ok());
    EXPECT_EQ(settings.accepted_rules, 100u);
    EXPECT_EQ(settings.updated_at, 1234u);
    EXPECT_EQ(settings.raw_rules, rules_list(100));
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.exceptions, before.exceptions);
    EXPECT_NE(settings.compiled_rules.find("unless-domain"), std::string::npos);
}

TEST(FilterSettingsModel, ViewCarriesNoRuleTexts)
{
    FilterSettings settings = FilterSettings::starter().value();
    // The exact text shows that neither the raw nor the compiled rules are in the view. A missing
    // time is written as null, not left out.
    EXPECT_EQ(
        to_compact_json(FilterSettingsView::of(settings).to_json()),
        R"({"enabled":true,"sourceUrl":"https://easylist.to/easylist/easylist.txt","updatedAt":null,"acceptedRules":51,"exceptions":[]})");
    EXPECT_EQ(to_compact_json(FilterUpdateProgress { "downloading", 0, std::nullopt }.to_json()),
              R"({"phase":"downloading","receivedBytes":0,"totalBytes":null})");
}

TEST(FilterSettingsModel, EmptyRuleLists)
{
    // The text is read as JSON, so spaces and newlines inside do not matter. Broken text, the
    // empty string and trailing content answer false: only a well-formed array without elements
    // counts as empty.
    EXPECT_TRUE(is_empty_rule_list("[]"));
    EXPECT_TRUE(is_empty_rule_list(" [ ] "));
    EXPECT_FALSE(is_empty_rule_list("[{}]"));
    EXPECT_FALSE(is_empty_rule_list("{}"));
    EXPECT_TRUE(is_empty_rule_list("\n[\n]\n"));
    EXPECT_FALSE(is_empty_rule_list(""));
    EXPECT_FALSE(is_empty_rule_list("["));
    EXPECT_FALSE(is_empty_rule_list("[] []"));
    EXPECT_FALSE(is_empty_rule_list("[ {\"trigger\":{\"url-filter\":\"x\"},\"action\":{\"type\":\"block\"}} ]"));
}

// ---- The download, through the real curl program ----

class FilterDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/curl"))
            GTEST_SKIP() << "curl is not installed";
        // The source is shared by the whole process. The true flag permits plain HTTP, which the
        // loopback server speaks and which is otherwise refused.
        set_filter_list_source_for_tests({ server.url("/easylist.txt"), true });
    }
    // Puts the source back, so that a later test does not ask a server that is gone. It also runs
    // when SetUp has skipped the test.
    void TearDown() override { set_filter_list_source_for_tests({}); }

    Result<std::string> download(std::vector<FilterUpdateProgress>& progress)
    {
        return download_filter_list([&](const FilterUpdateProgress& p) { progress.push_back(p); });
    }

    // A new fixture is made for each test, so routes and recorded requests do not carry over.
    zuvo::testing::HttpServer server;
};

TEST_F(FilterDownload, ReportsProgressAndReturnsTheBytes)
{
    std::string body(100000, 'x');
    server.route("/easylist.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, body });
    std::vector<FilterUpdateProgress> progress;
    auto r = download(progress);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, body);
    // At least one report during the download and the closing one.
    ASSERT_GE(progress.size(), 2u);
    std::uint64_t last = 0;
    // Leaves out the last report, which is checked on its own. Writing i + 1 avoids subtracting
    // from an unsigned size.
    for (std::size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].phase, "downloading");
        // Reports come at least 32768 bytes apart, so the 100000 bytes here can give no more than
        // three. The total stays unknown until the closing report, which gives it as the size
        // received.
        EXPECT_GE(progress[i].received_bytes, last + 32768);
        EXPECT_FALSE(progress[i].total_bytes);
        last = progress[i].received_bytes;
    }
    EXPECT_EQ(progress.back().phase, "compiling");
    EXPECT_EQ(progress.back().received_bytes, body.size());
    EXPECT_EQ(progress.back().total_bytes, body.size());
    auto requests = server.requests_for("/easylist.txt");
    // One request only: nothing is fetched twice to learn the size first.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("user-agent"), "Zuvo/0.1 EasyList updater");
}

TEST_F(FilterDownload, ExactlyTheSizeLimitIsRead)
{
    // The limit is inclusive; the next test sends one byte more.
    server.route("/easylist.txt",
                 zuvo::testing::HttpResponse { 200, "text/plain", {}, std::string(kMaxFilterListBytes, 'a') });
    std::vector<FilterUpdateProgress> progress;
    auto r = download(progress);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->size(), kMaxFilterListBytes);
}

TEST_F(FilterDownload, RefusesOversizedTruncatedAndFailedAnswers)
{
    // No announced size, so only our own count can stop it.
    std::string chunk(kMaxFilterListBytes + 1, 'a');
    char size_line[32];
    // A chunk header gives its length in hex: 8388609 bytes become "800001\r\n". The zero-length
    // chunk after the body ends the answer properly, so size is the only thing wrong with it.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    server.route("/big.txt",
                 zuvo::testing::HttpResponse {
                     200, "text/plain", { { "Transfer-Encoding", "chunked" } }, size_line + chunk + "\r\n0\r\n\r\n" });
    // The header promises 0x100000 bytes, but only 7 follow before the answer ends. The rule in it
    // looks whole, so the download must be refused for its length and not its content.
    server.route("/cut.txt",
                 zuvo::testing::HttpResponse {
                     200, "text/plain", { { "Transfer-Encoding", "chunked" } }, "100000\r\n||a.b^\n" });
    server.route("/announced.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, chunk });

    struct Case {
        const char* path;
        const char* prefix;
    };
    // Only the first is stopped by the downloader's own count. The others are curl's exit codes:
    // 18 for a transfer that ended early, 63 for an announced size over the maximum, 22 for an
    // HTTP error status, here from a path with no route. What curl writes after the code can vary,
    // so only the beginning is compared.
    const Case cases[] = {
        { "/big.txt", "EasyList update is too large; the current list was kept" },
        { "/cut.txt", "EasyList update failed: curl: (18)" },
        { "/announced.txt", "EasyList update failed: curl: (63)" },
        { "/missing.txt", "EasyList update failed: curl: (22)" },
    };
    for (const Case& c : cases) {
        set_filter_list_source_for_tests({ server.url(c.path), true });
        std::vector<FilterUpdateProgress> progress;
        auto r = download(progress);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_TRUE(r.message().starts_with(c.prefix)) << c.path << ": " << r.message();
        // "compiling" tells the user that the download succeeded, so it must not show up before a
        // failure.
        for (const auto& p : progress)
            EXPECT_NE(p.phase, "compiling") << c.path;
    }
}

TEST_F(FilterDownload, PlainHttpIsRefusedOutsideTests)
{
    server.route("/easylist.txt", zuvo::testing::HttpResponse { 200, "text/plain", {}, "||a.b^\n" });
    // The route exists and would answer, so the false flag alone causes the failure. Exit code 1
    // means that curl refused the protocol, and the empty request log confirms that it did so
    // before asking the server for anything.
    set_filter_list_source_for_tests({ server.url("/easylist.txt"), false });
    std::vector<FilterUpdateProgress> progress;
    auto r = download(progress);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.message().starts_with("EasyList update failed: curl: (1)")) << r.message();
    EXPECT_TRUE(server.requests_for("/easylist.txt").empty());
}
