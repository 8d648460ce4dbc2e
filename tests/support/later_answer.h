#pragma once
// The answer of a command that finishes by continuation, caught for a test: start the
// command with `later`, turn the main loop until `done`, then read `answer`.

#include "commands/binding.h"

#include <atomic>
#include <memory>

namespace zuvo::testing {

struct LaterAnswer {
    std::atomic<bool> done { false };
    Result<Json> answer = Error { "no answer" };
};

inline std::pair<std::shared_ptr<LaterAnswer>, bridge::Later> later_answer()
{
    auto caught = std::make_shared<LaterAnswer>();
    return { caught, bridge::Later([caught](Result<Json> outcome) {
                 caught->answer = std::move(outcome);
                 caught->done = true;
             }) };
}

} // namespace zuvo::testing
