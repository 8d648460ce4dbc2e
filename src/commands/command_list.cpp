/*
 * Builds the interface's contract from a span of command specs: a JSON value, that value printed
 * as text, and the text of a C++ header of names. The printed text is made from the JSON value,
 * while the header is put together separately by string concatenation. Both keep the span's order,
 * so moving a row in the table changes both texts and they have to be written again together.
 * Nothing here writes to disk; the functions only return their results.
 */
#include "commands/command_list.h"

#include "browser/database.h"
#include "events.h"

namespace zuvo::bridge {

Json command_list_json(std::span<const CommandSpec> table)
{
    Json commands = Json::array();
    for (const auto& spec : table) {
        Json args = Json::array();
        for (const auto& arg : spec.args)
            args.push_back({ { "key", arg.key }, { "type", arg.type }, { "optional", arg.optional } });
        Json entry = {
            { "name", spec.name },
            { "args", std::move(args) },
            { "runs", spec.runs == Runs::Main ? "main" : "pool" },
            { "result", spec.result },
        };
        // Callers the access rules admit besides the browser windows' interface are refused
        // with this sentence.
        if (spec.callers.trusted_ui_only)
            entry["refusal"] = spec.callers.refusal;
        // Moved in last, because the refusal key may still be added above; a command without one
        // lacks the key rather than holding null.
        commands.push_back(std::move(entry));
    }
    // Events come from the fixed list and not from the argument, so even an empty table yields
    // them in full.
    Json events = Json::array();
    for (const auto& event : events::kAllEvents)
        events.push_back({ { "name", event.name }, { "payload", event.payload } });
    // The bounds the interface keeps to when it changes what it sends back.
    Json limits = { { "bookmarkFolderDepth", kMaxBookmarkFolderDepth } };
    return Json { { "commands", std::move(commands) },
                  { "events", std::move(events) },
                  { "limits", std::move(limits) } };
}

std::string command_list_text(std::span<const CommandSpec> table)
{
    return to_pretty_json(command_list_json(table)) + "\n";
}

std::string command_names_header_text(std::span<const CommandSpec> table)
{
    // Used twice, in the header's comment and as the array's size, so both match the number of
    // rows the loop writes.
    const auto count = std::to_string(table.size());
    std::string out = "#pragma once\n"
                      "// The names of the browser's "
        + count
        + " commands, in the dispatcher's order. The access rules\n"
          "// grant them by name. Written from the command table in src/command_table.cpp by\n"
          "// `cmake --build build --target update_command_list`; a unit test fails when it falls behind.\n"
          "\n"
          "#include \"config/shell_commands.h\"\n"
          "\n"
          "#include <array>\n"
          "#include <string_view>\n"
          "\n"
          "namespace zuvo::config {\n"
          "\n"
          "inline constexpr std::array<std::string_view, "
        + count + "> kCommandNames = {\n";
    // The row at index 1 named reload becomes "reload", // 1 in the header. Names are written
    // unescaped, so they must hold no quote or backslash.
    for (std::size_t i = 0; i < table.size(); ++i)
        out += "    \"" + std::string(table[i].name) + "\", // " + std::to_string(i) + "\n";
    out += "};\n"
           "\n"
           "} // namespace zuvo::config\n";
    return out;
}

} // namespace zuvo::bridge
