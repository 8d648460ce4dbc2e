/*
 * Turns the host part of an address into one canonical spelling plus its kind, or fails with
 * nullopt. parse_host picks the route: bracketed text goes to the IPv6 parser, opaque hosts are
 * checked and escaped, and the rest is percent-decoded, passed through domain_to_ascii and only
 * then tested for IPv4. That order matters, because decoding and IDNA mapping can themselves
 * produce digits and dots. Nothing is kept between calls except the ICU handle that uts46 creates
 * on first use.
 */
#include <algorithm>
#include <array>
#include <vector>

#include <unicode/uidna.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "browser/url.h"
#include "browser/url_internal.h"

namespace zuvo {

using namespace url_detail;

namespace {

// The explicit length keeps the leading NUL: built from the bare literal, the string_view would
// stop there and be empty. '%' is absent, so an opaque host may carry percent escapes.
constexpr ByteSet forbidden_host_set = [] {
    ByteSet set {};
    for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 18))
        set[static_cast<unsigned char>(c)] = true;
    return set;
}();

// With '%' in this set, an escape that survives decoding fails the domain: "%2541" decodes once to
// "%41", which is refused, not decoded again.
constexpr ByteSet forbidden_domain_set = [] {
    ByteSet set = forbidden_host_set;
    for (int c = 0; c < 0x20; ++c)
        set[c] = true;
    set['%'] = true;
    set[0x7F] = true;
    return set;
}();

// Works in one pass and does not rescan its output. A '%' without two hex digits after it is
// copied unchanged, so "%4" stays "%4".
std::string percent_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
            out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Input bytes that are not UTF-8 stand for U+FFFD, as they would after decoding.

// The IPv4 number parser; values are capped so that anything too large stays too large.
std::optional<uint64_t> parse_ipv4_number(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    // Only a prefix was given: "0x" counts as zero. A lone "0" stays decimal, since the octal
    // branch needs two characters.
    if (s.empty())
        return 0;
    uint64_t value = 0;
    for (unsigned char c : s) {
        int digit;
        if (radix == 16 && is_hex(c))
            digit = hex_value(c);
        else if (radix == 10 && is_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        // The cap lies above 2^32, the largest limit parse_ipv4 tests against, so a capped value
        // is still refused. It is also small enough that the next multiplication by 16 cannot
        // overflow 64 bits.
        value = std::min<uint64_t>(value * radix + digit, uint64_t(1) << 40);
    }
    return value;
}

// The parts are views into s, whose bytes must outlive them. Even empty input gives one (empty)
// part, so parse_ipv4 can call back() unchecked.
std::vector<std::string_view> split_dots(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides by the last label alone whether a host must be IPv4, ignoring one trailing dot. "1.09"
// qualifies although 9 is no octal digit; parse_ipv4 then rejects it.
bool ends_in_a_number(std::string_view s)
{
    if (!s.empty() && s.back() == '.') {
        if (s.size() == 1)
            return false;
        s.remove_suffix(1);
    }
    const size_t dot = s.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return is_digit(c); }))
        return true;
    // A bare "0x" counts too, as all_of is true for an empty range; parse_ipv4_number reads it as
    // zero.
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')
        && std::all_of(last.begin() + 2, last.end(), [](unsigned char c) { return is_hex(c); });
}

std::optional<HostValue> parse_ipv4(std::string_view s)
{
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::array<uint64_t, 4> numbers {};
    for (size_t i = 0; i < parts.size(); ++i) {
        auto n = parse_ipv4_number(parts[i]);
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    const size_t count = parts.size();
    for (size_t i = 0; i + 1 < count; ++i)
        if (numbers[i] > 255)
            return std::nullopt;
    // The last of count parts may span 5 - count bytes: below 2^32 for one part, below 256 for
    // four. The shift is done in 64 bits because 2^32 does not fit in 32.
    if (numbers[count - 1] >= (uint64_t(1) << (8 * (5 - count))))
        return std::nullopt;
    uint64_t address = numbers[count - 1];
    for (size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift)
            out += '.';
    }
    return HostValue { HostKind::Ipv4, std::move(out) };
}

// Takes the text between the brackets. Pieces are stored from the left as they are read, and
// compress remembers the index just after "::"; once the end is known, the pieces from there on
// move to the right end.
std::optional<HostValue> parse_ipv6(std::string_view in)
{
    std::array<uint16_t, 8> address {};
    int piece = 0;
    int compress = -1;
    size_t p = 0;
    const size_t n = in.size();
    // The end reads as -1, which no byte can equal, so lookahead needs no bounds checks and a NUL
    // in the input is not mistaken for the end.
    auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        // "::" uses up one zero piece at once, so eight written pieces plus "::" are too many and
        // fail the piece == 8 test.
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1)
                return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            // The digits just read as hex are the first decimal number of an embedded IPv4
            // address, so go back and read them again. It fills two pieces, hence the limit of 6
            // below.
            p -= length;
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == -1 || !is_digit(at(p)))
                    return std::nullopt;
                while (at(p) != -1 && is_digit(at(p))) {
                    int number = at(p) - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a piece: 192.168 gives 192 * 0x100 + 168 = 0xC0A8.
                address[piece] = uint16_t(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single ':' cannot end the address, so "1:" fails; in "1::" the second colon is
            // handled at the top of the loop.
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = uint16_t(value);
        ++piece;
    }
    if (compress != -1) {
        // For "1::2", 1 is at index 0 and 2 at index 2, with compress 2 and piece 3. One swap puts
        // 2 at index 7 and leaves zeros between. Going from the right keeps the order of several
        // pieces.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }

    // Serialize: compress the first longest run of two or more zero pieces.
    int best_start = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        if (i == best_start) {
            // Past the start, the piece before the run has already written its ':', so one more
            // completes the "::".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        int len = 0;
        unsigned v = address[i];
        char tmp[4];
        // Runs at least once so that a zero piece prints as "0". Digits come out lowest first and
        // are reversed below.
        do {
            tmp[len++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        for (int k = 0; k < len; ++k)
            buf[k] = tmp[len - 1 - k];
        out.append(buf, size_t(len));
        if (i != 7)
            out += ':';
    }
    out += ']';
    return HostValue { HostKind::Ipv6, std::move(out) };
}

// Nothing is lower-cased, decoded or read as IPv4 here, so "1.2" stays "1.2". Forbidden bytes fail
// rather than being escaped.
std::optional<HostValue> parse_opaque_host(std::string_view s)
{
    for (unsigned char c : s)
        if (forbidden_host_set[c])
            return std::nullopt;
    std::string out;
    out.reserve(s.size());
    percent_encode_into(out, s, c0_control_set);
    return HostValue { HostKind::Opaque, std::move(out) };
}

// A failed creation is remembered too: later calls return the same null, and domain_to_ascii then
// refuses whatever needs IDNA.
const UIDNA* uts46()
{
    // The web's profile of UTS #46: nontransitional, bidi and joiner checks, no STD3 rules.
    // Hyphen and DNS length checks are off, so their ICU error bits are ignored below.
    static const UIDNA* idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* created = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                                             | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                         &status);
        return U_SUCCESS(status) ? created : nullptr;
    }();
    return idna;
}

} // namespace

std::optional<HostValue> url_detail::parse_host(std::string_view input, bool is_opaque)
{
    // Tested before is_opaque, so IPv6 addresses are accepted for both kinds of host.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (is_opaque)
        return parse_opaque_host(input);
    auto ascii
        = input.find('%') == std::string_view::npos ? domain_to_ascii(input) : domain_to_ascii(percent_decode(input));
    if (!ascii)
        return std::nullopt;
    if (ends_in_a_number(*ascii))
        return parse_ipv4(*ascii);
    return HostValue { HostKind::Domain, std::move(*ascii) };
}

// ---- Domain to ASCII -------------------------------------------------------------------------

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict)
{
    // ASCII input is only lower-cased: its "xn--" labels are taken as they are, not validated.
    const bool ascii = std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
    std::string result;
    if (ascii && !be_strict) {
        result.assign(domain);
        for (char& c : result)
            c = lower(c);
    } else {
        const UIDNA* idna = uts46();
        if (!idna)
            return std::nullopt;
        // UTF-8 decode with replacement: an ill-formed byte becomes U+FFFD, which IDNA refuses.
        std::u16string source;
        source.reserve(domain.size());
        {
            int32_t i = 0;
            const auto* p = reinterpret_cast<const uint8_t*>(domain.data());
            const auto n = static_cast<int32_t>(domain.size());
            while (i < n) {
                UChar32 c;
                U8_NEXT(p, i, n, c);
                if (c < 0)
                    c = 0xFFFD;
                if (c <= 0xFFFF) {
                    source += char16_t(c);
                } else {
                    source += char16_t(U16_LEAD(c));
                    source += char16_t(U16_TRAIL(c));
                }
            }
        }
        std::u16string dest(source.size() * 4 + 64, u'\0');
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = uidna_nameToASCII(idna, source.data(), int32_t(source.size()), dest.data(),
                                           int32_t(dest.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs. The status must be reset before the
            // retry, since ICU functions do nothing when handed a failure code.
            dest.assign(size_t(length) + 1, u'\0');
            info = UIDNA_INFO_INITIALIZER;
            status = U_ZERO_ERROR;
            length = uidna_nameToASCII(idna, source.data(), int32_t(source.size()), dest.data(), int32_t(dest.size()),
                                       &info, &status);
        }
        if (U_FAILURE(status))
            return std::nullopt;
        uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        // Outside strict mode, empty labels and excess lengths are let through; strict callers get
        // nullopt for them.
        if (!be_strict)
            ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
        if (info.errors & ~ignored)
            return std::nullopt;
        result.reserve(size_t(length));
        for (int32_t i = 0; i < length; ++i) {
            if (dest[size_t(i)] >= 0x80)
                return std::nullopt;
            result += char(dest[size_t(i)]);
        }
    }
    // Non-empty input can end up here as well: a lone soft hyphen is mapped to nothing.
    if (result.empty())
        return std::nullopt;
    // Both branches pass through this check. For the ASCII shortcut it is what refuses a host such
    // as "a b".
    for (unsigned char c : result)
        if (forbidden_domain_set[c])
            return std::nullopt;
    return result;
}

} // namespace zuvo
