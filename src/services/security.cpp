#include "services/security.h"

#include "core/main_thread.h"
#include "core/oneshot.h"
#include "core/pools.h"
#include "services/page_script.h"
#include "windows.h"

#include <optional>

namespace zuvo::services {

namespace {

constexpr const char* kPopoverKey = "page-security";

// The one popover of the application; main thread only. Empty until the first toggle.
struct PopoverSlot {
    SecurityInfo info; // the labels: the last toggle's or update's info
    std::optional<SecurityInfo> on_screen; // what the platform's popover was last filled with
};
std::optional<PopoverSlot>& popover_slot()
{
    static std::optional<PopoverSlot> slot;
    return slot;
}

enum class PopoverAction { Toggle, Update };

bool run_popover(platform::Platform& app, PopoverAction action, const std::string& view_label,
                 const platform::Rect& anchor, const SecurityInfo& info)
{
    auto& slot = popover_slot();
    if (!slot) {
        if (action == PopoverAction::Update)
            return false;
        slot.emplace();
    }
    slot->info = info;
    const bool shown = app.is_popover_shown(kPopoverKey);
    if (action == PopoverAction::Toggle && shown) {
        (void)app.close_popover(kPopoverKey);
        return false;
    }
    if (action == PopoverAction::Update && !shown)
        return false;
    // Refilled only when the labels change, so a periodic update does not rebuild it.
    std::optional<platform::PopoverContent> content;
    if (slot->on_screen != info) {
        content = security_popover_content(info);
        slot->on_screen = info;
    }
    (void)app.show_popover(kPopoverKey, view_label, anchor, std::move(content), nullptr);
    return app.is_popover_shown(kPopoverKey);
}

Result<bool> on_main(platform::Platform& app, PopoverAction action, const std::string& view_label,
                     const platform::Rect& anchor, const SecurityInfo& info)
{
    if (!app.has_view(view_label))
        return Error { "Browser window is unavailable" };
    auto [sender, receiver] = oneshot<bool>();
    TRY(run_on_main([&app, action, view_label, anchor, info, sender = std::move(sender)]() mutable {
        sender.send(run_popover(app, action, view_label, anchor, info));
    }));
    auto shown
        = TRY(spawn_blocking_and_wait([receiver = std::move(receiver)]() mutable { return receiver.receive(); }));
    return shown;
}

} // namespace

Result<SecurityInfo> page_security_info(platform::Platform& app, BrowserState& state, const std::string& window_label,
                                        const std::string& tab_id)
{
    const auto page = TRY(get_page_for_window(app, state, window_label, tab_id));
    const auto answer = TRY(evaluate_and_wait(app, page, std::string(SECURITY_PROBE_SCRIPT)));
    const auto probe = TRY(read_probe_answer(answer));
    // The origin and the connection come from the engine, never from the page's scripts.
    const auto committed = TRY(app.committed_page(page));
    const auto verdict = security_verdict(committed.url, committed.verified_tls);
    return SecurityInfo { verdict.origin, verdict.secure_https, probe.location,
                          probe.camera,   probe.microphone,     probe.playing_audio };
}

platform::PopoverContent security_popover_content(const SecurityInfo& info)
{
    using Kind = platform::PopoverElement::Kind;
    platform::PopoverContent content { { 330, 300 }, {} };
    // Frames measured from the bottom of the 330 by 300 view, placed from its top here.
    auto add = [&](std::string text, double y, double height) {
        content.elements.push_back({ Kind::Label, {}, std::move(text), { 18, 300 - y - height, 294, height } });
    };
    add("Page security", 270, 20);
    add(info.origin, 258, 20);
    add("CONNECTION", 221, 20);
    add(connection_text(info.secure_https), 196, 22);
    add("PERMISSIONS", 158, 20);
    add(permission_line("Location", info.location), 133, 22);
    add(permission_line("Camera", info.camera), 105, 22);
    add(permission_line("Microphone", info.microphone), 77, 22);
    add("ACTIVITY", 52, 20);
    add(audio_line(info.playing_audio), 27, 22);
    return content;
}

Result<bool> toggle_security_popover(platform::Platform& app, const std::string& view_label,
                                     const platform::Rect& anchor, const SecurityInfo& info)
{
    return on_main(app, PopoverAction::Toggle, view_label, anchor, info);
}

Result<bool> update_security_popover(platform::Platform& app, const std::string& view_label,
                                     const platform::Rect& anchor, const SecurityInfo& info)
{
    return on_main(app, PopoverAction::Update, view_label, anchor, info);
}

void reset_security_popover(platform::Platform& app)
{
    (void)run_on_main([&app] {
        popover_slot().reset();
        (void)app.drop_popover(kPopoverKey);
    });
}

} // namespace zuvo::services
