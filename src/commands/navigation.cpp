#include "commands/navigation.h"

#include "config/labels.h"
#include "services/capture.h"
#include "services/favicons.h"
#include "services/navigation.h"

namespace zuvo::commands {

namespace {

constexpr const char* kNavigationRefusal = "Navigation is only available from the trusted browser UI";

Status trusted(const CommandContext& ctx, const char* refusal)
{
    if (!config::is_trusted_ui_label(ctx.label()))
        return Error { refusal };
    return {};
}

} // namespace

void find_in_page(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string query, bool backwards)
{
    if (auto allowed = trusted(ctx, "Find is only available to the trusted browser UI"); !allowed)
        return later.settle(allowed.error());
    services::find_in_page(ctx.app, ctx.state, ctx.label(), tab_id, query, backwards,
                           [later](Result<std::uint64_t> count) {
                               later.settle(count ? Result<Json>(Json(*count)) : Result<Json>(count.error()));
                           });
}

void get_tab_favicon(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    if (auto allowed = trusted(ctx, "Favicons are only available to the trusted browser UI"); !allowed)
        return later.settle(allowed.error());
    services::tab_favicon(ctx.app, ctx.state, ctx.label(), tab_id, [later](Result<std::string> icon) {
        later.settle(icon ? Result<Json>(Json(*icon)) : Result<Json>(icon.error()));
    });
}

Result<Json> navigate(CommandContext& ctx, std::string tab_id, std::string url)
{
    TRY(trusted(ctx, kNavigationRefusal));
    TRY(services::navigate(ctx.app, ctx.state, ctx.label(), tab_id, url));
    return Json();
}

Result<Json> go_back(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, kNavigationRefusal));
    TRY(services::go_back(ctx.app, ctx.state, ctx.label(), tab_id));
    return Json();
}

Result<Json> go_forward(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, kNavigationRefusal));
    TRY(services::go_forward(ctx.app, ctx.state, ctx.label(), tab_id));
    return Json();
}

Result<Json> reload(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, kNavigationRefusal));
    TRY(services::reload(ctx.app, ctx.state, ctx.label(), tab_id));
    return Json();
}

Result<Json> stop_loading(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, kNavigationRefusal));
    TRY(services::stop_loading(ctx.app, ctx.state, ctx.label(), tab_id));
    return Json();
}

Result<Json> save_full_page_screenshot(CommandContext& ctx, std::string tab_id)
{
    TRY(trusted(ctx, "Full-page screenshots are only available from the trusted browser UI"));
    // An interface view bears its window's label.
    return Json(TRY(services::save_full_page_screenshot_for_tab(ctx.app, ctx.state, ctx.label(), tab_id)));
}

} // namespace zuvo::commands
