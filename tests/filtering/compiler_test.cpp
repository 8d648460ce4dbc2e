// The EasyList subset compiler: accepted forms, rejections, site exceptions, validation.

#include "filter_compiler/compiler.h"
#include "support/checkout_paths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace zuvo::filters;
using nlohmann::json;

namespace {

const std::string prefix = R"(^[^:]+:(//)?([^/]+\.)?)";
// Closes each non-empty output. ignore-previous-rules cancels the rules before it, so a page
// opened as a first-party document is not blocked by its own domain's rule, and it must stay last
// to do so. Comparing it as parsed JSON leaves key order out of the check.
const json first_party_rule = json::parse(
    R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":".*","resource-type":["document"],"load-type":["first-party"]}})");

// EXPECT is used because ASSERT needs a function that returns void. After a failure the caller
// goes on with an empty report, so its own checks fail too instead of reading a value that is not
// there. The message is read only when there is an error.
CompileReport compile_ok(std::string_view text)
{
    auto r = compile_filter_list(text);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.message());
    return r.ok() ? std::move(r).value() : CompileReport {};
}

// Each copy ends in a newline, the last one too, so a caller can append a further line directly:
// ("x", 2) gives "x\nx\n".
std::string repeat_lines(std::string_view line, std::size_t n)
{
    std::string out;
    out.reserve((line.size() + 1) * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += line;
        out += '\n';
    }
    return out;
}

// The domain must come in already escaped for the regex. A null types or load leaves the key out,
// while an empty array writes it as []; the "$document" case depends on that difference. A braced
// list of strings becomes a JSON array.
json rule(std::string_view type, std::string_view escaped_domain, json types = nullptr, json load = nullptr)
{
    json trigger = json::object();
    trigger["url-filter"] = prefix + std::string(escaped_domain);
    if (!types.is_null())
        trigger["resource-type"] = types;
    if (!load.is_null())
        trigger["load-type"] = load;
    return json { { "action", { { "type", type } } }, { "trigger", trigger } };
}

} // namespace

TEST(FilterCompiler, EmptyAndCommentOnlyListsGiveAnEmptyArray)
{
    // Blank lines, "!" comments and "[...]" headers count as neither accepted nor rejected. With
    // no accepted line the first-party rule is not appended either, so the output is a bare "[]".
    for (std::string_view text : { "", "\n\n", "! comment\n[Adblock Plus 2.0]\n   \n" }) {
        CompileReport r = compile_ok(text);
        EXPECT_EQ(r.rules_json, "[]") << text;
        EXPECT_TRUE(r.rejected.empty());
        EXPECT_EQ(r.accepted_rules, 0u);
    }
}

TEST(FilterCompiler, PlainAndExceptionLinesExactJson)
{
    // The exception stands first in the input but must come out after the block rule, since
    // ignore-previous-rules acts only on what precedes it. The text is compared byte for byte,
    // which also fixes the key order and the doubled backslashes. Two lines are accepted though
    // the array holds three rules.
    CompileReport r = compile_ok("@@||a.b^\n||x.y^\n");
    std::string block = R"({"action":{"type":"block"},"trigger":{"url-filter":"^[^:]+:(//)?([^/]+\\.)?x\\.y"}})";
    std::string allow
        = R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":"^[^:]+:(//)?([^/]+\\.)?a\\.b"}})";
    std::string last
        = R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":".*","resource-type":["document"],"load-type":["first-party"]}})";
    EXPECT_EQ(r.rules_json, "[" + block + "," + allow + "," + last + "]");
    EXPECT_EQ(r.accepted_rules, 2u);
    EXPECT_TRUE(r.rejected.empty());
}

// Each accepted form and the rules it becomes (before the appended first-party rule).
TEST(FilterCompiler, AcceptedFormsTable)
{
    struct Case {
        const char* line;
        json rules;
    };
    const json third = json::array({ "third-party" });
    const json first = json::array({ "first-party" });
    // Several rows show a choice. "xmlhttprequest" becomes "raw"; "other" is dropped when another
    // type stands beside it; "document" gives an empty resource-type array. "subdocument" next to
    // other types, with no party option, splits the line in two: the other types keep any load
    // type, and the document rule is held to third-party loads. If the line names a party itself,
    // or "subdocument" stands alone, one rule is enough.
    const Case cases[] = {
        { "||x.y^", json::array({ rule("block", "x\\.y") }) },
        { "@@||x.y^", json::array({ rule("ignore-previous-rules", "x\\.y") }) },
        { "||127.0.0.1^", json::array({ rule("block", "127\\.0\\.0\\.1") }) },
        { "||localhost^", json::array({ rule("block", "localhost") }) },
        { "||a-b.c^$script", json::array({ rule("block", "a-b\\.c", { "script" }) }) },
        { "||x.y^$image,third-party", json::array({ rule("block", "x\\.y", { "image" }, third) }) },
        { "||x.y^$stylesheet,~third-party", json::array({ rule("block", "x\\.y", { "style-sheet" }, first) }) },
        { "||x.y^$font,media,xmlhttprequest", json::array({ rule("block", "x\\.y", { "font", "media", "raw" }) }) },
        { "||x.y^$third-party", json::array({ rule("block", "x\\.y", nullptr, third) }) },
        { "||x.y^$subdocument", json::array({ rule("block", "x\\.y", { "document" }) }) },
        { "||x.y^$document", json::array({ rule("block", "x\\.y", json::array()) }) },
        { "||x.y^$other,script", json::array({ rule("block", "x\\.y", { "script" }) }) },
        { "||x.y^$subdocument,script",
          json::array({ rule("block", "x\\.y", { "script" }), rule("block", "x\\.y", { "document" }, third) }) },
        { "||x.y^$subdocument,script,third-party",
          json::array({ rule("block", "x\\.y", { "script", "document" }, third) }) },
        { "@@||x.y^$subdocument,image",
          json::array({ rule("ignore-previous-rules", "x\\.y", { "image" }),
                        rule("ignore-previous-rules", "x\\.y", { "document" }, third) }) },
        { "  ||x.y^\t", json::array({ rule("block", "x\\.y") }) },
    };
    for (const Case& c : cases) {
        CompileReport r = compile_ok(c.line);
        json got = json::parse(r.rules_json);
        // The extra one is the first-party rule. This must be an ASSERT, as the code below takes
        // the last element off and would go wrong on an empty array.
        ASSERT_EQ(got.size(), c.rules.size() + 1) << c.line;
        EXPECT_EQ(got.back(), first_party_rule) << c.line;
        got.erase(got.size() - 1);
        for (json& g : got) {
            auto& types = g["trigger"];
            // The key is tested before it is read, because operator[] on a non-const object would
            // insert a null and spoil the comparison for rules without types.
            if (types.contains("resource-type")) { // order inside the set is free
                auto v = types["resource-type"].get<std::vector<std::string>>();
                std::sort(v.begin(), v.end());
                types["resource-type"] = v;
            }
        }
        // The table is const, so the expected rules are copied before their types are sorted the
        // same way as the output's.
        json want = c.rules;
        for (json& w : want) {
            if (w["trigger"].contains("resource-type")) {
                auto v = w["trigger"]["resource-type"].get<std::vector<std::string>>();
                std::sort(v.begin(), v.end());
                w["trigger"]["resource-type"] = v;
            }
        }
        EXPECT_EQ(got, want) << c.line;
        // This counts input lines, not output rules: "||x.y^$subdocument,script" becomes two rules
        // and still counts as one.
        EXPECT_EQ(r.accepted_rules, 1u) << c.line;
        EXPECT_TRUE(r.rejected.empty()) << c.line;
    }
}

TEST(FilterCompiler, RejectionReasonsTable)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    // A hostname label may have at most 63 characters, so these two sit on either side of the
    // limit. The strings built from them must outlive the table, which keeps only their c_str()
    // pointers.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    const std::string long_ok = "||" + label63 + ".y^";
    const std::string long_bad = "||" + label64 + ".y^";
    // Where a line breaks several rules, the reason shows the order of the checks: the "||...^"
    // shape, then the hostname, its case, the options, and last whether any rule can be made.
    // "$other" passes the line checks and fails only at that last step, having no resource type to
    // convert to. Options stop at the first bad one, so "popup" between two party options is
    // reported before the second party option is reached.
    const Case cases[] = {
        { "|x.y^", reason_not_domain_anchored },
        { "x.y", reason_not_domain_anchored },
        { "@@@@||x.y^", reason_not_domain_anchored },
        { "##.ad-banner", reason_not_domain_anchored },
        { "example.com##.ad", reason_not_domain_anchored },
        { "#@#.ad", reason_not_domain_anchored },
        { "||x.y", reason_not_domain_anchored },
        { "||x.y^|", reason_not_domain_anchored },
        { "||", reason_not_domain_anchored },
        { "@@", reason_not_domain_anchored },
        { "||x.y^\r||a.b^", reason_bad_hostname }, // a lone CR does not end a line
        { "||X.y^", reason_not_lowercase },
        { "||x_y.z^", reason_bad_hostname },
        { "||*.x.y^", reason_bad_hostname },
        { "||x.y:443^", reason_bad_hostname },
        { "||x.y/^", reason_bad_hostname },
        { "||^", reason_bad_hostname },
        { "||.x.y^", reason_bad_hostname },
        { "||x..y^", reason_bad_hostname },
        { "||-x.y^", reason_bad_hostname },
        { "||x-.y^", reason_bad_hostname },
        { "||x.y.^", reason_bad_hostname },
        { "||caf\xC3\xA9.fr^", reason_bad_hostname },
        { long_bad.c_str(), reason_bad_hostname },
        { "||X_Y^", reason_bad_hostname }, // the hostname check comes before the case check
        { "||x.y^$", reason_unsupported_option },
        { "||x.y^$script,", reason_unsupported_option },
        { "||x.y^$Script", reason_unsupported_option },
        { "||x.y^$script, image", reason_unsupported_option },
        { "||x.y^$script,,image", reason_unsupported_option },
        { "||x.y^$popup", reason_unsupported_option },
        { "||x.y^$domain=a.b", reason_unsupported_option },
        { "||x.y^$third-party,third-party", reason_two_party_options },
        { "||x.y^$third-party,~third-party", reason_two_party_options },
        { "||x.y^$~third-party,popup,third-party", reason_unsupported_option }, // left to right
        { "||x.y^$third-party,third-party,popup", reason_two_party_options },
        { "||x.y^$other", reason_not_converted },
        { "||x.y^$other,third-party", reason_not_converted },
    };
    for (const Case& c : cases) {
        // A bad line does not fail the compile. It goes into the rejected list and the call still
        // succeeds, which is why compile_ok serves here as well.
        CompileReport r = compile_ok(c.line);
        ASSERT_EQ(r.rejected.size(), 1u) << c.line;
        // The reasons are C strings, so EXPECT_STREQ compares their text and not their addresses.
        EXPECT_STREQ(r.rejected[0].reason, c.reason) << c.line;
        EXPECT_EQ(r.rejected[0].line, trim_white_space(c.line)) << c.line;
        EXPECT_EQ(r.rejected[0].line_number, 1u) << c.line;
        EXPECT_EQ(r.accepted_rules, 0u) << c.line;
        EXPECT_EQ(r.rules_json, "[]") << c.line;
    }
    EXPECT_EQ(compile_ok(long_ok).accepted_rules, 1u);
}

TEST(FilterCompiler, LineNumbersCountBlankAndCommentLinesAndOrderRejections)
{
    std::string text = "! title\n\n||x.y^$other\n||X.y^\r\n[Adblock]\n||ok.y^\n||x.y^$other\n  ||x.y^$popup";
    CompileReport r = compile_ok(text);
    ASSERT_EQ(r.rejected.size(), 4u);
    // Line-check rejections first, in input order, then the converter's.
    EXPECT_EQ(r.rejected[0].line_number, 4u);
    // The stored text has lost its carriage return, and the popup line its leading spaces.
    EXPECT_EQ(r.rejected[0].line, "||X.y^");
    EXPECT_EQ(r.rejected[1].line_number, 8u);
    EXPECT_EQ(r.rejected[1].line, "||x.y^$popup");
    EXPECT_STREQ(r.rejected[2].reason, reason_not_converted);
    EXPECT_EQ(r.rejected[2].line_number, 3u);
    EXPECT_EQ(r.rejected[3].line_number, 3u); // the first line with that text
    EXPECT_EQ(r.accepted_rules, 1u);
}

TEST(FilterCompiler, CrlfMatchesLfAndDuplicatesCountTwice)
{
    // Equal lines are not merged: "||a.b^" is accepted twice and written twice. With the exception
    // and the first-party rule that makes four rules from three accepted lines, the two equal
    // blocks in front.
    CompileReport lf = compile_ok("||a.b^\n@@||c.d^\n||a.b^\n");
    CompileReport crlf = compile_ok("||a.b^\r\n@@||c.d^\r\n||a.b^\r\n");
    EXPECT_EQ(lf.rules_json, crlf.rules_json);
    EXPECT_EQ(lf.accepted_rules, 3u);
    json rules = json::parse(lf.rules_json);
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[0], rules[1]);
    EXPECT_EQ(rules[2]["action"]["type"], "ignore-previous-rules");
}

TEST(FilterCompiler, InputSizeLimit)
{
    // The rule with its newline is exactly 7 bytes, so replacing 7 spaces keeps the text at the
    // limit. What is left is one line of spaces, which is skipped. One byte more fails the whole
    // list, unlike a bad line, which is only recorded.
    std::string text(max_input_bytes, ' ');
    text.replace(0, 7, "||x.y^\n");
    EXPECT_EQ(compile_ok(text).accepted_rules, 1u);
    text.push_back(' ');
    auto r = compile_filter_list(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), "filter list exceeds 8388608 bytes");
}

TEST(FilterCompiler, CandidateLineLimitCountsRejectedLinesToo)
{
    // The header is not a candidate, so the list passes with 300000 lines that are all rejected. A
    // single good line after them is one too many, and the compile fails as a whole.
    std::string text = "! header\n" + repeat_lines("x", max_candidate_lines);
    CompileReport r = compile_ok(text);
    EXPECT_EQ(r.rejected.size(), max_candidate_lines);
    text += "||x.y^\n";
    auto over = compile_filter_list(text);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.message(), "filter list exceeds 300000 rules");
}

TEST(FilterCompiler, SiteExceptionsGoOnBlockRulesOnly)
{
    std::string text = "||x.y^$script,third-party\n@@||a.b^\n||p.q^\n";
    CompileReport plain = compile_ok(text);
    // No exceptions must give the very text of the plain compile, not merely equal JSON.
    auto none = compile_filter_list_with_site_exceptions(text, {});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->rules_json, plain.rules_json);

    // Each site is written twice: "a.b" for the host itself and "*a.b" to take in its subdomains.
    auto with = compile_filter_list_with_site_exceptions(text, { "a.b", "c.d" });
    ASSERT_TRUE(with.ok()) << with.message();
    EXPECT_EQ(with->accepted_rules, 3u);
    // This compares raw text, cut at 170 characters, far enough to cover the whole unless-domain
    // array and the start of the pattern. Keys inside the trigger come out in alphabetical order
    // here, while the plain compile starts with url-filter.
    EXPECT_EQ(
        with->rules_json.substr(0, 170),
        std::string(R"([{"action":{"type":"block"},"trigger":{"load-type":["third-party"],"resource-type":["script"],)"
                    R"("unless-domain":["a.b","*a.b","c.d","*c.d"],"url-filter":"^[^:]+:(//)?([^/]+\\.)?x\\.y"}},)")
            .substr(0, 170));
    json rules = json::parse(with->rules_json);
    ASSERT_EQ(rules.size(), 4u);
    // Rules 0 and 1 are the blocks. On rules 2 and 3, the exception and the first-party rule,
    // unless-domain would switch the allowing off on the very sites that were to be spared.
    EXPECT_EQ(rules[1]["trigger"]["unless-domain"], json::array({ "a.b", "*a.b", "c.d", "*c.d" }));
    EXPECT_FALSE(rules[2]["trigger"].contains("unless-domain"));
    EXPECT_FALSE(rules[3]["trigger"].contains("unless-domain"));
}

TEST(FilterCompiler, ValidationTable)
{
    struct Case {
        std::string text;
        const char* error; // nullptr: accepted; "" any reader error
    };
    // Only the outer shape and the count are validated, so empty objects are enough to reach the
    // limit.
    std::string at_limit = "[";
    for (std::size_t i = 0; i < max_rules; ++i)
        at_limit += i ? ",{}" : "{}";
    // The copy is taken while at_limit still lacks its bracket. Closing it first would put the
    // extra element after the end of the array, and the case would fail as bad JSON instead of on
    // the count.
    std::string over_limit = at_limit + ",{}]";
    at_limit += "]";
    const Case cases[] = {
        { "[]", nullptr },
        { "[1,\"a\",[1,2,3],{\"a\":[1]}]", nullptr },
        { at_limit, nullptr },
        { "{}", "content rule output must be a JSON array" },
        { "\"[]\"", "content rule output must be a JSON array" },
        { over_limit, "compiled content rules exceed the 150000 rule safety limit" },
        { "[", "" },
        { "not json", "" },
        { "[] []", "" },
    };
    for (const Case& c : cases) {
        zuvo::Status s = validate_content_rules_json(c.text);
        if (!c.error) {
            EXPECT_TRUE(s.ok()) << c.text.substr(0, 40) << ": " << (s.ok() ? "" : s.message());
        } else {
            ASSERT_FALSE(s.ok()) << c.text.substr(0, 40);
            // For text the JSON reader refuses, the wording belongs to the reader, so only the
            // presence of a message is checked.
            if (*c.error)
                EXPECT_EQ(s.message(), c.error);
            else
                EXPECT_FALSE(s.message().empty());
        }
    }
}

TEST(FilterCompiler, TrimsUnicodeWhiteSpace)
{
    // Spaces of more than one byte are removed as whole UTF-8 sequences at either end. The last
    // check sends such a line through the compiler, which has to trim in the same way before it
    // looks for "||".
    EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0 ||x.y^\xE2\x80\x8A\xE2\x80\xA9\x0B"), "||x.y^");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B||x.y^"), "\xE2\x80\x8B||x.y^"); // zero-width space is not White_Space
    EXPECT_EQ(compile_ok("\xC2\x85||x.y^\xE1\x9A\x80").accepted_rules, 1u);
}

TEST(FilterCompiler, SharedEasyListRelease)
{
    std::filesystem::path file = std::filesystem::path(ZUVO_TESTDATA_DIR) / "easylist" / "easylist-202510221237.txt";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "test data absent: " << file;
    // Binary mode keeps the line endings as they are in the file.
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();

    CompileReport r = compile_ok(text);
    std::map<std::string, std::size_t> by_reason;
    // The map's keys are std::string, so rejections are grouped by the text of the reason.
    for (const RejectedRule& rejected : r.rejected)
        by_reason[rejected.reason]++;
    const std::map<std::string, std::size_t> expected_reasons = {
        { reason_not_domain_anchored, 27446u },
        { reason_bad_hostname, 18u },
        { reason_unsupported_option, 3990u },
    };
    // Comparing the whole map also fails if a reason turns up that is not listed, such as an
    // uppercase hostname.
    EXPECT_EQ(by_reason, expected_reasons);
    EXPECT_EQ(r.accepted_rules, 44070u);
    EXPECT_TRUE(validate_content_rules_json(r.rules_json).ok());
    // 44070 accepted lines and the first-party rule make 44071; the remaining one is what a line
    // that splits into two rules adds.
    EXPECT_EQ(json::parse(r.rules_json).size(), 44072u);

    auto with = compile_filter_list_with_site_exceptions(text, { "example.com" });
    ASSERT_TRUE(with.ok()) << with.message();
    EXPECT_EQ(with->accepted_rules, r.accepted_rules);
}
