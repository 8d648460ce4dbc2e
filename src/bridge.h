#pragma once
// The command bridge: every call from every web view takes one road. The access rules
// first ("Command {} not allowed by ACL"), then the name ("Command {} not found"), then
// the strict binding of the arguments, then the command on the main thread or, for the
// asynchronous ones, on the worker pool; the call is settled exactly once with the JSON
// result or the error sentence. The shell facilities ("plugin:…") pass the same access
// check and are served here with the platform's windows, menus and dialogs.

#include "command_context.h"
#include "commands/binding.h"
#include "config/access_rules.h"
#include "platform/platform.h"

#include <span>

namespace zuvo::bridge {

std::string command_not_found(std::string_view command);

class Dispatcher {
public:
    Dispatcher(platform::Platform& app, BrowserState& state, std::span<const CommandSpec> table = command_table(),
               const config::AccessRules& rules = config::access_rules());

    // Makes this the platform's one invoke handler. The dispatcher must outlive the platform's loop.
    void install();

    // One call, on the main thread.
    void handle(platform::Invocation call);

    const CommandSpec* find(std::string_view name) const;

private:
    void run(const CommandSpec& spec, Caller caller, Payload payload, std::shared_ptr<platform::Reply> reply);
    void serve_shell(const Caller& caller, std::string_view name, const Payload& payload,
                     std::shared_ptr<platform::Reply> reply);

    platform::Platform& m_app;
    BrowserState& m_state;
    std::span<const CommandSpec> m_table;
    const config::AccessRules& m_rules;
};

} // namespace zuvo::bridge
