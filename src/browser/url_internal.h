#pragma once
// Pieces the URL parser and its host parser share: byte classes, the percent-encode sets and
// host values. Not for use outside the URL library.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "browser/url_host_kind.h"

namespace zuvo::url_detail {

// ---- Character classes and percent-encode sets ----------------------------------------------

using ByteSet = std::array<bool, 256>;

constexpr ByteSet make_c0_control_set()
{
    ByteSet set {};
    for (int c = 0; c < 256; ++c)
        set[c] = c < 0x20 || c > 0x7E;
    return set;
}

constexpr ByteSet with(ByteSet set, std::string_view extra)
{
    for (char c : extra)
        set[static_cast<unsigned char>(c)] = true;
    return set;
}

inline constexpr ByteSet c0_control_set = make_c0_control_set();
inline constexpr ByteSet fragment_set = with(c0_control_set, " \"<>`");
inline constexpr ByteSet query_set = with(c0_control_set, " \"#<>");
inline constexpr ByteSet special_query_set = with(query_set, "'");
inline constexpr ByteSet path_set = with(query_set, "?^`{}");
inline constexpr ByteSet userinfo_set = with(path_set, "/:;=@[\\]|");

constexpr bool is_alpha(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool is_hex(unsigned char c)
{
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : char(c);
}
constexpr int hex_value(unsigned char c)
{
    return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline constexpr char hex_upper[] = "0123456789ABCDEF";

inline void percent_encode_into(std::string& out, unsigned char c, const ByteSet& set)
{
    if (set[c]) {
        out += '%';
        out += hex_upper[c >> 4];
        out += hex_upper[c & 15];
    } else {
        out += char(c);
    }
}

inline void percent_encode_into(std::string& out, std::string_view s, const ByteSet& set)
{
    // Runs that need no escaping are copied whole.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!set[c])
            continue;
        out.append(s.data() + run, i - run);
        out += '%';
        out += hex_upper[c >> 4];
        out += hex_upper[c & 15];
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
}

struct HostValue {
    HostKind kind;
    std::string serialized;
};

// The host parser: a domain (through domain to ASCII), an IPv4 or IPv6 address, or, for
// non-special schemes, an opaque host.
std::optional<HostValue> parse_host(std::string_view input, bool is_opaque);

} // namespace zuvo::url_detail
