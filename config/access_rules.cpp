/*
 * Decides whether a web view may call a command, refusing whatever no rule admits. Two fixed
 * tables feed it: permissions name groups of commands, and capabilities grant those groups to web
 * views by label and by origin. AccessRules::build() flattens both into a table keyed by command,
 * with one rule per combination of capability, command and origin. A call goes through check(),
 * which asks admitting() for the rules that fit its origin and labels and turns an empty answer
 * into an error. access_rules() builds the shared instance on first use.
 */
#include "config/access_rules.h"

#include "config/command_names.h"
#include "core/utf8.h"

#include <algorithm>

namespace zuvo::config {

namespace {

// Lists the names in kCommandNames except four that have permissions of their own below. A command
// added to kCommandNames is thus granted to the main browser views without an edit here; one meant
// for other views alone has to be excluded in this condition.
std::vector<std::string_view> main_browser_commands()
{
    std::vector<std::string_view> names;
    for (auto name : kCommandNames) {
        if (name == "select_address_suggestion" || name == "get_tab_folders" || name == "open_link_in_tab_folder"
            || name == "sync_page_url")
            continue;
        names.push_back(name);
    }
    return names;
}

const std::vector<Permission>& permission_table()
{
    // Built once, on the first call, and kept until the program ends, so the spans and references
    // handed out stay valid.
    static const std::vector<Permission> table = {
        { "allow-main-browser-commands", main_browser_commands() },
        { "allow-address-popup-select", { "select_address_suggestion" } },
        { "allow-focus-browser-tab", { "focus_browser_tab" } },
        { "allow-get-external-browsers", { "get_external_browsers" } },
        { "allow-get-tab-folders", { "get_tab_folders" } },
        { "allow-open-in-external-browser", { "open_in_external_browser" } },
        { "allow-open-link-in-new-tab", { "open_link_in_new_tab" } },
        { "allow-open-link-in-new-window", { "open_link_in_new_window" } },
        { "allow-open-link-in-tab-folder", { "open_link_in_tab_folder" } },
        { "allow-sync-page-url", { "sync_page_url" } },
        // The shell facilities that the platform layer serves, by what uses them.
        { "shell:allow-events", { kEventListen, kEventUnlisten } },
        { "shell:allow-window", { kWindowSetTitle } },
        { "shell:allow-menu-popup", { kMenuPopup } },
        { "shell:allow-file-dialogs", { kDialogOpen, kDialogSave } },
    };
    return table;
}

const std::vector<Capability>& capability_table()
{
    // An empty remote_urls list limits a capability to local calls, while "page-*" views are
    // admitted both locally and from http and https pages. No entry names window patterns, so the
    // web view label decides. The permission names must match the table above, or the build fails.
    static const std::vector<Capability> table = {
        {
            .identifier = "main-capability",
            .webview_label_patterns = { "main", "browser-window-*" },
            .window_label_patterns = {},
            .local = true,
            .remote_urls = {},
            .permissions = { "allow-main-browser-commands", "shell:allow-events", "shell:allow-window",
                             "shell:allow-menu-popup", "shell:allow-file-dialogs" },
        },
        {
            .identifier = "address-suggestions-capability",
            .webview_label_patterns = { "address-suggestions-*" },
            .window_label_patterns = {},
            .local = true,
            .remote_urls = {},
            .permissions = { "allow-address-popup-select", "shell:allow-events" },
        },
        {
            .identifier = "browser-pages-capability",
            .webview_label_patterns = { "page-*" },
            .window_label_patterns = {},
            .local = true,
            .remote_urls = { "http://*:*/*", "https://*:*/*" },
            .permissions = { "allow-focus-browser-tab", "allow-get-external-browsers", "allow-get-tab-folders",
                             "allow-open-in-external-browser", "allow-open-link-in-new-tab",
                             "allow-open-link-in-new-window", "allow-open-link-in-tab-folder", "allow-sync-page-url" },
        },
    };
    return table;
}

// An empty pattern list matches nothing, so leaving a list out of a capability grants nothing
// through it.
bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label)
{
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return label_glob_matches(pattern, label); });
}

// Changes A-Z alone and does not depend on the locale; other bytes, including UTF-8 sequences,
// pass through.
std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

// The pattern must cover the whole label, and '*' stands for any run of characters, even none.
// "browser-window-*" accepts "browser-window-3", while "main" does not accept "main-2".
bool label_glob_matches(std::string_view pattern, std::string_view label)
{
    // Iterative glob with backtracking to the last star.
    size_t p = 0, l = 0;
    std::optional<size_t> star;
    size_t star_l = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_l = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star) {
            // On a mismatch the last star takes one more character and matching resumes behind it.
            // With "a*bc" and "abbc", the star first takes nothing and 'c' meets the second 'b';
            // it then takes the first 'b' and "bc" fits the rest.
            p = *star + 1;
            l = ++star_l;
        } else {
            return false;
        }
    }
    // The label is used up, so what remains of the pattern may only be stars, each matching
    // nothing: "page-*" accepts "page-".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<RemoteUrlPattern> RemoteUrlPattern::compile(std::string_view text)
{
    // The shipped patterns have the form "<protocol>://*:*/*": a fixed protocol, any host,
    // any port, any path, query and fragment. Nothing else is accepted.
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0 || text.substr(scheme_end) != "://*:*/*")
        return Error { "unsupported remote URL pattern " + std::string(text) };
    return RemoteUrlPattern { std::string(text), std::string(text.substr(0, scheme_end)) };
}

bool RemoteUrlPattern::matches(std::string_view url) const
{
    // The address comes from the web engine, already parsed and serialised; only a
    // hierarchical address with a host is a page on some host and port.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || ascii_lower(url.substr(0, colon)) != protocol)
        return false;
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//"))
        return false;
    rest.remove_prefix(2);
    auto host_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, host_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // An empty authority, or one that starts with the port as in ":80", has no host.
    return !authority.empty() && authority[0] != ':';
}

// Returns an error at the first unsupported pattern or unknown permission, so a partly filled
// table does not get out. The rules own copies of their strings and do not depend on the spans
// afterwards. If two permissions share an identifier, the first is used.
Result<AccessRules> AccessRules::build(std::span<const Capability> capabilities,
                                       std::span<const Permission> permissions)
{
    AccessRules rules;
    for (const auto& capability : capabilities) {
        // An entry without a pattern stands for local calls. A capability with local set and two
        // remote patterns yields three origins, hence three rules for each of its commands.
        std::vector<std::optional<RemoteUrlPattern>> origins;
        if (capability.local)
            origins.emplace_back(std::nullopt);
        for (auto url : capability.remote_urls)
            origins.emplace_back(TRY(RemoteUrlPattern::compile(url)));
        for (auto permission_id : capability.permissions) {
            auto permission = std::find_if(permissions.begin(), permissions.end(),
                                           [&](const Permission& p) { return p.identifier == permission_id; });
            if (permission == permissions.end())
                return Error { "unknown permission " + std::string(permission_id) };
            for (auto command : permission->commands) {
                // Several capabilities may grant the same command; their rules collect in one
                // slot. kEventListen gets one from the main views and one from the address
                // suggestions.
                auto& slot = rules.m_table[std::string(command)];
                for (const auto& origin : origins) {
                    ResolvedRule rule;
                    rule.command = std::string(command);
                    rule.capability = std::string(capability.identifier);
                    rule.window_label_patterns.assign(capability.window_label_patterns.begin(),
                                                      capability.window_label_patterns.end());
                    rule.webview_label_patterns.assign(capability.webview_label_patterns.begin(),
                                                       capability.webview_label_patterns.end());
                    rule.remote = origin;
                    slot.push_back(std::move(rule));
                }
            }
        }
    }
    return rules;
}

// The pointers refer to rules inside m_table, so they are valid only while this object exists and
// its table is unchanged. An unknown command gives an empty list, which check() refuses.
std::vector<const ResolvedRule*> AccessRules::admitting(std::string_view command, std::string_view window_label,
                                                        std::string_view webview_label, const CallOrigin& origin) const
{
    std::vector<const ResolvedRule*> found;
    auto entry = m_table.find(command);
    if (entry == m_table.end())
        return found;
    for (const auto& rule : entry->second) {
        // The two kinds of origin do not mix: a local call fits only rules without a pattern, and
        // a remote call needs a pattern that matches its address.
        bool origin_fits = origin.local ? !rule.remote.has_value() : (rule.remote && rule.remote->matches(origin.url));
        if (!origin_fits)
            continue;
        // Only the web view's own label counts unless a rule names window patterns.
        if (any_glob_matches(rule.webview_label_patterns, webview_label)
            || any_glob_matches(rule.window_label_patterns, window_label))
            found.push_back(&rule);
    }
    return found;
}

Status AccessRules::check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                          const CallOrigin& origin) const
{
    if (admitting(command, window_label, webview_label, origin).empty())
        return Error { not_allowed_by_acl(command) };
    return {};
}

std::span<const Capability> capabilities()
{
    return capability_table();
}
std::span<const Permission> permissions()
{
    return permission_table();
}

const AccessRules& access_rules()
{
    // The shipped data always resolves; a failure here is a build mistake.
    static const AccessRules rules = [] {
        auto built = AccessRules::build(capabilities(), permissions());
        if (!built.ok())
            std::abort();
        return std::move(built).value();
    }();
    return rules;
}

std::string not_allowed_by_acl(std::string_view command)
{
    return "Command " + shown_command_name(command) + " not allowed by ACL";
}

// The limit counts bytes, and a name of exactly that length is shown whole. A longer one is cut
// and marked with an ellipsis, which adds three bytes in UTF-8 to the part that is kept.
std::string shown_command_name(std::string_view command)
{
    if (command.size() <= kShownCommandBytes)
        return std::string(command);
    return std::string(utf8_head(command, kShownCommandBytes)) + "\u2026";
}

} // namespace zuvo::config
