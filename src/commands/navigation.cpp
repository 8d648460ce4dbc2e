/*
 * Passes commands on one tab to the services, together with the caller's label. Handlers that
 * return a Result answer when they return. Those that take a Later return nothing and answer when
 * the service runs the callback, so that callback has to settle on failure as well as on success,
 * or the caller would be left waiting. Changes that have no value to report share one callback
 * that settles with null.
 */
#include "commands/navigation.h"

#include "services/capture.h"
#include "services/favicons.h"
#include "services/navigation.h"

namespace zuvo::commands {

void find_in_page(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string query, bool backwards)
{
    // The callback holds its own copy of later, since the handler may have returned by the time it
    // runs. Capturing ctx or a parameter by reference would leave it dangling.
    services::find_in_page(ctx.app, ctx.state, ctx.label(), tab_id, query, backwards,
                           [later](Result<std::uint64_t> count) {
                               // The test asks whether there is a result, not whether it is above
                               // zero: a count of 0 is a success and answers 0.
                               later.settle(count ? Result<Json>(Json(*count)) : Result<Json>(count.error()));
                           });
}

void get_tab_favicon(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::tab_favicon(ctx.app, ctx.state, ctx.label(), tab_id, [later](Result<std::string> icon) {
        later.settle(icon ? Result<Json>(Json(*icon)) : Result<Json>(icon.error()));
    });
}

namespace {

// The answer of a change that is saved before it answers.
services::Done settle_with_null(bridge::Later later)
{
    // Both branches name Result<Json> because the conditional operator needs one common type for a
    // value and an error.
    return [later](Status done) { later.settle(done ? Result<Json>(Json()) : Result<Json>(done.error())); };
}

} // namespace

void navigate(const CommandContext& ctx, bridge::Later later, std::string tab_id, std::string url)
{
    services::navigate(ctx.app, ctx.state, ctx.label(), tab_id, url, settle_with_null(later));
}

void go_back(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::go_back(ctx.app, ctx.state, ctx.label(), tab_id, settle_with_null(later));
}

void go_forward(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::go_forward(ctx.app, ctx.state, ctx.label(), tab_id, settle_with_null(later));
}

Result<Json> claim_keyboard(CommandContext& ctx)
{
    TRY(services::claim_keyboard(ctx.app, ctx.label()));
    return Json();
}

// Answers as soon as the service call returns, where navigate, go_back and go_forward wait for
// their callback.
Result<Json> reload(CommandContext& ctx, std::string tab_id)
{
    TRY(services::reload(ctx.app, ctx.state, ctx.label(), tab_id));
    return Json();
}

void stop_loading(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    services::stop_loading(ctx.app, ctx.state, ctx.label(), tab_id, settle_with_null(later));
}

void save_full_page_screenshot(const CommandContext& ctx, bridge::Later later, std::string tab_id)
{
    // An interface view bears its window's label.
    services::save_full_page_screenshot_for_tab(ctx.app, ctx.state, ctx.label(), tab_id, [later](Result<bool> saved) {
        // False is an answer too: only a failed Result takes the error branch, so the caller can
        // tell it from a failure.
        later.settle(saved ? Result<Json>(Json(*saved)) : Result<Json>(saved.error()));
    });
}

} // namespace zuvo::commands
