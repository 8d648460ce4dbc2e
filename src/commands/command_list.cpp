#include "commands/command_list.h"

namespace zuvo::bridge {

Json command_list_json(std::span<const CommandSpec> table)
{
    Json commands = Json::array();
    for (const auto& spec : table) {
        Json args = Json::array();
        for (const auto& arg : spec.args)
            args.push_back({ { "key", arg.key }, { "type", arg.type }, { "optional", arg.optional } });
        commands.push_back({
            { "name", spec.name },
            { "args", std::move(args) },
            { "runs", spec.runs == Runs::Main ? "main" : "pool" },
            { "result", spec.result },
        });
    }
    return Json { { "commands", std::move(commands) } };
}

std::string command_list_text(std::span<const CommandSpec> table)
{
    return to_pretty_json(command_list_json(table)) + "\n";
}

} // namespace zuvo::bridge
