/*
 * Holds the window settings, builds the policy text and decides which embedded file answers a
 * request. resolve_asset_path decodes a request path, tries it against the asset table, falls back
 * to the interface document, and takes the media type from the key it settled on. The policy is
 * built in two steps, the configured text first and the script hashes after it. No function here
 * keeps state that changes between calls.
 */
#include "config/app_config.h"

#include "core/utf8.h"

namespace zuvo::config {

namespace {

// Where a shell would serve local files over http; kept so the policy's image sources
// stay those the interface was written against.
constexpr std::string_view kAssetHttpOrigin = "http://asset.localhost";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes in one pass and does not rescan its output, so "%2541" becomes "%41", not "A". An escape
// that is cut short or has a non-hex digit stays in the text as it was.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // In "a%20b" the digits 2 and 0 give 2 * 16 + 0 = 32, a space; the extra step of 2
                // plus the loop's own skips the whole escape.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

} // namespace

const WindowConfig& main_window()
{
    static const WindowConfig window {
        .label = "main",
        .url = kInterfaceDocument,
        .title = kProductName,
        .width = 1200,
        .height = 800,
        .min_width = 800,
        .min_height = 600,
    };
    return window;
}

// The label is kept as a view, so the characters behind it must outlive the returned value.
WindowConfig browser_window(std::string_view label)
{
    WindowConfig window = main_window();
    window.label = label;
    return window;
}

std::string configured_content_security_policy()
{
    std::string img = "img-src 'self' asset: " + std::string(kAssetHttpOrigin) + " data:";
    return "default-src 'self'; " + img + "; style-src 'self' 'unsafe-inline'; script-src 'self'";
}

std::string content_security_policy(const std::vector<std::string>& script_hashes)
{
    std::string policy = configured_content_security_policy();
    // script-src is the last directive; the hash sources join it.
    for (const auto& hash : script_hashes)
        policy += " " + hash;
    return policy;
}

std::string_view mime_type_for_path(std::string_view path)
{
    // The directory part is cut off first so that a dot in a folder name is not taken for an
    // extension: "/v1.2/readme" has none and gets the octet-stream type.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    struct Entry {
        std::string_view ext, mime;
    };
    static constexpr Entry kTable[] = {
        { "html", "text/html" },       { "htm", "text/html" },
        { "js", "text/javascript" },   { "mjs", "text/javascript" },
        { "css", "text/css" },         { "json", "application/json" },
        { "map", "application/json" }, { "svg", "image/svg+xml" },
        { "png", "image/png" },        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },      { "gif", "image/gif" },
        { "webp", "image/webp" },      { "ico", "image/vnd.microsoft.icon" },
        { "woff", "font/woff" },       { "woff2", "font/woff2" },
        { "ttf", "font/ttf" },         { "otf", "font/otf" },
        { "txt", "text/plain" },       { "wasm", "application/wasm" },
    };
    for (const auto& entry : kTable) {
        if (entry.ext == ext)
            return entry.mime;
    }
    return "application/octet-stream";
}

AssetLookup resolve_asset_path(std::string_view request_path, const std::function<bool(std::string_view)>& has_asset)
{
    std::string_view trimmed = request_path;
    if (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    // The trailing slash is dropped before decoding, so an encoded one stays. Decoding can yield
    // arbitrary bytes, hence the UTF-8 repair after it and not before.
    std::string path = to_valid_utf8(percent_decode(trimmed));
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = kInterfaceDocument;

    std::string key;
    // The first hit wins: "/docs/" has become "docs" by now and tries "/docs", "/docs.html", then
    // "/docs/index.html".
    for (std::string candidate : { "/" + path, "/" + path + ".html", "/" + path + "/index.html" }) {
        if (has_asset(candidate)) {
            key = std::move(candidate);
            break;
        }
    }
    // Every unknown path answers with the interface document; the interface reads its query.
    if (key.empty())
        key = "/" + std::string(kInterfaceDocument);
    auto mime = mime_type_for_path(key);
    return { key, mime, key.ends_with(".html") };
}

std::vector<std::uint8_t> default_window_icon_rgba()
{
    std::vector<std::uint8_t> pixels(kIconSize * kIconSize * 4);
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            // The test below scales both sides by four to compare with 24.5 in whole numbers: on
            // the centre row dx = 24 gives 2304 <= 2401, inside, and dx = 25 gives 2500, outside.
            int dx = x - 32, dy = y - 32;
            // Radius 24.5 around (32, 32): rows and columns 8 to 56, hard edges.
            bool disc = 4 * (dx * dx + dy * dy) <= 49 * 49;
            auto* p = &pixels[(y * kIconSize + x) * 4];
            p[0] = disc ? 177 : 24;
            p[1] = disc ? 143 : 23;
            p[2] = disc ? 232 : 30;
            p[3] = 255;
        }
    }
    return pixels;
}

} // namespace zuvo::config
