#include "core/text.h"

#include <cstdint>

namespace zuvo {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length in bytes of the white-space character starting at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i)
{
    auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t c = b(i);
    if (c < 0x80)
        return is_white_space(c) ? 1 : 0;
    // Every non-ASCII White_Space character is two or three bytes long.
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (b(i + 1) & 0xC0) == 0x80) {
        char32_t cp = (char32_t(c & 0x1F) << 6) | (b(i + 1) & 0x3F);
        return cp >= 0x80 && is_white_space(cp) ? 2 : 0;
    }
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size() && (b(i + 1) & 0xC0) == 0x80 && (b(i + 2) & 0xC0) == 0x80) {
        char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        return cp >= 0x800 && is_white_space(cp) ? 3 : 0;
    }
    return 0;
}

// Start of the UTF-8 character that ends just before `end`, looking back at most 3 bytes.
std::size_t char_start_before(std::string_view s, std::size_t end)
{
    std::size_t i = end - 1;
    while (i > 0 && end - i < 3 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80)
        --i;
    return i;
}

} // namespace

std::string_view trim_start(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = white_space_at(text, i);
        if (!n)
            break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = char_start_before(text, end);
        std::size_t n = white_space_at(text, start);
        if (!n || start + n != end)
            break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

} // namespace zuvo
