#include "services/script_answers.h"

#include "core/answer.h"

namespace zuvo::services {

Status evaluate_for_answer(platform::Platform& app, const std::string& label, const std::string& script,
                           std::chrono::milliseconds limit, std::function<void(Result<std::string>)> then,
                           platform::ScriptWorld world)
{
    // Whichever fails to start first keeps `then` from running: a wait that is not armed
    // yet has nothing to settle.
    auto armed = std::make_shared<std::function<void(Result<std::string>)>>(std::move(then));
    auto sender = TRY(when_answered<std::string>(limit, [armed](Result<std::string> answer) {
        if (*armed)
            (*armed)(std::move(answer));
    }));
    auto started = app.evaluate_script(
        label, script, [sender](Result<std::string> answer) { sender.settle(std::move(answer)); }, world);
    if (!started) {
        *armed = nullptr;
        return started;
    }
    return {};
}

Result<std::string> script_value(Result<std::string> answer)
{
    if (!answer && answer.message() != kChannelTimedOut && answer.message() != kChannelClosedWithLimit)
        return std::string();
    return answer;
}

} // namespace zuvo::services
