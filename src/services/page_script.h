#pragma once
// Asking a page view's script a question and waiting for the answer, never without end:
// a page that does not answer within the limit fails the call instead of holding a
// thread of the blocking pool for good.

#include "core/result.h"
#include "platform/platform.h"

#include <chrono>
#include <string>

namespace zuvo::services {

inline constexpr std::chrono::seconds kPageScriptLimit { 10 };

// Evaluates `script` in the view's browser world (the isolated world of a page) and waits
// on the blocking pool for the completion value's JSON text ("" for none or a script
// error); "timed out waiting on channel" past `limit`.
Result<std::string> evaluate_and_wait(platform::Platform& app, const std::string& label, const std::string& script,
                                      std::chrono::milliseconds limit = kPageScriptLimit);

} // namespace zuvo::services
