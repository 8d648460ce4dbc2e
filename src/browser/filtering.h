#pragma once
// Content-filtering settings: the stored list and its compiled rules, the site exceptions,
// the starter list, "filtering.json", and the EasyList download.

#include "core/json.h"
#include "core/result.h"
#include "filter_compiler/compiler.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

inline constexpr const char* kEasyListUrl = "https://easylist.to/easylist/easylist.txt";
inline constexpr std::size_t kMaxFilterListBytes = 8388608;
inline constexpr std::uint64_t kMinUpdateRules = 100;
extern const char* const kStarterFilterList;

inline constexpr const char* kInvalidSiteDomain = "Enter a valid ASCII site domain";

struct FilterSettings {
    std::uint32_t version = 1;
    bool enabled = true;
    std::vector<std::string> exceptions; // normalised, sorted by byte order, unique
    std::string source_url = kEasyListUrl;
    std::optional<std::uint64_t> updated_at; // Unix seconds of the last EasyList update
    std::uint64_t accepted_rules = 0;
    std::string raw_rules;
    std::string compiled_rules;
    // The stored rule lists by their last use, newest first (the one in use among them), as the
    // browser last kept them: a start goes on from this order instead of knowing only the list
    // in use. "recentRuleLists" in the file; a file without it (or with anything in it other
    // than rule-list names) reads as none.
    std::vector<std::string> recent_rule_lists;

    static Result<FilterSettings> starter();
    // Never writes. An unusable file gives the starter settings; an invalid stored site
    // exception is dropped with one line on standard error.
    static Result<FilterSettings> load(const std::filesystem::path& path);
    // As load, but a missing or unusable file is an error that says why.
    static Result<FilterSettings> read(const std::filesystem::path& path);
    static Status persist(const FilterSettings& settings, const std::filesystem::path& path);
    static Status set_exception(FilterSettings& settings, std::string_view domain, bool enabled);
    static Status replace_list(FilterSettings& settings, std::string_view list, std::uint64_t updated_at);

    Json to_json() const;
    // `parser` reads the file (and its buffers are kept for the check of its rules).
    static Result<FilterSettings> from_json(std::string_view text, simdjson::dom::parser& parser);
};

// What the interface is shown: never the rule texts.
struct FilterSettingsView {
    bool enabled = true;
    std::string source_url;
    std::optional<std::uint64_t> updated_at;
    std::uint64_t accepted_rules = 0;
    std::vector<std::string> exceptions;

    static FilterSettingsView of(const FilterSettings& settings);
    Json to_json() const;
};

Result<std::string> normalize_domain(std::string_view text);
// Compiles with the exceptions and validates the result.
Result<filters::CompileReport> compile(std::string_view raw_rules, const std::vector<std::string>& exceptions);

// True when the rule list holds no rule: WebKit refuses such a list, so it is never handed over.
bool is_empty_rule_list(std::string_view rules_json);

// EasyList download progress ("browser://filter-update-progress").
struct FilterUpdateProgress {
    std::string phase; // "downloading", "compiling", "complete"
    std::uint64_t received_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    Json to_json() const;
};

// Where the list comes from. Only https, except for a test server on a loopback address.
struct FilterListSource {
    std::string url = kEasyListUrl;
    bool allow_http = false;
};
void set_filter_list_source_for_tests(FilterListSource source);
FilterListSource filter_list_source();

// Downloads the list with the curl program (started with an argument vector, never a shell),
// reporting "downloading" as bytes arrive and "compiling" when curl has finished.
Result<std::string> download_filter_list(const std::function<void(const FilterUpdateProgress&)>& report);

} // namespace zuvo
