/*
 * Checks trimming and the white-space test against Unicode's White_Space property, on valid and
 * broken UTF-8.
 */
#include "core/text.h"

#include <gtest/gtest.h>
#include <string>

TEST(Text, TrimRemovesExactlyTheWhiteSpaceProperty)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Trimming stops at the first thing that is not a complete white-space character. In "x \xC2"
    // the last byte is half a character, so it stays, and so does the space before it.
    const Case cases[] = {
        { "empty", "", "" },
        { "only ascii space", " \t\n\v\f\r ", "" },
        { "inner space kept", "  a b  ", "a b" },
        { "next line U+0085", "\u0085x\u0085", "x" },
        { "no-break space", "\u00A0x\u00A0", "x" },
        { "ogham space mark", "\u1680x", "x" },
        { "en quad to hair space", "\u2000\u2005\u200Ax\u2009", "x" },
        { "line and paragraph separators", "\u2028x\u2029", "x" },
        { "narrow nbsp, math space, ideographic", "\u202F\u205F\u3000x\u3000", "x" },
        { "zero width space is not white space", "\u200Bx\u200B", "\u200Bx\u200B" },
        { "byte order mark is not white space", "\uFEFFx", "\uFEFFx" },
        { "mongolian vowel separator is not", "\u180Ex", "\u180Ex" },
        { "file separators are not",
          "\x1C"
          "x\x1F",
          "\x1C"
          "x\x1F" },
        { "non-ascii text kept whole", " héllo wörld ", "héllo wörld" },
        { "stray continuation byte stops trimming", " \x80 x \xA0", "\x80 x \xA0" },
        { "truncated nbsp at the end", "x \xC2", "x \xC2" },
        { "overlong space is not space", "\xC0\xA0x", "\xC0\xA0x" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(zuvo::trim(c.input)), c.expected) << c.name;
}

TEST(Text, TrimStartAndEndAreOneSided)
{
    EXPECT_EQ(zuvo::trim_start("\u3000 a \u3000"), "a \u3000");
    EXPECT_EQ(zuvo::trim_end("\u3000 a \u3000"), "\u3000 a");
}

TEST(Text, WhiteSpacePropertyHasItsTwentyFiveCharacters)
{
    int count = 0;
    // Runs over the whole code point range, surrogates included; a true result adds one to the
    // count.
    for (char32_t c = 0; c < 0x110000; ++c)
        count += zuvo::is_white_space(c);
    EXPECT_EQ(count, 25);
}
