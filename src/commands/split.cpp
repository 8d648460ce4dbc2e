#include "commands/split.h"

namespace zuvo::commands {

Result<Json> set_tab_dragging(CommandContext& ctx, bool dragging, std::optional<std::string> tab_id,
                              std::optional<std::string> target_tab_id, std::optional<std::string> drag_type,
                              std::optional<bool> cancelled)
{
    return bridge::not_available("set_tab_dragging");
}

Result<Json> get_split_tabs(CommandContext& ctx)
{
    // No window can hold a split yet, so every window answers that it has none.
    return Json(nullptr);
}

Result<Json> split_tab(CommandContext& ctx, std::string tab_id, std::string target_tab_id, std::string side)
{
    return bridge::not_available("split_tab");
}

Result<Json> clear_tab_split(CommandContext& ctx)
{
    return bridge::not_available("clear_tab_split");
}

Result<Json> resize_tab_split(CommandContext& ctx, std::uint8_t first_pane_percent)
{
    return bridge::not_available("resize_tab_split");
}

Result<Json> move_tab_to_new_window(CommandContext& ctx, std::string tab_id)
{
    return bridge::not_available("move_tab_to_new_window");
}

} // namespace zuvo::commands
