/*
 * Computes SipHash-1-3 and builds rule list names from it. Hasher cuts its input into 8-byte
 * little-endian words, mixes each into State, and closes with the length and three more rounds.
 * text_digest feeds it a text and an end byte, and rule_list_identifier prints that digest after a
 * prefix. Stored names depend on the digest, so a change to the mixing, the byte order or the end
 * byte gives the same rules a new name.
 */
#include "browser/siphash.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace zuvo {

namespace {

// b must lie between 1 and 63: with 0, the right shift would be by 64 bits, which is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

struct State {
    std::uint64_t v0, v1, v2, v3;

    // Each step uses what earlier ones changed, so their order is part of the result. The
    // additions wrap at 64 bits by design.
    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void compress(std::uint64_t m)
    {
        v3 ^= m;
        // A single round per word is the 1 in SipHash-1-3; the three in finish are the 3.
        round();
        v0 ^= m;
    }
};

// Takes at most 8 bytes, the first one lowest: 01 02 gives 0x0201, and no bytes give 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n)
{
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i)
        m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return m;
}

std::uint64_t load_block(const unsigned char* p)
{
    std::uint64_t m;
    // Copied because p may not be aligned for a 64-bit read. The swap below gives big-endian
    // machines the same word, and so the same digest.
    std::memcpy(&m, p, sizeof m);
    if constexpr (std::endian::native == std::endian::big)
        m = __builtin_bswap64(m);
    return m;
}

// Feeds bytes block by block; a tail shorter than 8 bytes waits for the next call or the end.
class Hasher {
public:
    Hasher(std::uint64_t k0, std::uint64_t k1)
        : m_state { k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                    k1 ^ 0x7465646279746573ULL }
    {
    }

    // Between calls the tail holds 0 to 7 bytes, so how the input is split does not affect the
    // digest. After 5 bytes, a write of 6 uses 3 to complete a block and keeps 3.
    void write(const unsigned char* p, std::size_t n)
    {
        m_length += n;
        if (m_tail_length) {
            std::size_t take = std::min(n, 8 - m_tail_length);
            std::memcpy(m_tail + m_tail_length, p, take);
            m_tail_length += take;
            p += take;
            n -= take;
            // Still short of a block: going on would overwrite the tail and its length.
            if (m_tail_length < 8)
                return;
            m_state.compress(load_le(m_tail, 8));
            m_tail_length = 0;
        }
        // Whole blocks straight from the text: a compiled EasyList runs to megabytes, and its
        // name is taken on the main thread.
        for (; n >= 8; p += 8, n -= 8)
            m_state.compress(load_block(p));
        std::memcpy(m_tail, p, n);
        m_tail_length = n;
    }

    std::uint64_t finish()
    {
        // Only the low 8 bits of the length survive the shift, so 259 bytes count as 3. They fill
        // the top byte, which a tail of at most 7 bytes leaves free.
        std::uint64_t b = (m_length << 56) | load_le(m_tail, m_tail_length);
        m_state.compress(b);
        // From here the state is altered for good, so finish may be called only once and no write
        // may follow.
        m_state.v2 ^= 0xff;
        m_state.round();
        m_state.round();
        m_state.round();
        return m_state.v0 ^ m_state.v1 ^ m_state.v2 ^ m_state.v3;
    }

private:
    State m_state;
    std::uint64_t m_length = 0;
    unsigned char m_tail[8] {};
    std::size_t m_tail_length = 0;
};

} // namespace

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0, std::uint64_t k1)
{
    Hasher h(k0, k1);
    h.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return h.finish();
}

std::uint64_t text_digest(std::string_view text)
{
    Hasher h(0, 0);
    h.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const unsigned char end = 0xFF;
    h.write(&end, 1);
    return h.finish();
}

namespace {

constexpr std::string_view kRuleListPrefix = "velk-filter-";

} // namespace

std::string rule_list_identifier(std::string_view rules_json)
{
    // 16 digits and the terminating null. The zero padding keeps every name the same length, which
    // is_rule_list_identifier requires: a digest of 0xab becomes fourteen zeros and "ab".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(text_digest(rules_json)));
    return std::string(kRuleListPrefix) + hex;
}

bool is_rule_list_identifier(std::string_view text)
{
    // The size must be exactly 12 + 16 = 28. Only the form is checked, not whether a list of that
    // name exists; upper-case digits are refused, as rule_list_identifier writes none.
    if (!text.starts_with(kRuleListPrefix) || text.size() != kRuleListPrefix.size() + 16)
        return false;
    return std::all_of(text.begin() + std::ptrdiff_t(kRuleListPrefix.size()), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace zuvo
