/*
 * Passes the commands on links, folders, page focus and external browsers to the services. Some
 * answer when the handler returns; the others take a Later and settle it from the service's
 * callback, with null where there is nothing to tell. Optional arguments are passed on as they
 * came, so a missing value reaches the service as missing and gets no default here.
 */
#include "commands/page.h"

#include "services/external_browsers.h"
#include "services/page.h"
#include "services/page_links.h"

namespace zuvo::commands {

Result<Json> get_external_browsers(CommandContext& ctx)
{
    return to_json(TRY(services::external_browsers_for(ctx.app, ctx.state, ctx.label())));
}

void open_in_external_browser(const CommandContext& ctx, bridge::Later later, std::optional<std::string> tab_id,
                              std::string browser_id, std::optional<std::string> url)
{
    // Two labels go in, the context's own and then the caller's window label, where the other
    // handlers here pass just the first. The tab id and the address may both be missing; this
    // handler does not choose between them.
    services::open_in_external_browser(
        ctx.app, ctx.state, ctx.label(), ctx.caller.window_label, tab_id, browser_id, url,
        [later](Status done) { later.settle(done ? Result<Json>(Json()) : Result<Json>(done.error())); });
}

Result<Json> focus_browser_tab(CommandContext& ctx, bool pointer_down)
{
    TRY(services::focus_browser_tab(ctx.app, ctx.state, ctx.label(), pointer_down));
    return Json();
}

Result<Json> set_page_context_menu_enabled(CommandContext& ctx, bool enabled)
{
    // No label is passed, so the service is not told which window asked for the change.
    TRY(services::set_page_context_menu_enabled(ctx.app, ctx.state, enabled));
    return Json();
}

Result<Json> open_link_in_new_tab(CommandContext& ctx, std::string url, std::optional<bool> background,
                                  std::optional<bool> other_split)
{
    // Both switches stay optional, so the service can tell a missing one from an explicit false.
    TRY(services::open_link_in_new_tab(ctx.app, ctx.state, ctx.label(), url, background, other_split));
    return Json();
}

void open_link_in_tab_folder(const CommandContext& ctx, bridge::Later later, std::string url, std::string folder_id)
{
    services::open_link_in_tab_folder(ctx.app, ctx.state, ctx.label(), url, folder_id, [later](Status done) {
        later.settle(done ? Result<Json>(Json()) : Result<Json>(done.error()));
    });
}

void get_tab_folders(const CommandContext& ctx, bridge::Later later)
{
    services::get_tab_folders(ctx.app, ctx.state, ctx.label(),
                              [later](Result<std::vector<TabFolderMenuEntry>> folders) {
                                  // An empty folder list is still a success; the error branch is
                                  // taken only when the list could not be had.
                                  later.settle(folders ? Result<Json>(Json(*folders)) : Result<Json>(folders.error()));
                              });
}

Result<Json> open_link_in_new_window(CommandContext& ctx, std::string url)
{
    TRY(services::open_link_in_new_window(ctx.app, ctx.state, ctx.label(), url));
    return Json();
}

Result<Json> sync_page_url(CommandContext& ctx, std::string url, std::string kind)
{
    // The first address comes from the caller's origin, the second from the command's arguments.
    // They can differ, so their order matters.
    TRY(services::sync_page_url(ctx.app, ctx.state, ctx.label(), ctx.caller.origin.url, url, kind));
    return Json();
}

} // namespace zuvo::commands
