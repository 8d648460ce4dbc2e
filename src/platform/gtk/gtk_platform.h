#pragma once
// The platform layer users run: GTK 3 windows with WebKitGTK web views. This header
// carries no GTK type, so the program's entry point can build it without them.

#include "platform/platform.h"

#include <memory>

namespace zuvo::platform {

// Initialises GTK (fails without a display) and the web contexts under options'
// directories. Call on the thread that will call run().
Result<std::unique_ptr<Platform>> create_gtk_platform(PlatformOptions options);

// The starter rule list compiled by this build's WebKitGTK (written at build time).
PrebuiltRuleList starter_rule_list();

// The desktop through GIO, without a display: the applications that open https addresses
// (desktop-file id and display name, in GIO's order), and starting one with an address.
// A failed start answers GIO's own sentence.
std::vector<InstalledApp> gio_https_handlers();
Status gio_launch(const std::string& app_id, const std::string& url);

} // namespace zuvo::platform
