// Arbitrary text in: either a clean rejection or a rule list that parses and validates.
#include "filter_compiler/compiler.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

// Holds the compiler to its own report: a refusal must carry a message, and accepted text must
// give valid rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto report = zuvo::filters::compile_filter_list(text);
    if (!report.ok()) {
        if (report.message().empty())
            std::abort();
        return 0;
    }
    if (!zuvo::filters::validate_content_rules_json(report->rules_json).ok())
        std::abort();
    auto rules = nlohmann::json::parse(report->rules_json);
    // The array must be empty exactly when no rule was accepted.
    if (!rules.is_array() || (report->accepted_rules == 0) != rules.empty())
        std::abort();
    // A site exception may neither cause a refusal nor change the accepted count.
    auto with = zuvo::filters::compile_filter_list_with_site_exceptions(text, { "a.b" });
    if (!with.ok() || with->accepted_rules != report->accepted_rules)
        std::abort();
    return 0;
}
