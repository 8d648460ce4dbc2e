#pragma once
// What every command function receives besides its named arguments: the calling web view
// (its label, its window's label and where its document came from), the application
// handle and the shared browser state.

#include "browser/tabs.h"
#include "platform/platform.h"

#include <string>

namespace zuvo {

struct Caller {
    std::string label; // the calling web view's own label
    std::string window_label; // the window that holds it
    platform::Origin origin;
};

struct CommandContext {
    Caller caller;
    platform::Platform& app;
    BrowserState& state;

    const std::string& label() const { return caller.label; }
};

} // namespace zuvo
