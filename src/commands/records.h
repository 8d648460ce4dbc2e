/*
 * Lets command handlers take three page records as typed parameters by specializing ArgReader for
 * them. Each specialization pairs the type's name with a reader that returns a Result, so a failed
 * read comes back as an error.
 */
#pragma once
// The page records as command arguments: each is read by its strict reader.

#include "browser/records.h"
#include "commands/binding.h"

namespace zuvo::bridge {

// A specialization has to be declared before the first use that would instantiate the general
// template for the same type, so code that binds such a command needs this header first.
template<>
struct ArgReader<SecurityPopoverAnchor> {
    static constexpr std::string_view kType = "SecurityPopoverAnchor";
    static Result<SecurityPopoverAnchor> read(const Json& v) { return read_security_popover_anchor(v); }
};
template<>
struct ArgReader<PageSecurityInfo> {
    static constexpr std::string_view kType = "PageSecurityInfo";
    static Result<PageSecurityInfo> read(const Json& v) { return read_page_security_info(v); }
};
template<>
struct ArgReader<AddressSuggestionRow> {
    static constexpr std::string_view kType = "AddressSuggestionRow";
    static Result<AddressSuggestionRow> read(const Json& v) { return read_address_suggestion_row(v); }
};

} // namespace zuvo::bridge
