#pragma once
// Scripts whose answer a command needs: evaluated in a web view, their answer awaited by
// continuation with a time limit, so a page that never answers holds no thread and stalls
// only its own requests.

#include "core/result.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <string>

namespace zuvo::services {

// A page's answer to one of our small scripts (its icon, its security probe).
inline constexpr std::chrono::milliseconds kPageScriptLimit { 10000 };
// The interface's answer for its tab folders.
inline constexpr std::chrono::milliseconds kTabFoldersAnswerLimit { 3000 };
// A page's answer to find in page; generous, a long page takes a while to search.
inline constexpr std::chrono::milliseconds kFindAnswerLimit { 10000 };

// Evaluates `script` in web view `label` and hands its answer to `then`, once, on the worker
// pool: the completion value as JSON text ("" for none), the script's error, "timed out waiting
// on channel" once `limit` passed, or "channel is empty and sending half is closed" when the
// engine dropped the evaluation. A failure to start is returned and `then` is never called.
Status evaluate_for_answer(platform::Platform& app, const std::string& label, const std::string& script,
                           std::chrono::milliseconds limit, std::function<void(Result<std::string>)> then,
                           platform::ScriptWorld world = platform::ScriptWorld::Browser);

// The completion value of a page script: a script that threw reads as one that yielded
// nothing (""), while the wait's own failures (time limit, dropped evaluation) stay.
Result<std::string> script_value(Result<std::string> answer);

} // namespace zuvo::services
