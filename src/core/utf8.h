#pragma once
// UTF-8: the one decoder behind every walk over UTF-8 text in the browser, so that "valid"
// means the same everywhere: no overlong forms, no surrogates, nothing above U+10FFFF,
// nothing cut short.

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo {

struct Utf8Char {
    char32_t code = 0; // U+FFFD when not valid
    std::size_t length = 0; // bytes taken, at least one
    bool valid = false;
};

// The character that starts at byte `at` (below text.size()). An ill-formed sequence takes
// its maximal ill-formed prefix: the bytes that one replacement character stands for.
Utf8Char decode_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The text with each ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// A Unicode scalar value: at most U+10FFFF and not a surrogate.
constexpr bool is_scalar_value(char32_t code)
{
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

// Appends a scalar value in UTF-8.
void append_utf8(std::string& out, char32_t code);

// The longest start of `text` of at most `max_bytes` bytes that ends between characters: text
// cut to a byte bound never ends in half a character.
std::string_view utf8_head(std::string_view text, std::size_t max_bytes);

} // namespace zuvo
