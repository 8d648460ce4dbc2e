#pragma once
// The access rules: which kind of web view may call which command, decided before any
// command code runs. The rules are data (capabilities and permissions below), resolved
// once into a table keyed by command name.

#include "core/result.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::config {

// Where the calling document came from: the application's own content, or a remote
// page with its current address.
struct CallOrigin {
    bool local = true;
    std::string url; // the page's address when remote
    static CallOrigin local_content() { return {}; }
    static CallOrigin remote(std::string url) { return { false, std::move(url) }; }
};

struct Permission {
    std::string_view identifier;
    std::vector<std::string_view> commands;
};

struct Capability {
    std::string_view identifier;
    std::vector<std::string_view> webview_label_patterns;
    std::vector<std::string_view> window_label_patterns;
    bool local = true;
    std::vector<std::string_view> remote_urls;
    std::vector<std::string_view> permissions;
};

// A compiled remote address pattern: protocol taken as written, any host, any port, any path.
struct RemoteUrlPattern {
    std::string text;
    std::string protocol;
    bool matches(std::string_view url) const;
    static Result<RemoteUrlPattern> compile(std::string_view text);
};

struct ResolvedRule {
    std::string command;
    std::string capability;
    std::vector<std::string> window_label_patterns;
    std::vector<std::string> webview_label_patterns;
    std::optional<RemoteUrlPattern> remote; // none: local content
};

// "*" matches any run of characters (the empty run too); every other character itself.
bool label_glob_matches(std::string_view pattern, std::string_view label);

class AccessRules {
public:
    static Result<AccessRules> build(std::span<const Capability> capabilities, std::span<const Permission> permissions);

    // The rules that admit this call; empty means refused.
    std::vector<const ResolvedRule*> admitting(std::string_view command, std::string_view window_label,
                                               std::string_view webview_label, const CallOrigin& origin) const;
    // Refuses with "Command {} not allowed by ACL" when no rule admits the call.
    Status check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                 const CallOrigin& origin) const;

    const std::map<std::string, std::vector<ResolvedRule>, std::less<>>& table() const { return m_table; }

private:
    std::map<std::string, std::vector<ResolvedRule>, std::less<>> m_table;
};

// The shipped data.
std::span<const Capability> capabilities();
std::span<const Permission> permissions();
// Resolved once, on first use; read-only afterwards.
const AccessRules& access_rules();

std::string not_allowed_by_acl(std::string_view command);

// A command's name as a refusal shows it: the name comes from the caller, who may send
// megabytes of it, so one past kShownCommandBytes is cut (between characters) and ends in an
// ellipsis.
inline constexpr std::size_t kShownCommandBytes = 100;
std::string shown_command_name(std::string_view command);

} // namespace zuvo::config
