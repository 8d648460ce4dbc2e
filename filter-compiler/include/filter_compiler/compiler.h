#pragma once
// Compiles the narrow, domain-anchored subset of the EasyList filter syntax into a
// WebKit content-blocker rule list. Pure and re-entrant: no state, nothing printed.

#include "core/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class parser;
}

namespace zuvo::filters {

inline constexpr std::size_t max_input_bytes = 8388608;
// EasyList has outgrown smaller limits; 150000 rules is what WebKit itself accepts.
inline constexpr std::size_t max_candidate_lines = 300000;
inline constexpr std::size_t max_rules = 150000;

// Per-line rejection reasons.
inline constexpr const char* reason_not_domain_anchored = "only domain-anchored ||domain^ patterns are supported";
inline constexpr const char* reason_bad_hostname
    = "domain must be a lowercase ASCII hostname without wildcards or a port";
inline constexpr const char* reason_not_lowercase = "domain must be lowercase ASCII";
inline constexpr const char* reason_unsupported_option = "resource type or modifier is outside the supported subset";
inline constexpr const char* reason_two_party_options = "only one party constraint is supported";
inline constexpr const char* reason_not_converted = "upstream converter did not emit an equivalent content rule";

struct RejectedRule {
    std::string line; // trimmed, with any leading "@@"
    const char* reason; // one of the reason_* texts
    std::size_t line_number; // 1-based physical line
};

struct CompileReport {
    std::string rules_json;
    std::vector<RejectedRule> rejected;
    std::size_t accepted_rules = 0;
};

Result<CompileReport> compile_filter_list(std::string_view text);
// `site_exceptions` are used as given (callers pass normalised, sorted, unique domains).
Result<CompileReport> compile_filter_list_with_site_exceptions(std::string_view text,
                                                               const std::vector<std::string>& site_exceptions);
// A parser given lends its buffers (megabytes for a whole EasyList) and keeps them.
Status validate_content_rules_json(std::string_view rules_json, simdjson::dom::parser* parser = nullptr);
// The number of rules in a list that passes validation.
Result<std::size_t> count_content_rules(std::string_view rules_json, simdjson::dom::parser* parser = nullptr);

// Leading and trailing Unicode White_Space removed; invalid UTF-8 is kept as it is.
std::string_view trim_white_space(std::string_view text);

} // namespace zuvo::filters
