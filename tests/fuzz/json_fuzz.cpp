// Strict JSON: any input either fails cleanly or round-trips through both writers; the reader for
// large texts agrees with the strict one.
#include "core/json.h"
#include "core/text.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto trimmed = zuvo::trim(text);
    if (trimmed.size() > text.size() || text.find(trimmed) == std::string_view::npos)
        std::abort();

    auto parsed = zuvo::parse_json(text);
    // The reader for large texts takes nothing the strict one refuses, and reads the same value.
    // (It refuses more: an integer past 64 bits, which the strict one reads as floating point.)
    if (auto large = zuvo::parse_large_json(text); large && (!parsed || *large != *parsed))
        std::abort();
    if (!parsed)
        return 0;
    for (const auto& written : { zuvo::to_compact_json(*parsed), zuvo::to_pretty_json(*parsed) }) {
        auto again = zuvo::parse_json(written);
        if (!again || *again != *parsed)
            std::abort();
    }
    return 0;
}
