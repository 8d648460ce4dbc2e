#pragma once
// A command called as the dispatcher calls it once the access rules have let the caller
// through: found by name in the command table, its arguments bound from JSON, its caller
// checked against the command's declaration, then its body. A command that answers by
// continuation is waited for by turning the main loop.

#include "commands/binding.h"
#include "core/main_thread.h"
#include "later_answer.h"
#include "platform/registry.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace zuvo::testing {

// Starts a command without turning the main loop, so that what it changes at once can be
// checked before it answers; a command that answers at once has answered on return.
inline std::shared_ptr<LaterAnswer> start_command(std::string_view name, CommandContext ctx, Json args = Json::object())
{
    auto [caught, later] = later_answer();
    for (const auto& spec : bridge::command_table()) {
        if (spec.name != name)
            continue;
        bridge::Payload payload;
        payload.value = std::move(args);
        if (spec.invoke_later)
            spec.invoke_later(spec, ctx, payload, later);
        else if (auto answer = spec.invoke(spec, ctx, payload); answer.ok())
            // As the interface reads the reply: parsed from its text (a bookmark tree nests deeper
            // than the default bound).
            later.settle(parse_json(answer->text, 4 * kDefaultMaxJsonDepth));
        else
            later.settle(answer.error());
        return caught;
    }
    later.settle(Error { "no command " + std::string(name) });
    return caught;
}

// Turns the main loop until the command has answered; from another thread (a test that races
// a command against the main thread) it only waits: that thread turning the loop would run the
// main thread's work there, and work that waits for the main thread would then wait for ever.
inline Result<Json> answer_of(const std::shared_ptr<LaterAnswer>& caught)
{
    const auto limit = std::chrono::seconds(30);
    bool answered = false;
    if (is_main_thread()) {
        answered = platform::run_loop_until([&] { return caught->done.load(); }, limit);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(answered = caught->done.load()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!answered)
        return Error { "no answer" };
    return caught->answer;
}

inline Result<Json> call_command(std::string_view name, CommandContext ctx, Json args = Json::object())
{
    return answer_of(start_command(name, std::move(ctx), std::move(args)));
}

} // namespace zuvo::testing
