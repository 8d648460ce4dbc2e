#pragma once
// Compiled content-rule lists: one per distinct rule text, named by its digest, found in the
// platform's store before anything is compiled, shared by every page view, and installed in
// each new page view before its first load.

#include "core/guarded.h"
#include "core/result.h"
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zuvo {

// The filtering gate of one page view: while `filter_ready` is false its navigation handler
// keeps the newest requested address in `pending_navigation` instead of loading it.
using PendingNavigation = std::shared_ptr<Guarded<std::optional<std::string>>>;
using FilterReady = std::shared_ptr<std::atomic<bool>>;

// Answered on the main thread with the list's identifier, or nothing when no list could be made.
using RuleListCallback = std::function<void(const std::optional<std::string>& identifier)>;

// Main thread only (elsewhere it answers nothing at once). Requests for one identifier while a
// look-up or compile is under way share its answer, in the order they arrived.
void load_or_compile_rule_list(platform::Platform& app, std::string rules_json, RuleListCallback callback);

// Main thread only. Looks the list for these rules up, compiling it when missing, so that
// the pages made next find it loaded; a list without rules is never handed to WebKit.
void prepare_rule_list(platform::Platform& app, std::string rules_json);

// Any thread. The identifier of the list for these rules when a look-up or compile made it
// and it is still loaded: a new page view can then take it before its first load.
std::optional<std::string> loaded_rule_list(const std::string& rules_json);

// Any thread. Adds the list to the page view, sets `filter_ready` and loads the kept address.
// A list without rules is never handed to WebKit (it refuses one): the page runs unfiltered.
void install_filter_for_page(platform::Platform& app, const std::string& label, std::string rules_json,
                             PendingNavigation pending_navigation, FilterReady filter_ready);

// Removes stored lists named "velk-filter-…" other than the one for `rules_json_in_use`, the
// two used last before it and any still being looked up or compiled.
void remove_unused_rule_lists(platform::Platform& app, const std::string& rules_json_in_use);

// Any thread. The stored lists kept by last use, newest first, as they will be once the list for
// `rules_json_in_use` is in use: what the settings keep for the next start.
std::vector<std::string> rule_lists_by_use(const std::string& rules_json_in_use);

// Any thread. Start-up: the order of use the settings kept (newest first) follows the lists this
// run has used already, so that the first change after a start keeps the lists used before it.
void remember_rule_lists_by_use(const std::vector<std::string>& newest_first);

// Any thread but the main one: asks WebKit to compile the rules and waits up to 60 seconds. A
// compile that takes longer goes on: the list is stored once it is done, and the same rules
// are then found at once.
Status validate_filter_rules(platform::Platform& app, const std::string& rules_json);

// For tests: what the process knows of the lists (which are loaded, their order of use) goes, as
// in a new process; the wait for a compile is `wait` instead of 60 seconds (none: 60 seconds again).
void forget_rule_lists_for_tests();
void set_compile_wait_for_tests(std::optional<std::chrono::milliseconds> wait);

} // namespace zuvo
