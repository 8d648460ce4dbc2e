/*
 * Decodes, checks, repairs and writes UTF-8. decode_utf8 judges the bytes at one offset and
 * reports how many to step over; the checking and repairing loops advance by that length, which is
 * at least 1 even for bad input, so they end.
 */
#include "core/utf8.h"

#include <cstdint>

namespace zuvo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

// Requires `at` to be inside the text, since the lead byte is read without a bounds check.
Utf8Char decode_utf8(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t length = 0;
    char32_t code = 0;
    // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could begin only overlong forms, such as C0 80 for
    // U+0000.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        // ED A0 80 would decode to U+D800, the first surrogate; the cap ends this lead byte at
        // U+D7FF.
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { kReplacement, 1, false };
    }
    std::size_t k = 1;
    for (; k < length && at + k < text.size(); ++k) {
        const std::uint8_t next = byte(at + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            break;
        // For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The length covers only the bytes that fitted: E2 82 41 gives 2, so the 41 is decoded next as
    // a letter of its own.
    if (k < length)
        return { kReplacement, k, false };
    return { code, length, true };
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // ASCII runs are the common case and need no decoding.
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const auto c = decode_utf8(text, i);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    std::string out;
    // Only a first guess, as one bad byte grows to three.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = decode_utf8(text, i);
        if (c.valid)
            out.append(text.substr(i, c.length));
        else
            out += "\xEF\xBF\xBD";
        i += c.length;
    }
    return out;
}

// The caller must pass a valid scalar value; surrogates and values above U+10FFFF are not refused
// here.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string_view utf8_head(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    // text[end] is the first byte cut off; while it is a continuation byte, the cut would split a
    // character. For 61 E2 82 AC and a limit of 3, end moves back to 1 and only 61 is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace zuvo
