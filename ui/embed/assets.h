#pragma once
// The interface's built files, embedded in the executable brotli-compressed, and the
// script hashes its Content-Security-Policy must admit. Generated at build time from the
// Vite output; nothing is read from disk at run time.

#include "core/result.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::assets {

struct Asset {
    std::string_view path; // from the output root, with a leading "/": "/index.html"
    std::span<const unsigned char> compressed; // brotli
    std::size_t size; // uncompressed
    std::string_view mime_type;
    // Documents only: 'sha256-…' sources of the document's own inline scripts.
    std::span<const std::string_view> document_script_hashes;
};

// Every embedded file, sorted by path.
std::span<const Asset> all();
// The entry with exactly this key, or null.
const Asset* find(std::string_view path);
// The uncompressed bytes; fails only if the table is damaged.
Result<std::string> contents(const Asset& asset);

// 'sha256-…' sources (single quotes included) of every script file of the build, for the
// script-src of every document.
std::span<const std::string_view> script_hashes();

} // namespace zuvo::assets
