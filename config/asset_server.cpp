/*
 * Turns a request path into a response by resolving a table key, reading its contents and, for
 * HTML documents, adding the policy header; make_asset_provider wraps this in a callable that owns
 * its source.
 */
#include "config/asset_server.h"

#include "config/app_config.h"

#include <cstdio>

namespace zuvo::config {

std::optional<platform::AssetResponse> serve_asset(const AssetSource& source, std::string_view request_path)
{
    auto found = resolve_asset_path(request_path, source.has);
    // resolve_asset_path returns its fallback key without checking it, so a table that lacks
    // "/index.html" is caught here.
    if (!source.has(found.key))
        return std::nullopt;
    auto body = source.contents(found.key);
    if (!body.ok()) {
        std::fprintf(stderr, "%s\n", body.message().c_str());
        return std::nullopt;
    }
    platform::AssetResponse response;
    response.body = std::move(body).value();
    response.mime_type = std::string(found.mime);
    if (found.is_document) {
        // A copy, because the source serves later requests too and must not collect this
        // document's hashes.
        auto hashes = source.script_hashes;
        if (source.document_script_hashes) {
            for (auto& hash : source.document_script_hashes(found.key))
                hashes.push_back(std::move(hash));
        }
        response.headers.emplace_back("Content-Security-Policy", content_security_policy(hashes));
    }
    return response;
}

platform::AssetProvider make_asset_provider(AssetSource source)
{
    return [source = std::move(source)](const std::string& path) { return serve_asset(source, path); };
}

} // namespace zuvo::config
