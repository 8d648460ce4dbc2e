/*
 * Finds out what a tab's page is and shows it in one native popover shared by the whole
 * application. The query runs a probe script in the page, takes permissions and audio from its
 * answer, and joins them with the address and TLS state held by the engine. Toggle and update both
 * go through a task on the main thread, where a single slot remembers what the popover was last
 * filled with. Their answers return through the worker pool. The two halves meet only in
 * SecurityInfo, which the caller carries from one to the other.
 */
#include "services/security.h"

#include "core/main_thread.h"
#include "core/pools.h"
#include "services/script_answers.h"
#include "windows.h"

#include <memory>
#include <optional>

namespace zuvo::services {

namespace {

constexpr const char* kPopoverKey = "page-security";

// The one popover of the application; main thread only. Empty until the first toggle.
struct PopoverSlot {
    SecurityInfo info; // the labels: the last toggle's or update's info
    std::optional<SecurityInfo> on_screen; // what the platform's popover was last filled with
};
// Needs no lock because run_popover and the reset both reach it from tasks given to run_on_main.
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
    // Closing leaves on_screen as it is, so a later toggle with equal info reopens the popover
    // without building its content again.
    if (action == PopoverAction::Toggle && shown) {
        (void)app.close_popover(kPopoverKey);
        return false;
    }
    if (action == PopoverAction::Update && !shown)
        return false;
    // Refilled only when the labels change, so a periodic update does not rebuild it.
    std::optional<platform::PopoverContent> content;
    // An empty on_screen differs from every info, so the first showing always gets content.
    if (slot->on_screen != info) {
        content = security_popover_content(info);
        slot->on_screen = info;
    }
    (void)app.show_popover(kPopoverKey, view_label, anchor, std::move(content), nullptr);
    // The platform is asked again because the result of showing is dropped above: a popover that
    // failed to open answers false.
    return app.is_popover_shown(kPopoverKey);
}

void on_main(platform::Platform& app, PopoverAction action, const std::string& view_label, const platform::Rect& anchor,
             const SecurityInfo& info, std::function<void(Result<bool>)> then)
{
    if (!app.has_view(view_label))
        return then(Error { "Browser window is unavailable" });
    // No limit: the main loop always runs this, and no thread waits for it meanwhile.
    auto state = std::make_shared<std::function<void(Result<bool>)>>(std::move(then));
    // The callback sits behind a shared pointer because two paths may need it: the posted task, or
    // the error branch below when posting fails.
    auto posted = run_on_main([&app, action, view_label, anchor, info, state]() mutable {
        const bool shown = run_popover(app, action, view_label, anchor, info);
        worker_pool().spawn([state, shown] { (*state)(shown); });
    });
    if (!posted)
        (*state)(posted.error());
}

} // namespace

void page_security_info(platform::Platform& app, BrowserState& state, const std::string& window_label,
                        const std::string& tab_id, std::function<void(Result<SecurityInfo>)> then)
{
    auto page = get_page_for_window(app, state, window_label, tab_id);
    if (!page)
        return then(page.error());
    // Shared by the answer's continuation and the failed start below. An evaluation that does not
    // start never calls its continuation, so just one of them runs.
    auto shared = std::make_shared<std::function<void(Result<SecurityInfo>)>>(std::move(then));
    auto started
        = evaluate_for_answer(app, *page, std::string(SECURITY_PROBE_SCRIPT), kPageScriptLimit,
                              [&app, page = *page, shared](Result<std::string> answer) {
                                  // A probe that threw becomes an empty text here and goes on to
                                  // read_probe_answer; only a time-out or a dropped evaluation
                                  // stops at the next test.
                                  answer = script_value(std::move(answer));
                                  if (!answer)
                                      return (*shared)(answer.error());
                                  auto probe = read_probe_answer(*answer);
                                  if (!probe)
                                      return (*shared)(probe.error());
                                  // The origin and the connection come from the engine, never from the page's scripts.
                                  auto committed = app.committed_page(page);
                                  if (!committed)
                                      return (*shared)(committed.error());
                                  const auto verdict = security_verdict(committed->url, committed->verified_tls);
                                  (*shared)(SecurityInfo { verdict.origin, verdict.secure_https, probe->location,
                                                           probe->camera, probe->microphone, probe->playing_audio });
                              });
    if (!started)
        (*shared)(started.error());
}

platform::PopoverContent security_popover_content(const SecurityInfo& info)
{
    using Kind = platform::PopoverElement::Kind;
    platform::PopoverContent content { { 330, 300 }, {} };
    // Frames measured from the bottom of the 330 by 300 view, placed from its top here.
    auto add = [&](std::string text, double y, double height) {
        // The y passed in is the label's distance from the bottom, turned into one from the top:
        // the heading at 270 with height 20 lands at 300 - 270 - 20 = 10, the audio line at 27
        // with height 22 at 251. The width of 294 leaves 18 points free on both sides of 330.
        content.elements.push_back({ Kind::Label, {}, std::move(text), { 18, 300 - y - height, 294, height } });
    };
    add("Page security", 270, 20);
    // Right under the heading: eight points higher it ran into the heading's line.
    add(info.origin, 250, 20);
    // In these three sections the first value sits 25 points under its heading (221 to 196, 158 to
    // 133, 52 to 27), and the permission lines are 28 apart.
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

void toggle_security_popover(platform::Platform& app, const std::string& view_label, const platform::Rect& anchor,
                             const SecurityInfo& info, std::function<void(Result<bool>)> then)
{
    on_main(app, PopoverAction::Toggle, view_label, anchor, info, std::move(then));
}

void update_security_popover(platform::Platform& app, const std::string& view_label, const platform::Rect& anchor,
                             const SecurityInfo& info, std::function<void(Result<bool>)> then)
{
    on_main(app, PopoverAction::Update, view_label, anchor, info, std::move(then));
}

void reset_security_popover(platform::Platform& app)
{
    (void)run_on_main([&app] {
        // The slot goes together with the platform's popover: a remembered on_screen would make
        // the next popover open without content when the info is equal.
        popover_slot().reset();
        (void)app.drop_popover(kPopoverKey);
    });
}

} // namespace zuvo::services
