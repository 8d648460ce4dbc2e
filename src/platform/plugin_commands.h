#pragma once
// The shell's own commands ("plugin:" names) that the interface calls through the bridge:
// window title, context menus and the open and save panels. The command handler serves
// them with this after its access check; they never reach the command dispatcher.

#include "platform/platform.h"

namespace zuvo::platform {

bool is_plugin_command(const std::string& name);

// Settles the call (now or when the dialog or menu answers). Unknown plugin names are
// rejected with "Command {} not found".
void serve_plugin_command(Platform& platform, Invocation call);

} // namespace zuvo::platform
