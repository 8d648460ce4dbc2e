#pragma once
// The command table as the interface's contract reads it: ui/src/bridge/commands.json is this
// text, written by the zuvo_command_list tool (build target update_command_list) and
// compared with the table by a unit test. The same tool writes config/command_names.h, the
// names the access rules grant, which sit below the table in the build.

#include "commands/binding.h"
#include "core/json.h"

#include <span>
#include <string>

namespace zuvo::bridge {

// { "commands": [ { "name", "args": [ { "key", "type", "optional" } ], "runs": "main" or
// "pool", "result", and "refusal" for a command only the browser windows' interface may
// call } ] } in the table's order, "events": [ { "name", "payload" } ] for every event the
// core sends, and "limits": { "bookmarkFolderDepth" }.
Json command_list_json(std::span<const CommandSpec> table = command_table());

// The file's text: two-space indent and a final newline.
std::string command_list_text(std::span<const CommandSpec> table = command_table());

// The text of config/command_names.h: the names in the table's order.
std::string command_names_header_text(std::span<const CommandSpec> table = command_table());

} // namespace zuvo::bridge
