#pragma once
// A command called as the dispatcher calls it once the access rules have let the caller
// through: found by name in the command table, its arguments bound from JSON, its caller
// checked against the command's declaration, then its body. A command that answers by
// continuation is waited for by turning the main loop.

#include "commands/binding.h"
#include "later_answer.h"
#include "platform/registry.h"

#include <chrono>
#include <string>
#include <string_view>

namespace zuvo::testing {

inline Result<Json> call_command(std::string_view name, CommandContext ctx, Json args = Json::object())
{
    for (const auto& spec : bridge::command_table()) {
        if (spec.name != name)
            continue;
        bridge::Payload payload;
        payload.value = std::move(args);
        if (!spec.invoke_later)
            return spec.invoke(spec, ctx, payload);
        auto [caught, later] = later_answer();
        spec.invoke_later(spec, ctx, payload, later);
        if (!platform::run_loop_until([&] { return caught->done.load(); }, std::chrono::seconds(30)))
            return Error { "no answer" };
        return caught->answer;
    }
    return Error { "no command " + std::string(name) };
}

} // namespace zuvo::testing
