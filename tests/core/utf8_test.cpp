/*
 * Checks UTF-8 decoding, repair, encoding and cutting. The walk helper steps through a text by the
 * lengths the decoder reports and records the steps, so that a table can state exactly how valid
 * and ill-formed bytes are split. Validity and repair are checked on the same table, which ties
 * the three results together. A sweep over the scalar values then covers encoding followed by
 * decoding.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One decoder result. For ill-formed input the code is kBad, and the length is the number of bytes
// skipped as one unit.
struct Step {
    char32_t code;
    std::size_t length;
    bool valid;
};

// Every character of the text as the decoder walks it.
std::vector<Step> walk(std::string_view text)
{
    std::vector<Step> steps;
    // Advances by the decoder's own length, also after an error, so the loop ends only if that
    // length is at least 1 for non-empty input.
    for (std::size_t i = 0; i < text.size();) {
        auto c = zuvo::decode_utf8(text, i);
        steps.push_back({ c.code, c.length, c.valid });
        i += c.length;
    }
    return steps;
}

// Needed by EXPECT_EQ, which compares whole vectors of steps.
bool operator==(const Step& a, const Step& b)
{
    return a.code == b.code && a.length == b.length && a.valid == b.valid;
}

// GoogleTest finds this by name and uses it to print a step when a comparison fails.
void PrintTo(const Step& s, std::ostream* os)
{
    *os << "{U+" << std::hex << static_cast<std::uint32_t>(s.code) << std::dec << ", " << s.length << ", "
        << (s.valid ? "valid" : "invalid") << "}";
}

// The replacement character, which the decoder reports for ill-formed bytes and the repair writes
// in their place.
constexpr char32_t kBad = 0xFFFD;

TEST(Utf8, EachSequenceDecodesOrTakesItsMaximalIllFormedPrefix)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<Step> steps;
        std::string repaired;
    };
    // Bytes that could still have begun a valid sequence are replaced as one unit. F0 9F 98
    // followed by x gives one bad step of length 3, then x. E0 80 AF gives three bad steps of
    // length 1, because 80 cannot follow E0.
    const Case cases[] = {
        { "ascii", "a\x7F", { { 'a', 1, true }, { 0x7F, 1, true } }, "a\x7F" },
        { "two bytes, lowest and highest",
          "\xC2\x80\xDF\xBF",
          { { 0x80, 2, true }, { 0x7FF, 2, true } },
          "\xC2\x80\xDF\xBF" },
        { "three bytes",
          "\xE0\xA0\x80\xEF\xBF\xBF",
          { { 0x800, 3, true }, { 0xFFFF, 3, true } },
          "\xE0\xA0\x80\xEF\xBF\xBF" },
        { "four bytes, up to U+10FFFF",
          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
          { { 0x10000, 4, true }, { 0x10FFFF, 4, true } },
          "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF" },
        { "around the surrogates",
          "\xED\x9F\xBF\xEE\x80\x80",
          { { 0xD7FF, 3, true }, { 0xE000, 3, true } },
          "\xED\x9F\xBF\xEE\x80\x80" },
        { "overlong two bytes",
          "\xC0\xAF\xC1\xBF",
          { { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false } },
          "\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "overlong three bytes",
          "\xE0\x80\xAF",
          { { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false } },
          "\uFFFD\uFFFD\uFFFD" },
        { "overlong four bytes",
          "\xF0\x8F\xBF\xBF",
          { { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false } },
          "\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "surrogates",
          "\xED\xA0\x80\xED\xBF\xBF",
          { { kBad, 1, false },
            { kBad, 1, false },
            { kBad, 1, false },
            { kBad, 1, false },
            { kBad, 1, false },
            { kBad, 1, false } },
          "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "above U+10FFFF",
          "\xF4\x90\x80\x80",
          { { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false }, { kBad, 1, false } },
          "\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "leads that never start a sequence", "\xF5\xFF", { { kBad, 1, false }, { kBad, 1, false } }, "\uFFFD\uFFFD" },
        { "stray continuation", "\x80x", { { kBad, 1, false }, { 'x', 1, true } }, "\uFFFDx" },
        { "truncated at the end", "x\xE2\x82", { { 'x', 1, true }, { kBad, 2, false } }, "x\uFFFD" },
        { "cut short by ascii", "\xF0\x9F\x98x", { { kBad, 3, false }, { 'x', 1, true } }, "\uFFFDx" },
        { "cut short by a new lead", "\xE2\xC2\xA9", { { kBad, 1, false }, { 0xA9, 2, true } }, "\uFFFD\u00A9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.text), c.steps);
        // The text as a whole counts as valid exactly when none of its expected steps is a bad
        // one.
        const bool all_valid = std::all_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return s.valid; });
        EXPECT_EQ(zuvo::is_valid_utf8(c.text), all_valid);
        EXPECT_EQ(zuvo::to_valid_utf8(c.text), c.repaired);
        // Repaired text must itself be valid, or a second repair would change it again.
        EXPECT_TRUE(zuvo::is_valid_utf8(zuvo::to_valid_utf8(c.text)));
    }
}

TEST(Utf8, EveryScalarValueRoundTripsAndNothingElseIsOne)
{
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Skips the surrogates D800 to DFFF, which lie inside the range but are not scalar values.
        if (!zuvo::is_scalar_value(code))
            continue;
        std::string text;
        zuvo::append_utf8(text, code);
        auto c = zuvo::decode_utf8(text, 0);
        // The length must equal the whole encoded text, so an encoder that wrote extra bytes would
        // fail too.
        ASSERT_TRUE(c.valid && c.code == code && c.length == text.size())
            << std::hex << static_cast<std::uint32_t>(code);
    }
    for (char32_t code : { 0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu })
        EXPECT_FALSE(zuvo::is_scalar_value(code)) << std::hex << static_cast<std::uint32_t>(code);
}

TEST(Utf8, AHeadCutToABoundEndsBetweenCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t bound;
        std::string head;
    };
    const Case cases[] = {
        { "within the bound", "abc", 3, "abc" },
        { "plain letters", "abcdef", 4, "abcd" },
        { "at a boundary", "a\u00e9b", 3, "a\u00e9" },
        { "inside a two-byte character", "a\u00e9b", 2, "a" },
        { "inside a four-byte character", "ab\U0001F600", 5, "ab" },
        { "inside the first character", "\U0001F600", 3, "" },
        { "no bytes", "abc", 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zuvo::utf8_head(c.text, c.bound), c.head);
    }
}

} // namespace
