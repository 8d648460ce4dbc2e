#pragma once
// What the scripts in page views ask of the browser: a same-document address change, focus
// for their tab, and links opened in a new tab, the other split, a new window or a tab
// folder; and the tab folders of a window, which live in its interface's storage. Pages pass
// the page-action checks; the browser interface passes them untested.

#include "browser/tabs.h"
#include "core/result.h"
#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

// Runs in a window's interface: its stored tab tree's folders, depth first, as JSON text.
extern const char* const TAB_FOLDERS_SCRIPT;

// Reads the folder script's answer: a JSON list, or a JSON string holding one.
Result<std::vector<TabFolderMenuEntry>> parse_tab_folders_answer(const std::string& answer);

// `caller_label` is the calling web view's; `caller_document` the address of the document
// that called (its origin bounds the update as well as the view's current address).
Status sync_page_url(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                     const std::string& caller_document, const std::string& url, const std::string& kind);

Status focus_browser_tab(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                         bool pointer_down);

// The other-split refusal for a private tab's link to a tab that is not private.
inline constexpr const char* kPrivateLinkStaysPrivate = "A link from a private tab opens only in a private tab";

Status open_link_in_new_tab(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                            const std::string& url, std::optional<bool> background, std::optional<bool> other_split);

Status open_link_in_new_window(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                               const std::string& url);

using FoldersAnswer = std::function<void(Result<std::vector<TabFolderMenuEntry>>)>;
using DoneAnswer = std::function<void(Status)>;

// The folders of a window, answered on the worker pool; the interface has 3 s to answer.
void tab_folders_for_window(platform::Platform& app, const std::string& window_label, FoldersAnswer then);

void get_tab_folders(platform::Platform& app, BrowserState& state, const std::string& caller_label, FoldersAnswer then);

void open_link_in_tab_folder(platform::Platform& app, BrowserState& state, const std::string& caller_label,
                             const std::string& url, const std::string& folder_id, DoneAnswer then);

} // namespace zuvo::services
