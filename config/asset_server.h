#pragma once
// Serving the interface's embedded files to its web views: the path rules of the
// configuration, the media type by extension, and the content security policy with the
// interface script's hash on every document.

#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::config {

// Where the files come from: the embedded table in the program, a small table in tests.
struct AssetSource {
    std::function<bool(std::string_view key)> has;
    std::function<Result<std::string>(std::string_view key)> contents;
    // Hash sources for every document ("'sha256-…'").
    std::vector<std::string> script_hashes;
    // Hash sources of one document's own inline scripts.
    std::function<std::vector<std::string>(std::string_view key)> document_script_hashes;
};

// One request path (as requested: leading "/", percent-encoded) to its response; nothing
// only when the table has no "/index.html" or a file cannot be decompressed.
std::optional<platform::AssetResponse> serve_asset(const AssetSource& source, std::string_view request_path);

platform::AssetProvider make_asset_provider(AssetSource source);

} // namespace zuvo::config
