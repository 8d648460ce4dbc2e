/*
 * Lists the other installed browsers and opens a tab's address or a given link in one of them.
 * Opening has two halves: checks of the caller, tab, link and browser that stop at the first
 * failure, then a launch, at once or after the user's consent. The answer may come after the call
 * has returned, so the launch works on its own copies and reports through a callback; app is held
 * by reference and must outlive it.
 */
#include "services/external_browsers.h"

#include "browser/address.h"
#include "config/labels.h"
#include "core/answer.h"
#include "core/paths.h"
#include "page_access.h"
#include "windows.h"

#include <algorithm>
#include <memory>

namespace zuvo::services {

namespace {

// `then` hears true only when the user agreed; a closed dialog, "Cancel" and the time limit
// all say no. Nobody waits for the dialog meanwhile; an answer after the limit is dropped.
void ask_consent(platform::Platform& app, const std::string& caller_window, const ExternalBrowser& browser,
                 const Url& link, std::chrono::milliseconds limit, std::function<void(bool)> then)
{
    const auto text = consent_dialog_text(browser, link);
    platform::MessageDialogOptions options;
    options.title = text.title;
    options.text = text.message;
    options.buttons = platform::MessageButtons::OkCancel;
    options.confirm_label = text.confirm;
    options.cancel_label = text.cancel;
    if (app.has_view(caller_window))
        options.parent_window = caller_window;
    // The callback is copied into the closure, not moved, because it is called directly below when
    // there is no sender.
    auto sender = when_answered<bool>(limit, [then](Result<bool> answer) { then(answer.ok() && answer.value()); });
    if (!sender)
        return then(false);
    app.show_message_dialog(std::move(options), [sender = *sender](bool agreed) { sender.send(agreed); });
}

} // namespace

std::vector<ExternalBrowser> installed_browsers(platform::Platform& app)
{
    std::vector<ExternalBrowser> found;
    for (auto& installed : app.installed_browsers())
        found.push_back({ std::move(installed.id), std::move(installed.name) });
    return browser_list(std::move(found), kAppIdentifier);
}

Result<std::vector<ExternalBrowser>> external_browsers_for(platform::Platform& app, BrowserState& state,
                                                           const std::string& caller_label)
{
    // A view that is neither interface nor page stops here; both kinds that pass still go through
    // the page-action check.
    if (!config::is_trusted_ui_label(caller_label) && !config::is_page_label(caller_label))
        return Error { "Browser discovery is only available to the trusted browser UI" };
    TRY(authorize_page_action(app, state, caller_label, PageAction::Query));
    return installed_browsers(app);
}

void open_in_external_browser(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                              const std::string& caller_window, const std::optional<std::string>& tab_id,
                              const std::string& browser_id, const std::optional<std::string>& url,
                              std::function<void(Status)> then, std::chrono::milliseconds consent_limit)
{
    struct Launch {
        ExternalBrowser browser;
        Url address;
        bool ask = false;
    };
    // Everything up to the dialog; the launch follows at once or after the user's answer.
    auto prepare = [&]() -> Result<Launch> {
        const bool from_page = config::is_page_label(caller_label);
        // A page's label is five characters followed by its tab's id, so its own tab is known
        // without asking the page.
        const std::optional<std::string> own_tab = from_page ? std::optional(caller_label.substr(5)) : std::nullopt;
        // A page that names no tab means its own; the interface has no such default and gets the
        // error below.
        const auto wanted = tab_id ? tab_id : own_tab;
        if (!wanted)
            return Error { "The source tab could not be identified" };
        {
            auto tabs = TRY(lock_or(state.tabs, unavailable::tabs));
            auto allowed = std::find_if(tabs->begin(), tabs->end(), [&](const TabState& tab) {
                if (tab.id != *wanted)
                    return false;
                // A page may name only its own tab, and the interface only a tab of the window
                // whose label it carries.
                return from_page ? own_tab == tab.id
                                 : config::is_trusted_ui_label(caller_label) && tab.window_label == caller_label;
            });
            if (allowed == tabs->end())
                return Error { "The requested tab does not belong to this browser window" };
        }
        TRY(authorize_page_action(app, state, caller_label, PageAction::Open));
        const auto page = TRY(get_page(app, *wanted));
        // Held: only needed when no link is given or to compare with the link.
        Result<Url> page_address = Error { "Open a web page first" };
        {
            // An empty address keeps the "Open a web page first" error, which is returned only if
            // no link was given either.
            auto current = TRY(app.current_url(page));
            if (!current.empty())
                page_address = page_url(current);
        }
        std::optional<Url> link;
        if (url)
            link = TRY(allowed_navigation_url(*url));
        // Listed afresh, since the chosen browser may have been removed after the picker was
        // filled.
        const auto browsers = installed_browsers(app);
        auto browser = std::find_if(browsers.begin(), browsers.end(),
                                    [&](const ExternalBrowser& b) { return b.id == browser_id; });
        if (browser == browsers.end())
            return Error { "That browser is no longer available; reopen the browser picker" };
        Url address = link ? *link : TRY(std::move(page_address));
        // With a link given, the line above has left page_address unmoved, so it can still be
        // compared here. Without one the result is false, and no question is asked anyway.
        const bool own_address = page_address.ok() && link && page_address.value().serialize() == link->serialize();
        return Launch { *browser, std::move(address), link && from_page && !own_address };
    };
    auto launch = prepare();
    if (!launch)
        return then(launch.error());
    // Takes the browser and the address by value, because launch is gone by the time a dialog is
    // answered.
    auto go = [&app, then, browser = launch->browser, address = launch->address.serialize()] {
        const auto launched = app.launch_app(browser.id, address);
        then(launched.ok() ? Status {} : Status { Error { could_not_open(browser, launched.message()) } });
    };
    if (!launch->ask)
        return go();
    // Consent reaches the callback through go and a refusal calls it directly, so one answer gives
    // one outcome.
    ask_consent(app, caller_window, launch->browser, launch->address, consent_limit, [go, then](bool agreed) {
        if (!agreed)
            return then(Error { "Opening the link in another browser was cancelled" });
        go();
    });
}

} // namespace zuvo::services
