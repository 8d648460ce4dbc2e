/*
 * Finds embedded files in the generated table and decompresses them on request. Lookups hand out
 * views of that table, while contents builds a new string on each call.
 */
#include "embed/assets.h"

#include "assets_table.h"

#include <algorithm>
#include <brotli/decode.h>

namespace zuvo::assets {

std::span<const Asset> all()
{
    return generated::table();
}

const Asset* find(std::string_view path)
{
    auto table = all();
    // The binary search relies on the table being sorted by path in the same byte order.
    auto it = std::lower_bound(table.begin(), table.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    if (it == table.end() || it->path != path)
        return nullptr;
    return &*it;
}

Result<std::string> contents(const Asset& asset)
{
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    auto rc = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    // A stream that decodes to fewer bytes still reports success, so the length is compared too.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
        return Error { "The embedded file " + std::string(asset.path) + " is damaged" };
    return out;
}

std::span<const std::string_view> script_hashes()
{
    return generated::script_hashes();
}

} // namespace zuvo::assets
