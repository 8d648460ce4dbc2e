// Netscape bookmark files: any input is read in one pass without a crash, nests no deeper
// than the import allows, and what is read survives writing it out and reading it again.
#include "browser/bookmarks_html.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace {

std::size_t depth(const std::vector<zuvo::BookmarkNode>& nodes)
{
    std::size_t deepest = 0;
    for (const auto& node : nodes) {
        if (node.is_folder())
            deepest = std::max(deepest, 1 + depth(node.children));
    }
    return deepest;
}

void clear_ids(std::vector<zuvo::BookmarkNode>& nodes)
{
    for (auto& node : nodes) {
        node.id.clear();
        clear_ids(node.children);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view html(reinterpret_cast<const char*>(data), size);
    auto nodes = zuvo::parse_bookmarks_html(html);
    if (depth(nodes) > zuvo::kMaxImportedFolderDepth)
        std::abort();
    auto again = zuvo::parse_bookmarks_html(zuvo::write_bookmarks_html(nodes, {}));
    clear_ids(nodes);
    clear_ids(again);
    if (again != nodes)
        std::abort();
    return 0;
}
