#pragma once
// Text helpers on UTF-8. White space is exactly the Unicode White_Space property
// (25 characters: tab to carriage return, space, U+0085, no-break spaces, the
// typographic spaces, the line and paragraph separators).

#include <string_view>

namespace zuvo {

bool is_white_space(char32_t c);

// Removes leading and trailing White_Space characters. Bytes that are not valid UTF-8 are
// never white space, so trimming stops at them.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

} // namespace zuvo
