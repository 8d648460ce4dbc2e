/*
 * Runs the history and bookmark commands, which answer when the handler returns. Bookmark lists
 * arrive as raw JSON and are turned into nodes by one shared helper before a service sees them.
 * Commands with nothing to tell answer null on success, and a service's failure is passed on as
 * the command's own.
 */
#include "commands/history.h"

#include "services/bookmarks.h"
#include "services/history.h"

namespace zuvo::commands {

namespace {

// Converts the whole list or nothing: the first node that cannot be read ends the loop, and the
// nodes read before it are dropped. With three values of which the second is bad, the third is
// never looked at. An empty list gives an empty vector, not an error.
Result<std::vector<BookmarkNode>> bookmark_arguments(std::string_view command, std::string_view key,
                                                     const std::vector<Json>& values)
{
    std::vector<BookmarkNode> nodes;
    nodes.reserve(values.size());
    for (const auto& value : values) {
        auto node = bookmark_node_from_json(value);
        if (!node)
            return bridge::invalid_args(command, key, node.message());
        // The node is moved out of its Result, which is not read again.
        nodes.push_back(std::move(node).value());
    }
    return nodes;
}

} // namespace

Result<Json> clear_browsing_data(CommandContext& ctx)
{
    TRY(services::clear_browsing_data(ctx.app, ctx.state));
    return Json();
}

Result<Json> clear_history(CommandContext& ctx)
{
    TRY(services::clear_history(ctx.app, ctx.state));
    return Json();
}

Result<Json> get_history(CommandContext& ctx)
{
    return to_json(TRY(services::current_history(ctx.state)));
}

Result<Json> search_history(CommandContext& ctx, std::string query)
{
    return to_json(TRY(services::search_history(ctx.state, query)));
}

Result<JsonText> load_bookmarks(CommandContext& ctx, std::vector<Json> legacy_bookmarks)
{
    // The two strings serve only the error of a bad node, so a renamed command or argument has to
    // be changed here too.
    auto legacy = TRY(bookmark_arguments("load_bookmarks", "legacyBookmarks", legacy_bookmarks));
    return services::load_bookmarks(ctx.app, ctx.state, legacy);
}

Result<Json> save_bookmarks(CommandContext& ctx, std::vector<Json> bookmarks)
{
    // Reading comes before the service call, so one bad node anywhere in the list fails the
    // command with nothing passed on to be saved.
    auto nodes = TRY(bookmark_arguments("save_bookmarks", "bookmarks", bookmarks));
    TRY(services::save_bookmarks(ctx.app, ctx.state, ctx.label(), nodes));
    return Json();
}

Result<JsonText> import_bookmarks_html(CommandContext& ctx, std::string path)
{
    return services::import_bookmarks_html(ctx.app, ctx.state, ctx.label(), path);
}

Result<Json> export_bookmarks_html(CommandContext& ctx, std::string path)
{
    TRY(services::export_bookmarks_html(ctx.state, path));
    return Json();
}

} // namespace zuvo::commands
