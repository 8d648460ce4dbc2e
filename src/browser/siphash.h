#pragma once
// SipHash-1-3 with zero keys: a stable 64-bit digest of a text, the same in every run and
// on every machine, used to name stored rule lists.

#include <cstdint>
#include <string>
#include <string_view>

namespace zuvo {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

// The digest of `text` followed by one 0xFF byte (how the hash of a string was always taken).
std::uint64_t text_digest(std::string_view text);

// "velk-filter-" and the text's digest as 16 lower-case hexadecimal digits.
std::string rule_list_identifier(std::string_view rules_json);
// Whether `text` is such a name.
bool is_rule_list_identifier(std::string_view text);

} // namespace zuvo
