/*
 * Reads and writes the bookmark file format that browsers exchange, and connects it to the
 * database's import and export. Reading is one forward scan over the tags: a title waits until its
 * list opens, open folders form a stack, and each finished folder moves into its parent. Writing
 * walks the tree and escapes what it puts into text and attributes. Import reads with a node
 * limit, puts the result under one new folder, saves the tree and returns it with cached icons
 * filled in.
 */
#include "browser/bookmarks_html.h"

#include "core/text.h"
#include "core/utf8.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zuvo {

namespace {

constexpr std::string_view file_header = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                         "<TITLE>Bookmarks</TITLE>\n"
                                         "<H1>Bookmarks</H1>\n"
                                         "<DL><p>\n";
constexpr std::string_view file_footer = "</DL><p>\n";

// Shared by the whole process, so ids made on different threads still get different counters.
std::atomic<std::uint64_t> next_id { 1 };

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z are folded; other bytes, including those of UTF-8 sequences, must match exactly.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

// Position of `needle` (lower case) at or after `from`, ignoring ASCII case.
std::size_t find_ignoring_case(std::string_view haystack, std::string_view needle, std::size_t from)
{
    if (needle.empty() || haystack.size() < needle.size())
        return std::string_view::npos;
    char first = needle[0];
    // Meant for letters, yet harmless for others: for "<" it gives byte 28, which passes the quick
    // test but fails the full comparison.
    char first_upper = static_cast<char>(first - 'a' + 'A');
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        char c = haystack[i];
        if (c != first && c != first_upper)
            continue;
        if (ascii_equal_ignoring_case(haystack.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

bool is_attribute_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Digits with an optional leading "+", as an unsigned 32-bit number.
std::optional<std::uint32_t> parse_u32(std::string_view digits, unsigned radix)
{
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        if (digit >= radix)
            return std::nullopt;
        // The value is at most 32 bits wide before each step, so the 64-bit product cannot
        // overflow and the check after it is reliable.
        value = value * radix + digit;
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads "#65" as decimal and "#x41" as hexadecimal, both giving "A". A bare "#", a bad digit or a
// code that is no scalar value gives nullopt, and the caller then copies the reference unchanged.
std::optional<char32_t> numeric_reference(std::string_view name)
{
    if (name.empty() || name[0] != '#')
        return std::nullopt;
    std::optional<std::uint32_t> code;
    if (name.size() > 1 && (name[1] == 'x' || name[1] == 'X'))
        code = parse_u32(name.substr(2), 16);
    else
        code = parse_u32(name.substr(1), 10);
    if (!code || !is_scalar_value(*code))
        return std::nullopt;
    return static_cast<char32_t>(*code);
}

// The tag's whole name in ASCII lower case: "a" for "A HREF=...", "/dl" for "/DL".
std::string tag_name(std::string_view tag)
{
    std::string name;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        char c = tag[i];
        // A slash at the start belongs to the name of an end tag; a later one ends the name, so
        // "br/" gives "br".
        if (is_attribute_space(c) || (c == '/' && i > 0))
            break;
        name += ascii_lower(c);
    }
    return name;
}

// Element text up to the next tag, decoded and trimmed. Cutting the raw text (not the
// decoded one) keeps an encoded "<" in the title.
std::string element_title(std::string_view raw)
{
    // Without a tag find gives npos, and substr then keeps the whole text.
    raw = raw.substr(0, raw.find('<'));
    return std::string(trim(decode_html_entities(raw)));
}

// Deeper lists are read into the folder at this depth: every later step walks the tree
// recursively, and a file of a million nested lists must not overflow the stack.
constexpr std::size_t kMaxFolderDepth = kMaxImportedFolderDepth;

// What the scan has built so far. The last entry of open_folders is the innermost open list, and a
// title stays in pending_folder until a list follows it.
struct ImportState {
    std::vector<BookmarkNode> top_level;
    std::vector<BookmarkNode> open_folders;
    std::optional<BookmarkNode> pending_folder;
    std::size_t lists_beyond_depth = 0; // opened past kMaxFolderDepth, not yet closed

    // Adds to the innermost open folder, or to the top level when none is open. The reference
    // holds only until that list grows again.
    BookmarkNode& push(BookmarkNode node)
    {
        auto& list = open_folders.empty() ? top_level : open_folders.back().children;
        list.push_back(std::move(node));
        return list.back();
    }

    // Needs an open folder. It is taken off the stack before push() runs, so that push() finds the
    // parent and not the folder itself.
    void close_folder()
    {
        BookmarkNode folder = std::move(open_folders.back());
        open_folders.pop_back();
        push(std::move(folder));
    }
};

// Writes one level and calls itself for folders. Depth only sets the indent, four spaces a level.
void write_nodes(std::string& out, const std::vector<BookmarkNode>& nodes, std::size_t depth,
                 const std::unordered_map<std::string, CachedFavicon>& favicons)
{
    std::string indent(depth * 4, ' ');
    for (const auto& node : nodes) {
        if (node.is_folder()) {
            out += indent;
            out += "<DT><H3>";
            out += escape_html_text(node.title);
            out += "</H3>\n";
            out += indent;
            out += "<DL><p>\n";
            write_nodes(out, node.children, depth + 1, favicons);
            out += indent;
            out += "</DL><p>\n";
            continue;
        }
        // The bookmark's own icon comes first, then the cached image data for its address, then
        // the cached icon address. With none of these the attribute is left out.
        std::optional<std::string> icon = node.favicon;
        if (!icon) {
            if (auto it = favicons.find(node.url); it != favicons.end())
                icon = it->second.data_url ? *it->second.data_url : it->second.icon_url;
        }
        out += indent;
        out += "<DT><A HREF=\"";
        out += escape_html_attribute(node.url);
        out += '"';
        if (icon) {
            out += " ICON=\"";
            out += escape_html_attribute(*icon);
            out += '"';
        }
        if (node.description) {
            out += " DESCRIPTION=\"";
            out += escape_html_attribute(*node.description);
            out += '"';
        }
        out += '>';
        out += escape_html_text(node.title);
        out += "</A>\n";
        // Most readers take a description from the <DD> line, not from the attribute.
        if (node.description && !node.description->empty()) {
            out += indent;
            out += "<DD>";
            out += escape_html_text(*node.description);
            out += '\n';
        }
    }
}

} // namespace

// Each input character is looked at once, so the ampersands this adds are not escaped again.
std::string escape_html_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string escape_html_attribute(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Text escaping must come first: done after the quotes, it would turn "&quot;" into
    // "&amp;quot;". Single quotes may stay, since the writer puts attributes in double quotes.
    for (char c : escape_html_text(text)) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// A single pass whose output is not read again: "&amp;lt;" becomes "&lt;" and not "<". Names it
// does not know, such as "&nbsp;", are copied with their ampersand and semicolon.
std::string decode_html_entities(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (true) {
        std::size_t amp = text.find('&', position);
        if (amp == std::string_view::npos)
            break;
        out.append(text.substr(position, amp - position));
        std::size_t semicolon = text.find(';', amp + 1);
        if (semicolon == std::string_view::npos) {
            position = amp; // no reference can end after this point: the rest is copied as it is
            break;
        }
        std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
        if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "amp")
            out += '&';
        else if (name == "quot")
            out += '"';
        else if (name == "apos" || name == "#39")
            out += '\'';
        else if (auto code = numeric_reference(name))
            append_utf8(out, *code);
        else
            out.append(text.substr(amp, semicolon - amp + 1));
        position = semicolon + 1;
    }
    out.append(text.substr(std::min(position, text.size())));
    return out;
}

// Walks the tag from its start and returns the decoded value of the first attribute with the
// wanted name, ignoring case. The tag's own name is passed over like an attribute without a value.
std::optional<std::string> tag_attribute(std::string_view tag, std::string_view wanted)
{
    std::size_t i = 0;
    const std::size_t n = tag.size();
    while (i < n) {
        while (i < n && !is_name_char(tag[i]))
            ++i;
        if (i >= n)
            break;
        std::size_t name_start = i;
        while (i < n && is_name_char(tag[i]))
            ++i;
        std::string_view name = tag.substr(name_start, i - name_start);
        while (i < n && is_attribute_space(tag[i]))
            ++i;
        // A name without "=" has no value; scanning goes on at the next name.
        if (i >= n || tag[i] != '=')
            continue;
        ++i;
        while (i < n && is_attribute_space(tag[i]))
            ++i;
        if (i >= n)
            return std::nullopt;
        std::string_view value;
        if (tag[i] == '"' || tag[i] == '\'') {
            char quote = tag[i];
            std::size_t start = i + 1;
            // A quoted value is stepped over as a whole, so TITLE="href=x" does not yield an href.
            // With the closing quote missing, the value runs to the end of the tag.
            std::size_t end = tag.find(quote, start);
            if (end == std::string_view::npos)
                end = n;
            value = tag.substr(start, end - start);
            i = end < n ? end + 1 : n;
        } else {
            std::size_t start = i;
            while (i < n && !is_attribute_space(tag[i]) && tag[i] != '>')
                ++i;
            value = tag.substr(start, i - start);
        }
        if (ascii_equal_ignoring_case(name, wanted))
            return decode_html_entities(value);
    }
    return std::nullopt;
}

// The time separates ids of different runs, where the counter starts at 1 again; the counter
// separates ids made within one clock tick. A clock set before the epoch counts as 0.
std::string new_bookmark_id()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    std::uint64_t counter = next_id.fetch_add(1);
    return "bookmark-" + std::to_string(nanoseconds < 0 ? 0 : nanoseconds) + "-" + std::to_string(counter);
}

namespace {

bool is_dd_end(std::string_view name)
{
    return name == "dt" || name == "dd" || name == "dl" || name == "/dl" || name == "h3";
}

// The text of a <DD> element, from just after its tag: everything up to the next list item,
// list or folder title (or its own end tag), with markup dropped. Links inside it are part of
// the text, never bookmarks of their own. Answers the text and where scanning goes on.
std::pair<std::string, std::size_t> dd_text(std::string_view html, std::size_t position)
{
    std::string raw;
    while (true) {
        std::size_t open = html.find('<', position);
        if (open == std::string_view::npos) {
            raw.append(html.substr(position));
            return { std::move(raw), html.size() };
        }
        raw.append(html.substr(position, open - position));
        if (html.substr(open, 4) == "<!--") {
            std::size_t end = html.find("-->", open + 4);
            if (end == std::string_view::npos)
                return { std::move(raw), html.size() };
            position = end + 3;
            continue;
        }
        std::size_t close = html.find('>', open + 1);
        if (close == std::string_view::npos)
            return { std::move(raw), html.size() };
        std::string name = tag_name(trim(html.substr(open + 1, close - open - 1)));
        // Answers the position of the tag itself, so that the main scan reads it again and can
        // open or close the list. The element's own end tag is stepped over instead.
        if (is_dd_end(name))
            return { std::move(raw), open };
        if (name == "/dd")
            return { std::move(raw), close + 1 };
        position = close + 1;
    }
}

} // namespace

namespace {

// Stops, and answers nullopt, once the file has given more than `max_nodes` folders and
// bookmarks: a file of minimal links holds millions in a few megabytes.
std::optional<std::vector<BookmarkNode>> parse_at_most(std::string_view html, std::size_t max_nodes)
{
    ImportState state;
    std::size_t nodes = 0;
    std::size_t position = 0;
    // Once a search for an end tag has failed, no later one can succeed: remembering that
    // keeps a file of unclosed anchors or titles from being searched to its end once per tag.
    bool no_end_of_anchor = false;
    bool no_end_of_title = false;
    // The remembered failure holds because position only moves forward: an end tag not found from
    // here cannot be found from further on.
    auto find_end = [&](std::string_view end_tag, bool& exhausted) {
        if (exhausted)
            return std::string_view::npos;
        std::size_t at = find_ignoring_case(html, end_tag, position);
        if (at == std::string_view::npos)
            exhausted = true;
        return at;
    };
    // The bookmark of the anchor just read, which a <DD> right after it describes.
    BookmarkNode* described = nullptr;

    while (true) {
        std::size_t open = html.find('<', position);
        if (open == std::string_view::npos)
            break;
        // Commented-out markup is not read, whatever it holds.
        if (html.substr(open, 4) == "<!--") {
            std::size_t end = html.find("-->", open + 4);
            if (end == std::string_view::npos)
                break;
            position = end + 3;
            continue;
        }
        std::size_t close = html.find('>', open + 1);
        if (close == std::string_view::npos)
            break;
        std::string_view tag = trim(html.substr(open + 1, close - open - 1));
        position = close + 1;
        std::string name = tag_name(tag);

        if (name == "dd") {
            auto [raw, next] = dd_text(html, position);
            position = next;
            // A description from the anchor's own attribute is kept, and a blank text sets none.
            if (described && !described->description) {
                std::string text(trim(decode_html_entities(raw)));
                if (!text.empty())
                    described->description = std::move(text);
            }
            described = nullptr;
            continue;
        }
        // Any tag other than <DD> ends the link between an anchor and its description. It also
        // drops the pointer before a later push could move the bookmark it points to.
        described = nullptr;

        if (name == "h3") {
            std::size_t end = find_end("</h3>", no_end_of_title);
            // An unclosed title is ignored, and scanning goes on right after its opening tag, so
            // markup that follows is still read.
            if (end == std::string_view::npos)
                continue;
            std::string title = element_title(html.substr(position, end - position));
            state.pending_folder = BookmarkNode::folder(new_bookmark_id(), std::move(title));
            position = end + 5;
        } else if (name == "/dl") {
            // The surplus lists are closed first. If the limit were 3, five nested titled lists
            // would leave a count of 2; two end tags bring it to 0 and the third closes a real
            // folder.
            if (state.lists_beyond_depth > 0)
                --state.lists_beyond_depth;
            else if (!state.open_folders.empty())
                state.close_folder();
        } else if (name == "dl") {
            // Only a list with a title before it becomes a folder. The outermost list has none, so
            // its links land at the top level and its end tag finds nothing to close.
            if (state.pending_folder) {
                if (state.open_folders.size() < kMaxFolderDepth) {
                    if (++nodes > max_nodes)
                        return std::nullopt;
                    state.open_folders.push_back(std::move(*state.pending_folder));
                } else
                    ++state.lists_beyond_depth;
                state.pending_folder.reset();
            }
        } else if (name == "a") {
            std::size_t end = find_end("</a>", no_end_of_anchor);
            if (end == std::string_view::npos)
                continue;
            std::string title = element_title(html.substr(position, end - position));
            // An anchor without an address gives no bookmark and does not count, though its text
            // is still skipped.
            if (auto href = tag_attribute(tag, "href")) {
                if (++nodes > max_nodes)
                    return std::nullopt;
                described = &state.push(BookmarkNode::bookmark(new_bookmark_id(), std::move(title), std::move(*href),
                                                               tag_attribute(tag, "description"),
                                                               tag_attribute(tag, "icon")));
            }
            position = end + 4;
        }
    }
    // Lists left open at the end are closed from the inside out, so a file cut short still gives
    // the folders read so far.
    while (!state.open_folders.empty())
        state.close_folder();
    return std::move(state.top_level);
}

} // namespace

std::vector<BookmarkNode> parse_bookmarks_html(std::string_view html)
{
    // The count cannot exceed SIZE_MAX, so a result is present and can be taken without a test.
    return std::move(*parse_at_most(html, SIZE_MAX));
}

std::optional<std::vector<BookmarkNode>> parse_bookmarks_html(std::string_view html, std::size_t max_nodes)
{
    return parse_at_most(html, max_nodes);
}

std::string write_bookmarks_html(const std::vector<BookmarkNode>& nodes,
                                 const std::unordered_map<std::string, CachedFavicon>& favicons)
{
    std::string out(file_header);
    // Depth 1, because the header has already opened the outermost list.
    write_nodes(out, nodes, 1, favicons);
    out += file_footer;
    return out;
}

Result<std::string> BrowserDatabase::export_bookmarks_html()
{
    auto nodes = TRY(load_bookmarks());
    auto favicons = TRY(favicon_map());
    return write_bookmarks_html(nodes, favicons);
}

// Adds the file's bookmarks to the stored ones and answers the whole new tree. An error from any
// step ends the import there; those before save_bookmarks() leave the tree unsaved.
Result<std::vector<BookmarkNode>> BrowserDatabase::import_bookmarks_html(const std::string& html)
{
    const std::size_t stored = TRY(bookmark_count());
    // Its own folder counts too.
    const std::size_t room = stored + 1 >= kMaxBookmarkCount ? 0 : kMaxBookmarkCount - stored - 1;
    auto parsed = parse_bookmarks_html(html, room);
    if (!parsed)
        return Error { bookmark_count_refusal() };
    auto found = std::move(*parsed);
    // Tested after the limit, so a file without bookmarks gets this sentence even when no room is
    // left.
    if (found.empty())
        return Error { "No bookmarks were found in that file." };
    auto tree = TRY(load_bookmarks());
    auto folder = BookmarkNode::folder(new_bookmark_id(), "Imported Bookmarks", std::move(found));
    for (const auto& child : folder.children)
        TRY(attach_imported_icons(child));
    tree.push_back(std::move(folder));
    TRY(save_bookmarks(tree));
    // The saved tree is the stored one; only the icons differ from what a reload would give:
    // a loaded bookmark carries the cached data URL of its address. One read of the icon
    // table instead of a second read of the whole tree.
    auto icons = TRY(favicon_map());
    // A list of pending lists replaces recursion, and the order of visits does not matter. The
    // pointers stay valid because no node list grows or shrinks during the walk.
    std::vector<std::vector<BookmarkNode>*> lists { &tree };
    while (!lists.empty()) {
        auto* list = lists.back();
        lists.pop_back();
        for (auto& node : *list) {
            if (node.is_folder()) {
                lists.push_back(&node.children);
                continue;
            }
            auto it = icons.find(node.url);
            // Also clears an icon that came with the file when the cache has no entry for the
            // address.
            node.favicon = it == icons.end() ? std::nullopt : it->second.data_url;
        }
    }
    return tree;
}

} // namespace zuvo
