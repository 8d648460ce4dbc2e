#pragma once
// The names of the shell facilities a web view may call besides the commands.

#include <string_view>

namespace zuvo::config {

// The shell facilities that the platform layer serves to the interface (exactly what it
// uses: event subscriptions, its window title, pop-up menus, open and save panels). They
// go through the same access check as the commands but never reach the command table.
inline constexpr std::string_view kShellCommandPrefix = "plugin:";
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kWindowSetTitle = "plugin:window|set_title";
inline constexpr std::string_view kMenuPopup = "plugin:menu|popup";
inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
inline constexpr std::string_view kDialogSave = "plugin:dialog|save";

} // namespace zuvo::config
