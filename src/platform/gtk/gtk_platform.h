#pragma once
// The platform layer users run: GTK 3 windows with WebKitGTK web views. This header
// carries no GTK type, so the program's entry point can build it without them.

#include "platform/platform.h"

#include <memory>

namespace zuvo::platform {

// Initialises GTK (fails without a display) and the web contexts under options'
// directories. Call on the thread that will call run().
Result<std::unique_ptr<Platform>> create_gtk_platform(PlatformOptions options);

} // namespace zuvo::platform
