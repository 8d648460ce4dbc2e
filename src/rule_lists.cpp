/*
 * Finds, compiles, installs and clears out WebKit content rule lists, each known by an identifier
 * derived from its rules. Requests go through load_or_compile_rule_list, which looks in the store
 * first and compiles only on a miss, while later requests for the same identifier join the one
 * under way. Each outcome passes through finish_rule_list, which records a success and hands the
 * result to the waiting callbacks on the main thread. One mutex guards the waiting callbacks, the
 * loaded set, the order of last use and the test override. It is released before callbacks or
 * platform calls run.
 */
#include "rule_lists.h"

#include "browser/filtering.h"
#include "browser/siphash.h"
#include "core/main_thread.h"
#include "core/oneshot.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zuvo {

namespace {

// Marks the stored lists that remove_unused_rule_lists may delete; identifiers without it are left
// alone.
constexpr std::string_view kRuleListPrefix = "velk-filter-";

// Identifier -> callbacks waiting for its look-up or compile, in order of arrival.
std::mutex g_pending_mutex;
// The presence of a key means work is under way, so every path must end in finish_rule_list, or
// later requests would join a wait that never ends.
std::map<std::string, std::vector<RuleListCallback>> g_pending;
// Lists a look-up or compile made in this process, until they are removed.
std::set<std::string> g_loaded;
// Stored lists kept: the one in use and the two used last before it, so that undoing a site
// exception or switching filtering back finds its list by look-up instead of compiling it
// again (EasyList takes seconds, a minute under load). Each EasyList-sized list takes tens
// of megabytes in the store; three of them bound what the store keeps.
constexpr std::size_t kKeptRuleLists = 3;
// Identifiers by last use, newest first; at most kKeptRuleLists.
std::deque<std::string> g_recent;

// The caller must hold g_pending_mutex. From [A, B, C], using C gives [C, A, B], and using a new D
// gives [D, A, B].
void note_used(const std::string& identifier)
{
    // Removing the old position first keeps identifiers unique, so reusing a list does not push
    // another one out.
    std::erase(g_recent, identifier);
    g_recent.push_front(identifier);
    if (g_recent.size() > kKeptRuleLists)
        g_recent.pop_back();
}

// How long a change waits for the engine to compile its rules.
constexpr std::chrono::seconds kCompileWait { 60 };
std::optional<std::chrono::milliseconds> g_compile_wait_for_tests;

// Ends the wait for one identifier; an empty `list` means failure. A second call for the same wait
// finds no entry and does nothing.
void finish_rule_list(const std::string& identifier, std::optional<std::string> list)
{
    std::vector<RuleListCallback> callbacks;
    {
        std::lock_guard guard(g_pending_mutex);
        auto it = g_pending.find(identifier);
        if (it == g_pending.end())
            return;
        // The callbacks are taken out and the entry erased under one lock, so a request arriving
        // now starts fresh work instead of joining a list that has already been handed off.
        callbacks = std::move(it->second);
        g_pending.erase(it);
        // A failure leaves no record, so the next request for these rules looks them up and
        // compiles again.
        if (list) {
            g_loaded.insert(identifier);
            note_used(identifier);
        }
    }
    if (callbacks.empty())
        return;
    (void)run_on_main([callbacks = std::move(callbacks), list = std::move(list)] {
        for (const RuleListCallback& callback : callbacks)
            callback(list);
    });
}

void compile_step(platform::Platform& app, const std::string& identifier, std::string rules_json)
{
    // Compiling is allowed on the main thread only; elsewhere the waiting callbacks are still
    // answered, with a failure.
    if (!is_main_thread()) {
        finish_rule_list(identifier, std::nullopt);
        return;
    }
    app.compile_rule_list(identifier, rules_json, [identifier](Status status) {
        if (status.ok()) {
            finish_rule_list(identifier, identifier);
            return;
        }
        std::cerr << "WKContentRuleList compilation failed: " << status.message() << std::endl;
        finish_rule_list(identifier, std::nullopt);
    });
}

void load_queued_navigation(platform::Platform& app, const std::string& label, const PendingNavigation& pending)
{
    std::optional<std::string> address;
    {
        auto slot = pending->lock();
        if (!slot)
            return;
        // Taking the address out under the lock means only one caller can load it; a second finds
        // the slot empty and returns. The load itself runs after the lock is released.
        address = std::exchange(*slot, std::nullopt);
    }
    if (!address)
        return;
    auto loaded = app.load_url(label, *address);
    if (!loaded.ok())
        std::cerr << "could not start queued website navigation: " << loaded.message() << std::endl;
}

} // namespace

void load_or_compile_rule_list(platform::Platform& app, std::string rules_json, RuleListCallback callback)
{
    std::string identifier = rule_list_identifier(rules_json);
    {
        std::lock_guard guard(g_pending_mutex);
        auto it = g_pending.find(identifier);
        // Testing for an entry and creating one happen under a single lock, so two threads asking
        // for the same rules cannot both start the work.
        if (it != g_pending.end()) {
            it->second.push_back(std::move(callback));
            return;
        }
        g_pending[identifier].push_back(std::move(callback));
    }
    // The callback is already registered at this point, so it hears of the failure through
    // finish_rule_list like any other.
    if (!is_main_thread()) {
        finish_rule_list(identifier, std::nullopt);
        return;
    }
    // A stored list is found in about a millisecond; compiling EasyList takes seconds.
    app.lookup_rule_list(identifier, [&app, identifier, rules_json = std::move(rules_json)](Status found) mutable {
        if (found.ok()) {
            finish_rule_list(identifier, identifier);
            return;
        }
        // compile_step insists on the main thread, so the step is sent there whichever thread the
        // look-up answers on.
        auto scheduled = run_on_main([&app, identifier, rules_json = std::move(rules_json)]() mutable {
            compile_step(app, identifier, std::move(rules_json));
        });
        // Without this the entry would stay in g_pending and block each later request for the same
        // rules.
        if (!scheduled.ok())
            finish_rule_list(identifier, std::nullopt);
    });
}

// Starts the work ahead of need. The result is ignored here, but a success is recorded, so a later
// page finds the list ready or joins the same wait.
void prepare_rule_list(platform::Platform& app, std::string rules_json)
{
    if (!is_empty_rule_list(rules_json))
        load_or_compile_rule_list(app, std::move(rules_json), [](const std::optional<std::string>&) {});
}

// Answers from memory and starts nothing. A list that is in the store but has not been looked up
// in this process still gives nullopt.
std::optional<std::string> loaded_rule_list(const std::string& rules_json)
{
    if (is_empty_rule_list(rules_json))
        return std::nullopt;
    std::string identifier = rule_list_identifier(rules_json);
    std::lock_guard guard(g_pending_mutex);
    if (!g_loaded.contains(identifier))
        return std::nullopt;
    return identifier;
}

// Page loading does not depend on filtering: if the list cannot be had or added, the error is
// printed, the flag is still raised and the queued address is loaded. Only a view that has closed
// skips these steps.
void install_filter_for_page(platform::Platform& app, const std::string& label, std::string rules_json,
                             PendingNavigation pending_navigation, FilterReady filter_ready)
{
    const bool empty = is_empty_rule_list(rules_json);
    auto on_list = [&app, label, pending_navigation, filter_ready, empty](const std::optional<std::string>& list) {
        if (!app.has_view(label))
            return; // the tab was closed meanwhile
        if (list) {
            auto added = app.add_rule_list_to_view(label, *list);
            if (!added.ok())
                std::cerr << "could not install WKContentRuleList: " << added.message() << std::endl;
        } else if (!empty) {
            std::cerr << "could not compile the active WKContentRuleList; continuing without filtering" << std::endl;
        }
        // Raised before the queued address is loaded, so that load does not begin while the flag
        // is still down. It means the attempt is over, not that a list was installed.
        filter_ready->store(true, std::memory_order_seq_cst);
        load_queued_navigation(app, label, pending_navigation);
    };

    // load_or_compile_rule_list fails off the main thread, so the whole installation is moved
    // there first.
    auto scheduled = run_on_main([&app, rules_json = std::move(rules_json), on_list, empty]() mutable {
        if (empty)
            on_list(std::nullopt); // nothing to install: WebKit refuses a list without rules
        else
            load_or_compile_rule_list(app, std::move(rules_json), on_list);
    });
    // on_list will not run in this case, so its last steps are done here on the calling thread.
    if (!scheduled.ok()) {
        std::cerr << "could not schedule WebKit filter installation: " << scheduled.message() << std::endl;
        filter_ready->store(true, std::memory_order_seq_cst);
        if (app.has_view(label))
            load_queued_navigation(app, label, pending_navigation);
    }
}

void remove_unused_rule_lists(platform::Platform& app, const std::string& rules_json_in_use)
{
    std::string in_use = rule_list_identifier(rules_json_in_use);
    (void)run_on_main([&app, in_use] {
        app.list_rule_lists([&app, in_use](Result<std::vector<std::string>> stored) {
            if (!stored.ok())
                return;
            std::set<std::string> keep;
            {
                std::lock_guard guard(g_pending_mutex);
                // Counting the list in use as the newest puts it in `keep` whatever the earlier
                // order was; up to two others stay with it.
                note_used(in_use);
                keep.insert(g_recent.begin(), g_recent.end());
            }
            for (const std::string& identifier : *stored) {
                if (!identifier.starts_with(kRuleListPrefix) || keep.contains(identifier))
                    continue;
                {
                    std::lock_guard guard(g_pending_mutex);
                    // Checked for each identifier just before removal, since a request may have
                    // arrived after `keep` was built.
                    if (g_pending.contains(identifier))
                        continue; // a page or a check is waiting for it
                    // Forgotten before the removal is asked for, so loaded_rule_list stops
                    // offering a list that is about to go.
                    g_loaded.erase(identifier);
                }
                app.remove_rule_list(identifier, [identifier](Status removed) {
                    if (!removed.ok())
                        std::cerr << "could not remove unused rule list " << identifier << ": " << removed.message()
                                  << std::endl;
                });
            }
        });
    });
}

// Gives the order as it would be with these rules just used, without recording that use. With [A,
// B, C] and C in use it returns [C, A, B] and leaves [A, B, C] in place; one lock covers the
// change and the restore, so no other thread sees the interim order.
std::vector<std::string> rule_lists_by_use(const std::string& rules_json_in_use)
{
    std::lock_guard guard(g_pending_mutex);
    const auto before = g_recent;
    note_used(rule_list_identifier(rules_json_in_use));
    std::vector<std::string> order(g_recent.begin(), g_recent.end());
    g_recent = before;
    return order;
}

// Remembered identifiers go behind those already noted, which count as newer. With [D] present,
// remembering [A, D, B] gives [D, A, B]: the duplicate is skipped and filling stops at three.
void remember_rule_lists_by_use(const std::vector<std::string>& newest_first)
{
    std::lock_guard guard(g_pending_mutex);
    for (const auto& identifier : newest_first) {
        if (g_recent.size() == kKeptRuleLists)
            break;
        if (std::find(g_recent.begin(), g_recent.end(), identifier) == g_recent.end())
            g_recent.push_back(identifier);
    }
}

// Requests under way are left in g_pending, so their callbacks are still answered.
void forget_rule_lists_for_tests()
{
    std::lock_guard guard(g_pending_mutex);
    g_loaded.clear();
    g_recent.clear();
}

// Passing nullopt brings back kCompileWait.
void set_compile_wait_for_tests(std::optional<std::chrono::milliseconds> wait)
{
    std::lock_guard guard(g_pending_mutex);
    g_compile_wait_for_tests = wait;
}

// Blocks the calling thread until the compile answers or the wait ends. The answer arrives through
// run_on_main, so this belongs off the main thread.
Status validate_filter_rules(platform::Platform& app, const std::string& rules_json)
{
    if (is_empty_rule_list(rules_json))
        return {}; // never handed to WebKit; pages then load unfiltered
    auto [sender, receiver] = oneshot<bool>();
    // Shared with the callback so that the sender outlives this function: after a timeout the
    // compile may still finish and send its answer.
    auto shared_sender = std::make_shared<OneshotSender<bool>>(std::move(sender));
    TRY(run_on_main([&app, rules_json, shared_sender]() mutable {
        load_or_compile_rule_list(app, rules_json, [shared_sender](const std::optional<std::string>& list) {
            shared_sender->send(list.has_value());
        });
    }));
    std::chrono::milliseconds wait = kCompileWait;
    {
        std::lock_guard guard(g_pending_mutex);
        wait = g_compile_wait_for_tests.value_or(wait);
    }
    auto answer = receiver.receive_for(wait);
    // Only the wait ends: WebKit goes on compiling and stores the list, and a change made again
    // waits for that same compile, or finds the list stored, instead of starting over.
    if (!answer.ok() && answer.message() == kChannelTimedOut)
        return Error { "WebKit is still compiling these filter rules after " + std::to_string(kCompileWait.count())
                       + " seconds, so the current list was kept; the compile goes on, and trying again will use it" };
    // Covers receive errors other than the timeout handled above.
    if (!answer.ok())
        return Error { "Timed out waiting for WebKit filter compilation: " + answer.message() };
    // An answer did arrive, but finish_rule_list reported no list.
    if (!*answer)
        return Error { "WebKit could not compile these filter rules; the current list was kept" };
    return {};
}

} // namespace zuvo
