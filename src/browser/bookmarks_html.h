#pragma once
// Netscape bookmark files, the HTML format that browsers exchange: a tolerant reader for
// the files other browsers write, and the writer behind bookmark export.

#include "browser/database.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuvo {

// "&", "<" and ">" as entities.
std::string escape_html_text(std::string_view text);
// As escape_html_text, and double quotes as "&quot;", for a double-quoted attribute value.
std::string escape_html_attribute(std::string_view text);
// Decodes the six named entities and numeric character references, in one pass.
std::string decode_html_entities(std::string_view text);
// The decoded value of the first attribute of that name (ASCII case ignored) in a tag's text.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view name);

// "bookmark-{nanoseconds since 1970}-{process-wide counter from 1}".
std::string new_bookmark_id();

// Reads every folder and bookmark of the file, in order, each with a new id.
std::vector<BookmarkNode> parse_bookmarks_html(std::string_view html);
// The same, or nullopt as soon as the file has given more than `max_nodes` folders and
// bookmarks.
std::optional<std::vector<BookmarkNode>> parse_bookmarks_html(std::string_view html, std::size_t max_nodes);

// The whole file for a tree; each bookmark's icon comes from the node, else from the cache
// row of its address.
std::string write_bookmarks_html(const std::vector<BookmarkNode>& nodes,
                                 const std::unordered_map<std::string, CachedFavicon>& favicons);

} // namespace zuvo
