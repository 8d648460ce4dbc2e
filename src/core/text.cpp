#include "core/text.h"

#include "core/utf8.h"

namespace zuvo {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Length in bytes of the white-space character starting at `i`, or 0.
std::size_t white_space_at(std::string_view s, std::size_t i)
{
    const auto c = decode_utf8(s, i);
    return c.valid && is_white_space(c.code) ? c.length : 0;
}

// Length in bytes of the white-space character that ends just before `end`, or 0. Every
// White_Space character is at most three bytes long.
std::size_t white_space_before(std::string_view s, std::size_t end)
{
    for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
        if (white_space_at(s, end - length) == length)
            return length;
    }
    return 0;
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
        std::size_t n = white_space_before(text, end);
        if (!n)
            break;
        end -= n;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text)
{
    return trim_end(trim_start(text));
}

} // namespace zuvo
