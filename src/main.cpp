// Zuvo: opens the browser window "main" on the GTK platform and serves it the embedded
// interface.

#include "core/paths.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/plugin_commands.h"

#if __has_include("config/embedded_assets.h")
#include "config/embedded_assets.h"
#define ZUVO_HAVE_EMBEDDED_ASSETS 1
#endif

#include <cstdio>

namespace {

zuvo::platform::AssetProvider interface_assets()
{
#ifdef ZUVO_HAVE_EMBEDDED_ASSETS
    return zuvo::config::make_asset_provider(zuvo::config::embedded_asset_source());
#else
    return [](const std::string&) -> std::optional<zuvo::platform::AssetResponse> {
        return zuvo::platform::AssetResponse {
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Zuvo</title></head>"
            "<body><h1>Zuvo</h1></body></html>",
            "text/html",
            { { "Content-Security-Policy", "default-src 'self'; script-src 'self'" } },
        };
    };
#endif
}

} // namespace

int main()
{
    auto data_dir = zuvo::ensure_app_data_dir();
    if (!data_dir.ok()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", data_dir.message().c_str());
        return 101;
    }
    zuvo::platform::PlatformOptions options;
    options.data_dir = data_dir.value();
    options.cache_dir = data_dir.value() / "cache";
    auto platform = zuvo::platform::create_gtk_platform(options);
    if (!platform.ok()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", platform.message().c_str());
        return 101;
    }
    auto& app = *platform.value();
    app.set_asset_provider(interface_assets());
    app.set_invoke_handler([&app](zuvo::platform::Invocation call) {
        if (zuvo::platform::is_plugin_command(call.command))
            zuvo::platform::serve_plugin_command(app, std::move(call));
        else
            call.reply->reject("Command " + call.command + " not found");
    });
    auto window = app.create_window({ .label = "main", .title = "Zuvo", .width = 1200, .height = 800 });
    if (!window.ok()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", window.message().c_str());
        return 101;
    }
    app.run();
    return 0;
}
