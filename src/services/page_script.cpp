/*
 * Turns a script evaluation that answers by callback into a call that waits: the callback sends
 * the answer into a oneshot channel, and a thread of the blocking pool receives it within the
 * limit.
 */
#include "services/page_script.h"

#include "core/oneshot.h"
#include "core/pools.h"

#include <memory>

namespace zuvo::services {

Result<std::string> evaluate_and_wait(platform::Platform& app, const std::string& label, const std::string& script,
                                      std::chrono::milliseconds limit)
{
    auto [sender, receiver] = oneshot<std::string>();
    auto shared_sender = std::make_shared<OneshotSender<std::string>>(std::move(sender));
    // An evaluation that cannot start returns here, before a pool thread is taken up waiting.
    TRY(app.evaluate_script(label, script, [shared_sender](Result<std::string> answer) {
        shared_sender->send(answer.ok() ? std::move(answer).value() : std::string());
    }));
    // Only the callback keeps the sender now: a callback dropped uncalled closes the channel.
    shared_sender.reset();
    auto text = TRY(spawn_blocking_and_wait(
        [receiver = std::move(receiver), limit]() mutable { return receiver.receive_for(limit); }));
    return text;
}

} // namespace zuvo::services
