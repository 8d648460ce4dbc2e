#pragma once
// The program's own asset source: the interface table embedded at build time. Header
// only, so that the configuration library builds without the interface; a target that
// includes it links zuvo_assets.

#include "config/asset_server.h"
#include "embed/assets.h"

namespace zuvo::config {

inline AssetSource embedded_asset_source()
{
    AssetSource source;
    source.has = [](std::string_view key) { return assets::find(key) != nullptr; };
    source.contents = [](std::string_view key) -> Result<std::string> {
        const auto* asset = assets::find(key);
        if (!asset)
            return Error { "The embedded file " + std::string(key) + " is missing" };
        return assets::contents(*asset);
    };
    for (auto hash : assets::script_hashes())
        source.script_hashes.emplace_back(hash);
    source.document_script_hashes = [](std::string_view key) {
        std::vector<std::string> hashes;
        if (const auto* asset = assets::find(key)) {
            for (auto hash : asset->document_script_hashes)
                hashes.emplace_back(hash);
        }
        return hashes;
    };
    return source;
}

} // namespace zuvo::config
