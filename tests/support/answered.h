/*
 * Packs typed C++ arguments into the JSON fields a command expects and passes them to call_command
 * with the command's name, returning its Result unchanged, errors included. Optional arguments go
 * through detail::or_null, so an unset one is sent as an explicit null and its key is still
 * present. The functions are inline so that several test sources can include them.
 */
#pragma once
// The commands that answer by continuation, called as a test calls the others: each goes
// through the command table as the dispatcher calls it and turns the main loop until the
// command has answered.

#include "table_call.h"

#include <optional>
#include <string>
#include <vector>

namespace zuvo::testing {

namespace answering {

namespace detail {

// Tests whether a value is present, not whether it is true: an optional holding false or 0 is sent
// as false or 0, and only an unset one becomes null.
template<typename T>
Json or_null(const std::optional<T>& value)
{
    return value ? Json(*value) : Json();
}

} // namespace detail

inline Result<Json> create_tab(const CommandContext& c, std::optional<bool> is_private)
{
    return call_command("create_tab", c, { { "private", detail::or_null(is_private) } });
}
// Leaving out known_revision sends null, so a test that does not care about revisions need not
// name one.
inline Result<Json> select_tab(const CommandContext& c, std::string tab_id,
                               std::optional<std::uint64_t> known_revision = std::nullopt)
{
    return call_command("select_tab", c,
                        { { "tabId", std::move(tab_id) }, { "knownRevision", detail::or_null(known_revision) } });
}
// An empty order is sent as an empty array, which the command can tell from the null of an unset
// one.
inline Result<Json> cycle_tab(const CommandContext& c, bool backwards, std::optional<std::vector<std::string>> order,
                              std::optional<std::uint64_t> known_revision = std::nullopt)
{
    return call_command("cycle_tab", c,
                        { { "backwards", backwards },
                          { "orderedTabIds", detail::or_null(order) },
                          { "knownRevision", detail::or_null(known_revision) } });
}
inline Result<Json> reorder_tabs(const CommandContext& c, std::vector<std::string> tab_ids)
{
    return call_command("reorder_tabs", c, { { "tabIds", std::move(tab_ids) } });
}
// The tab id is optional here, unlike in the navigation calls below, so a test can also send the
// command a null tabId.
inline Result<Json> close_tab(const CommandContext& c, std::optional<std::string> tab_id)
{
    return call_command("close_tab", c, { { "tabId", detail::or_null(tab_id) } });
}
inline Result<Json> reopen_closed_tab(const CommandContext& c)
{
    return call_command("reopen_closed_tab", c);
}
// The URL is passed on as given, so whatever the command does to odd input is what the test sees.
inline Result<Json> navigate(const CommandContext& c, std::string tab_id, std::string url)
{
    return call_command("navigate", c, { { "tabId", std::move(tab_id) }, { "url", std::move(url) } });
}
inline Result<Json> go_back(const CommandContext& c, std::string tab_id)
{
    return call_command("go_back", c, { { "tabId", std::move(tab_id) } });
}
inline Result<Json> go_forward(const CommandContext& c, std::string tab_id)
{
    return call_command("go_forward", c, { { "tabId", std::move(tab_id) } });
}
inline Result<Json> stop_loading(const CommandContext& c, std::string tab_id)
{
    return call_command("stop_loading", c, { { "tabId", std::move(tab_id) } });
}
inline Result<Json> select_address_suggestion(const CommandContext& c, std::string url)
{
    return call_command("select_address_suggestion", c, { { "url", std::move(url) } });
}

inline Result<Json> move_tab_to_new_window(const CommandContext& c, std::string tab_id)
{
    return call_command("move_tab_to_new_window", c, { { "tabId", std::move(tab_id) } });
}

} // namespace answering

} // namespace zuvo::testing
