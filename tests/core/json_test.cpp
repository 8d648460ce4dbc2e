/*
 * Pins down how JSON is read, written and turned into typed values. The strict reader and the one
 * for large texts are given the same inputs and must agree on acceptance, values and number types,
 * and on the nesting bound. The writers are held to key order, exact escaping and tolerance of
 * ill-formed UTF-8. The typed reads are compared by their result or their exact error sentence, so
 * a change in wording fails here as well.
 */
#include "core/json.h"

#include <functional>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <string>

using zuvo::Json;

TEST(Json, ParseAcceptsOneValueAndRefusesEverythingElse)
{
    // The error part is a fragment to be found in the strict reader's message; the large reader is
    // held to it only for some refusals.
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const char* error_part; // checked when refused
    };
    // Some rows come in pairs that mark a limit. Equal keys are fine in separate objects but
    // refused within one, and 128 nested arrays pass by default where 129 do not. In "[1] x" the
    // stray x is the fifth character, hence column 5.
    const Case cases[] = {
        { "object", R"({"a":1,"b":[true,null,"x"]})", true, "" },
        { "white space around", " \n\t[1] \r\n", true, "" },
        { "scalar root", "\"text\"", true, "" },
        { "nested objects with equal keys", R"({"a":{"k":1},"b":{"k":2}})", true, "" },
        { "duplicate key", R"({"id":"a","id":"b"})", false, "duplicate key \"id\"" },
        { "duplicate key nested", R"({"tabs":[{"url":"x","url":"y"}]})", false, "duplicate key \"url\"" },
        { "trailing text", "[1] x", false, "line 1, column 5" },
        { "two values", "{} {}", false, "expected end of input" },
        { "empty", "", false, "parse error" },
        { "only space", "   ", false, "parse error" },
        { "trailing comma", "[1,]", false, "parse error" },
        { "single quotes", "{'a':1}", false, "parse error" },
        { "comment", "[1] // no", false, "parse error" },
        { "NaN", "NaN", false, "parse error" },
        { "leading zero", "01", false, "parse error" },
        { "float overflow", "1e400", false, "number overflow" },
        { "invalid utf-8 in string", "\"\xFF\"", false, "parse error" },
        { "lone surrogate escape", R"("\ud800")", false, "surrogate" },
        { "control character in string", "\"a\nb\"", false, "parse error" },
        { "nesting at the limit", std::string(128, '[') + std::string(128, ']'), true, "" },
        { "nesting past the limit", std::string(129, '[') + std::string(129, ']'), false, "recursion limit exceeded" },
        { "deep nesting", std::string(100000, '['), false, "recursion limit exceeded" },
    };
    // The reader for large texts takes and refuses the same texts, with the same values; only
    // its syntax errors are worded otherwise.
    for (const auto& c : cases) {
        auto r = zuvo::parse_json(c.text);
        EXPECT_EQ(r.ok(), c.ok) << c.name << (r.ok() ? "" : ": " + r.message());
        // The fragment is looked for only where a refusal was expected; a wrong verdict has
        // already been reported above.
        if (!r.ok() && !c.ok) {
            EXPECT_NE(r.message().find(c.error_part), std::string::npos) << c.name << ": " << r.message();
        }
        auto large = zuvo::parse_large_json(c.text);
        EXPECT_EQ(large.ok(), c.ok) << c.name << " (large)" << (large.ok() ? "" : ": " + large.message());
        if (r.ok() && large.ok()) {
            // Comparing the compact texts also compares the order of keys.
            EXPECT_EQ(zuvo::to_compact_json(*large), zuvo::to_compact_json(*r)) << c.name;
        }
        // Our own refusals; simdjson finds an unclosed text ill-formed before it finds it too deep.
        const std::string_view ours = c.error_part;
        // True when the text has no array or ends by closing one. The 129 closed brackets must
        // therefore give the recursion message, while the 100000 open ones need only be refused.
        const bool closed = c.text.find('[') == std::string::npos || c.text.back() == ']';
        if (!large.ok() && (ours.starts_with("duplicate") || (ours.starts_with("recursion") && closed))) {
            EXPECT_NE(large.message().find(c.error_part), std::string::npos) << c.name << ": " << large.message();
        }
    }
    // A reader that needs deeper nesting asks for its own bound, which holds just as exactly.
    // A lent parser, its buffers grown by a longer text first, holds each bound as exactly.
    simdjson::dom::parser lent;
    // Two levels deep under a bound of 2, so it is just allowed, and the long run of spaces is
    // what makes the lent parser's buffers grow.
    ASSERT_TRUE(zuvo::parse_large_json("[" + std::string(100000, ' ') + "[1]]", 2, &lent).ok());
    using Parse = std::function<zuvo::Result<Json>(std::string_view, std::size_t)>;
    // The third entry captures the lent parser by reference, so its later calls reuse the same
    // buffers and meet whatever state earlier ones left.
    const Parse parsers[] = {
        [](std::string_view text, std::size_t bound) { return zuvo::parse_json(text, bound); },
        [](std::string_view text, std::size_t bound) { return zuvo::parse_large_json(text, bound); },
        [&](std::string_view text, std::size_t bound) { return zuvo::parse_large_json(text, bound, &lent); },
    };
    for (const Parse& parse : parsers) {
        // At bound 1, "[]" is read and "[[]]" is refused; the larger bounds repeat this one level
        // either side. The message is compared whole here, so all three ways of parsing must word
        // it alike.
        for (std::size_t bound : { std::size_t(1), std::size_t(204), std::size_t(1000) }) {
            auto at = parse(std::string(bound, '[') + std::string(bound, ']'), bound);
            EXPECT_TRUE(at.ok()) << bound << ": " << at.message();
            auto past = parse(std::string(bound + 1, '[') + std::string(bound + 1, ']'), bound);
            ASSERT_FALSE(past.ok()) << bound;
            EXPECT_EQ(past.message(), "recursion limit exceeded") << bound;
        }
    }
    // Numbers come out as the typed reads expect them: a whole number that is not negative as
    // unsigned, one below zero as signed, the rest as floating point; a byte-order mark is skipped.
    const std::string numbers = "\xEF\xBB\xBF[0, 7, 18446744073709551615, -1, -9223372036854775808, 1.5, 1e3, -2.5e-3]";
    auto strict = zuvo::parse_json(numbers);
    auto large = zuvo::parse_large_json(numbers);
    ASSERT_TRUE(strict.ok()) << strict.message();
    ASSERT_TRUE(large.ok()) << large.message();
    ASSERT_EQ(large->size(), strict->size());
    for (std::size_t i = 0; i < strict->size(); ++i) {
        // Types are compared apart from values, so that a 7 read as signed instead of unsigned
        // shows even if the two numbers compare equal.
        EXPECT_EQ((*large)[i].type(), (*strict)[i].type()) << (*strict)[i];
        EXPECT_EQ((*large)[i], (*strict)[i]);
    }
}

TEST(Json, KeyOrderSurvivesParseAndBothWriters)
{
    // The keys are deliberately out of alphabetical order: a sorting container would put alpha
    // before mid and zeta. The empty array and object also show that the pretty writer keeps them
    // on one line.
    auto r = zuvo::parse_json(R"({"zeta":1,"alpha":{"y":[],"x":{}},"mid":-2.5})");
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(zuvo::to_compact_json(*r), R"({"zeta":1,"alpha":{"y":[],"x":{}},"mid":-2.5})");
    EXPECT_EQ(zuvo::to_pretty_json(*r),
              "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"y\": [],\n    \"x\": {}\n  },\n  \"mid\": -2.5\n}");

    // Starts as null and becomes an object with the first key assigned, after which keys keep the
    // order of insertion. A null member is written out, not dropped.
    Json built;
    built["version"] = 1;
    built["tabs"] = Json::array();
    built["activeTabId"] = nullptr;
    EXPECT_EQ(zuvo::to_compact_json(built), R"({"version":1,"tabs":[],"activeTabId":null})");
}

// The string writer for answers written as text escapes exactly as the value writer does,
// ill-formed UTF-8 included.
TEST(Json, StringsWrittenAsTextMatchTheValueWriter)
{
    // The text with a NUL inside is given its length, 24, since a string built from the bare
    // literal would stop after "nul ". The later entries hold a stray byte, a sequence cut short,
    // an overlong form and an encoded surrogate, which are different ways of being ill-formed.
    const std::string texts[] = {
        "",
        "plain",
        "quote\" slash\\ solidus/",
        "\b\f\n\r\t",
        std::string("nul \0 one \x01 unit \x1f del \x7f", 24),
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "bad \xFF byte",
        "cut \xE2\x82",
        "overlong \xC0\xAF, surrogate \xED\xA0\x80",
        "\"\\",
    };
    for (const auto& text : texts) {
        // Starts with a character already in it, to show that the writer appends and leaves
        // earlier text alone.
        std::string written = "x";
        zuvo::append_json_string(written, text);
        EXPECT_EQ(written, "x" + zuvo::to_compact_json(Json(text))) << testing::PrintToString(text);
    }
}

TEST(Json, WritersNeverThrowOnBadText)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one of them.
    Json bad = std::string("a\xFF"
                           "b");
    EXPECT_NO_THROW(zuvo::to_compact_json(bad));
    // The fraction is kept, so the number reads back as floating point and not as an integer.
    EXPECT_EQ(zuvo::to_compact_json(Json(1.0)), "1.0");
    EXPECT_EQ(zuvo::to_compact_json(Json("quote\" slash\\ nl\n")), R"("quote\" slash\\ nl\n")");
}

TEST(Json, TypedReadsAreStrict)
{
    auto j = [](const char* text) { return zuvo::parse_json(text).value(); };
    struct Case {
        const char* name;
        std::string outcome; // the value as text, or the error sentence
        std::string expected;
    };
    // Brings results of different types to one string for the table. The string case needs its own
    // compile-time branch, because std::to_string takes only numbers.
    auto show = [](const auto& r) {
        if (!r)
            return r.message();
        if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, std::string>)
            return *r;
        else
            return std::to_string(*r);
    };
    // The sentences separate a wrong type from a right type out of range: for u8, 300 is an
    // invalid value. 2.0 is refused as i64 although it is whole, while f64 does accept the integer
    // 3. 18446744073709551616 is one past the largest u64, so the parser has already made it
    // floating point and it fails by type. true appears as "1" and 3 as "3.000000" because
    // std::to_string writes them so.
    const Case cases[] = {
        { "bool", show(zuvo::json_bool(j("true"))), "1" },
        { "bool from int", show(zuvo::json_bool(j("1"))), "invalid type: integer `1`, expected a boolean" },
        { "string", show(zuvo::json_string(j(R"("a\"b")"))), "a\"b" },
        { "string from null", show(zuvo::json_string(j("null"))), "invalid type: null, expected a string" },
        { "string from array", show(zuvo::json_string(j("[]"))), "invalid type: sequence, expected a string" },
        { "i64 negative", show(zuvo::json_i64(j("-9223372036854775808"))), "-9223372036854775808" },
        { "i64 max", show(zuvo::json_i64(j("9223372036854775807"))), "9223372036854775807" },
        { "i64 over max", show(zuvo::json_i64(j("9223372036854775808"))),
          "invalid value: integer `9223372036854775808`, expected i64" },
        { "i64 fraction", show(zuvo::json_i64(j("1.5"))), "invalid type: floating point `1.5`, expected i64" },
        { "i64 whole float", show(zuvo::json_i64(j("2.0"))), "invalid type: floating point `2.0`, expected i64" },
        { "i64 from string", show(zuvo::json_i64(j(R"("3")"))), "invalid type: string \"3\", expected i64" },
        { "u64 max", show(zuvo::json_u64(j("18446744073709551615"))), "18446744073709551615" },
        { "u64 past max is a float", show(zuvo::json_u64(j("18446744073709551616"))),
          "invalid type: floating point `1.8446744073709552e+19`, expected u64" },
        { "u64 negative", show(zuvo::json_u64(j("-1"))), "invalid value: integer `-1`, expected u64" },
        { "u8 in range", show(zuvo::json_u8(j("255"))), "255" },
        { "u8 out of range", show(zuvo::json_u8(j("300"))), "invalid value: integer `300`, expected u8" },
        { "u8 negative", show(zuvo::json_u8(j("-1"))), "invalid value: integer `-1`, expected u8" },
        { "u32 out of range", show(zuvo::json_u32(j("4294967296"))),
          "invalid value: integer `4294967296`, expected u32" },
        { "f64 from int", show(zuvo::json_f64(j("3"))), "3.000000" },
        { "f64 from bool", show(zuvo::json_f64(j("false"))), "invalid type: boolean `false`, expected f64" },
        { "f64 from object", show(zuvo::json_f64(j("{}"))), "invalid type: map, expected f64" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, c.expected) << c.name;
}
