// The URL Standard's shared test suite (web-platform-tests), run against our parser: every
// case's href, origin and components, or its failure.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "browser/url.h"
#include "core/json.h"
#include "support/checkout_paths.h"

namespace zuvo {
namespace {

// Built during static initialisation, so the path is ready before a test runs.
const std::filesystem::path data_dir = std::filesystem::path(ZUVO_TESTDATA_DIR) / "url";

// Cases we knowingly fail, keyed by input, with the reason. Debian's ICU 72 carries the IDNA
// mapping table of Unicode 15.0; the test data follows the later tables.
const std::map<std::string, std::string> known_failures = {
    { "look\u180Eout.net", "U+180E is ignored by the Unicode 15.1 IDNA table, disallowed by ICU 72's" },
    { "look\u206Bout.net", "U+206B is ignored by the Unicode 15.1 IDNA table, disallowed by ICU 72's" },
    { "\u04C0.com", "U+04C0 is mapped by the Unicode 16 IDNA table, disallowed by ICU 72's" },
    { "\U0002F868.com", "U+2F868 maps to U+36FC in the Unicode 16 IDNA table, disallowed by ICU 72's" },
    { "\u2183.com", "U+2183 is mapped by the Unicode 16 IDNA table, disallowed by ICU 72's" },
    { "\u1E9E.com", "U+1E9E maps to U+00DF since Unicode 15.1, to \"ss\" in ICU 72's table" },
    { "\u1E9E.foo.com", "U+1E9E maps to U+00DF since Unicode 15.1, to \"ss\" in ICU 72's table" },
};

// An unreadable file and text that is not valid JSON both come back as nullopt, which the tests
// turn into a skip.
std::optional<Json> load(const std::string& name)
{
    // Binary mode keeps the bytes as stored, with no newline translation on platforms that do it.
    std::ifstream file(data_dir / name, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    auto json = parse_json(text.str());
    if (!json)
        return std::nullopt;
    return std::move(*json);
}

// For messages only: nothing is escaped, so quotes or control characters in a test input are
// printed raw.
std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// Describes how a parse differs from the expected case; empty when it matches.
std::string mismatch(const Json& expected, const std::optional<Url>& url)
{
    // A case without a "failure" key is one that must parse. When failure is expected, only the
    // outcome counts and no component is read.
    const bool want_failure = expected.value("failure", false);
    if (want_failure)
        return url ? "parsed as " + quoted(url->href()) + ", expected failure" : "";
    // Returning here also guards the dereferences of url below.
    if (!url)
        return "failed, expected " + quoted(expected["href"].get<std::string>());
    std::string out;
    auto check = [&](const char* key, const std::string& actual) {
        // Cases need not state every component; one that is left out is not compared.
        if (!expected.contains(key))
            return;
        const auto want = expected[key].get<std::string>();
        // Differences accumulate instead of stopping at the first, so one message shows them all,
        // as in: port "" != "8080"; hash "" != "#a";
        if (actual != want)
            out += std::string(key) + " " + quoted(actual) + " != " + quoted(want) + "; ";
    };
    check("href", url->href());
    check("origin", url->origin().serialize());
    check("protocol", url->protocol());
    check("username", url->username());
    check("password", url->password());
    check("host", url->host());
    check("hostname", url->hostname());
    check("port", url->port());
    check("pathname", url->pathname());
    check("search", url->search());
    check("hash", url->hash());
    return out;
}

// Prints the tally and fails on every unlisted failure; answers how many listed ones failed.
size_t report(const char* suite, int passed, int total, const std::vector<std::pair<std::string, std::string>>& failed)
{
    size_t listed = 0;
    std::printf("%s: passed %d of %d\n", suite, passed, total);
    for (const auto& [input, why] : failed) {
        auto known = known_failures.find(input);
        if (known != known_failures.end()) {
            std::printf("  known failure %s: %s (%s)\n", quoted(input).c_str(), why.c_str(), known->second.c_str());
            ++listed;
            continue;
        }
        // ADD_FAILURE is not fatal, so the loop goes on and the remaining failures are reported
        // too.
        ADD_FAILURE() << suite << " " << quoted(input) << ": " << why;
    }
    return listed;
}

TEST(UrlWpt, ParsesEveryCaseOfUrlTestData)
{
    auto cases = load("urltestdata.json");
    // GTEST_SKIP returns from the test, so cases holds a value from here on.
    if (!cases)
        GTEST_SKIP() << "URL test data absent: " << (data_dir / "urltestdata.json");
    int total = 0, passed = 0;
    std::vector<std::pair<std::string, std::string>> failed;
    for (const auto& expected : *cases) {
        // The shared data mixes plain strings, used as remarks, with the case objects; they do not
        // count towards the total.
        if (!expected.is_object())
            continue;
        ++total;
        const auto input = expected["input"].get<std::string>();
        std::optional<Url> url;
        // A null base means the input must stand as an absolute URL by itself.
        if (expected["base"].is_null()) {
            url = Url::parse(input);
        } else {
            url = Url::parse(input, expected["base"].get<std::string>());
        }
        auto why = mismatch(expected, url);
        if (why.empty()) {
            ++passed;
            // What we serialize must read back as itself.
            if (url) {
                // A failure here is recorded by EXPECT_TRUE alone: the case still counts as passed
                // and does not reach report.
                auto again = Url::parse(url->href());
                EXPECT_TRUE(again && again->href() == url->href()) << "not idempotent: " << url->href();
            }
        } else {
            failed.emplace_back(input, why);
        }
    }
    // Guards against a truncated or emptied file, which would otherwise pass with no failures to
    // report.
    EXPECT_GT(total, 800);
    // Zero listed failures are allowed here, so even an input found in known_failures fails this
    // test.
    EXPECT_EQ(report("urltestdata.json", passed, total, failed), 0u);
}

TEST(UrlWpt, ConvertsEveryHostOfToAscii)
{
    auto cases = load("toascii.json");
    if (!cases)
        GTEST_SKIP() << "URL test data absent: " << (data_dir / "toascii.json");
    int total = 0, passed = 0;
    std::vector<std::pair<std::string, std::string>> failed;
    for (const auto& expected : *cases) {
        if (!expected.is_object())
            continue;
        ++total;
        const auto input = expected["input"].get<std::string>();
        // The fixed /x after the host exposes input that spills out of it: "a/b" would give the
        // pathname /b/x, not /x.
        auto url = Url::parse("https://" + input + "/x");
        std::string why;
        // A null output marks a host that the parser must reject.
        if (expected["output"].is_null()) {
            if (url)
                why = "parsed as " + quoted(url->href()) + ", expected failure";
        } else {
            // With no port in the URL, host and hostname must both equal the expected ASCII form.
            const auto want = expected["output"].get<std::string>();
            if (!url)
                why = "failed, expected " + quoted(want);
            else if (url->host() != want || url->hostname() != want || url->pathname() != "/x"
                     || url->href() != "https://" + want + "/x")
                why = "host " + quoted(url->host()) + " != " + quoted(want);
        }
        if (why.empty())
            ++passed;
        else
            failed.emplace_back(input, why);
    }
    // As in the test above, a floor on the count. The check after it needs each listed input to be
    // present and failing: if one of the seven passes, 6 != 7.
    EXPECT_GT(total, 50);
    // A listed case that passes (a newer ICU, say) must leave the list.
    EXPECT_EQ(report("toascii.json", passed, total, failed), known_failures.size());
}

} // namespace
} // namespace zuvo
