#pragma once
// The application's fixed configuration: product, version, identifier, the one window
// created at start-up, the content security policy and how the interface's embedded
// files are served. Nothing of it is read from disk or changed at run time.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::config {

inline constexpr std::string_view kProductName = "Zuvo";
inline constexpr std::string_view kVersion = "0.1.4";
inline constexpr std::string_view kIdentifier = "org.zuvo.Browser";
inline constexpr std::string_view kPackageShortName = "zuvo";
inline constexpr std::string_view kPackageDescription = "A cross-platform desktop browser prototype";
inline constexpr std::string_view kPackageAuthors = "zuvo";

// The interface document; the platform serves it under its own scheme (platform::interface_url).
inline constexpr std::string_view kInterfaceDocument = "index.html";

struct WindowConfig {
    std::string_view label;
    std::string_view url; // an application asset
    std::string_view title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool visible = true;
    bool decorations = true;
    bool file_drop_enabled = false; // files dragged onto the window stay with the page
    bool center = false;
};

// The one window of the configuration: "main".
const WindowConfig& main_window();
// Further browser windows are created at run time with the same document and size.
WindowConfig browser_window(std::string_view label);

// The configured policy, before the script hash is added.
std::string configured_content_security_policy();
// The policy sent with an HTML document: the configured one with the given hash sources
// (e.g. "'sha256-...'") added to script-src.
std::string content_security_policy(const std::vector<std::string>& script_hashes);

// Media type of a served file, by its extension.
std::string_view mime_type_for_path(std::string_view path);

// Serving one request path from the embedded table. `has_asset` says whether a key
// (with its leading "/") is in the table.
struct AssetLookup {
    std::string key; // the table key to serve, always one that exists when the table has "/index.html"
    std::string_view mime;
    bool is_document; // an HTML document: send the content security policy with it
};
AssetLookup resolve_asset_path(std::string_view request_path,
                               const std::function<bool(std::string_view key)>& has_asset);

// The default window icon: 64 by 64 RGBA, rows top to bottom.
inline constexpr int kIconSize = 64;
std::vector<std::uint8_t> default_window_icon_rgba();

} // namespace zuvo::config
