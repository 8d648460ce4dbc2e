#include "commands/history.h"

namespace zuvo::commands {

Result<Json> clear_browsing_data(CommandContext& ctx)
{
    return bridge::not_available("clear_browsing_data");
}

Result<Json> get_history(CommandContext& ctx)
{
    return bridge::not_available("get_history");
}

Result<Json> search_history(CommandContext& ctx, std::string query)
{
    return bridge::not_available("search_history");
}

Result<Json> load_bookmarks(CommandContext& ctx, std::vector<Json> legacy_bookmarks)
{
    return bridge::not_available("load_bookmarks");
}

Result<Json> save_bookmarks(CommandContext& ctx, std::vector<Json> bookmarks)
{
    return bridge::not_available("save_bookmarks");
}

Result<Json> clear_history(CommandContext& ctx)
{
    return bridge::not_available("clear_history");
}

Result<Json> import_bookmarks_html(CommandContext& ctx, std::string path)
{
    return bridge::not_available("import_bookmarks_html");
}

Result<Json> export_bookmarks_html(CommandContext& ctx, std::string path)
{
    return bridge::not_available("export_bookmarks_html");
}

} // namespace zuvo::commands
