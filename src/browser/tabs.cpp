/*
 * Holds the rules for tabs, download names and browser-wide counters. A tab carries its own back
 * and forward list, and the navigation methods keep its address, position and two button flags in
 * step with it. The JSON writers turn tabs, splits and downloads into objects, and the folder
 * parser reads such data back in. Filter settings arrive through a pending read: whoever needs
 * them first waits for it and stores the result, under a lock that makes later callers wait too.
 */
#include "browser/tabs.h"

#include "browser/url.h"

#include <algorithm>

namespace zuvo {

TabState TabState::make(std::string id, std::string url, bool active)
{
    TabState tab;
    tab.id = std::move(id);
    // The list gets its copy before the address is moved away below. An empty address starts no
    // list, so the first navigation becomes its first entry.
    if (!url.empty())
        tab.history_urls.push_back(url);
    tab.url = std::move(url);
    tab.active = active;
    return tab;
}

TabState TabState::new_in_window(std::string id, std::string url, bool active, bool is_private,
                                 std::string window_label)
{
    // A private tab drops the address it was given and starts empty.
    TabState tab = make(std::move(id), is_private ? std::string() : std::move(url), active);
    tab.is_private = is_private;
    tab.window_label = std::move(window_label);
    return tab;
}

// Tries the cases in order: the address already current, the entry before it, the entry after it,
// and last a new page. Only the last changes the list, so going back and forward keeps the entries
// on both sides.
void TabState::record_navigation(const std::string& address)
{
    std::size_t i = history_index;
    std::size_t n = history_urls.size();
    if (i < n && history_urls[i] == address) {
        url = address;
        return;
    }
    // With a, b, c at b, a visit to a moves to index 0 and keeps b and c ahead, just as the back
    // button would.
    if (i > 0 && i - 1 < n && history_urls[i - 1] == address) {
        history_index = i - 1;
        url = address;
        can_go_back = history_index != 0;
        can_go_forward = true;
        return;
    }
    if (i + 1 < n && history_urls[i + 1] == address) {
        history_index = i + 1;
        url = address;
        can_go_back = true;
        // The new position is i + 1, so there is a way forward only if i + 2 exists: from a to b
        // in a, b, c that is 2 < 3.
        can_go_forward = i + 2 < n;
        return;
    }
    // A new page drops what lay ahead: a, b, c at a, followed by d, becomes a, d. An empty list
    // skips this, since resizing to 1 would add an empty entry.
    if (i < n)
        history_urls.resize(i + 1);
    history_urls.push_back(address);
    // Over the limit, the oldest entries go, so the index is set from the end of the list
    // afterwards.
    if (history_urls.size() > kMaxTabHistory)
        history_urls.erase(history_urls.begin(),
                           history_urls.begin() + static_cast<std::ptrdiff_t>(history_urls.size() - kMaxTabHistory));
    history_index = history_urls.size() - 1;
    url = address;
    can_go_back = history_index != 0;
    can_go_forward = false;
}

void TabState::replace_navigation(const std::string& address)
{
    if (history_urls.empty()) {
        history_urls.push_back(address);
        history_index = 0;
    } else {
        // Overwrites the current entry, so going back does not return to the replaced address. The
        // index must lie within the list.
        history_urls[history_index] = address;
    }
    url = address;
    can_go_back = history_index != 0;
    can_go_forward = history_index + 1 < history_urls.size();
}

// Moves one step and gives the address to load, or gives nothing and changes nothing at either
// end.
std::optional<std::string> TabState::move_history(bool forward)
{
    if (forward) {
        // Adding to the index, rather than taking 1 from the size, keeps an empty list from
        // wrapping round to a huge number.
        if (history_index + 1 >= history_urls.size())
            return std::nullopt;
        ++history_index;
    } else {
        if (history_index == 0 || history_urls.empty())
            return std::nullopt;
        --history_index;
    }
    url = history_urls[history_index];
    can_go_back = history_index != 0;
    can_go_forward = history_index + 1 < history_urls.size();
    return url;
}

SessionTab SessionTab::from_tab(const TabState& tab)
{
    // The back and forward list, the window label and the private flag are not carried over.
    return SessionTab { tab.id, tab.url, tab.title, tab.zoom };
}

void to_json(Json& json, const TabState& tab)
{
    json = Json::object();
    // The back and forward list is not written; the interface gets only the two flags drawn from
    // it.
    json["id"] = tab.id;
    json["windowLabel"] = tab.window_label;
    json["url"] = tab.url;
    json["title"] = tab.title;
    json["loading"] = tab.loading;
    json["canGoBack"] = tab.can_go_back;
    json["canGoForward"] = tab.can_go_forward;
    json["active"] = tab.active;
    json["private"] = tab.is_private;
    json["zoom"] = tab.zoom;
}

void to_json(Json& json, const SessionTab& tab)
{
    json = Json::object();
    json["id"] = tab.id;
    json["url"] = tab.url;
    json["title"] = tab.title;
    json["zoom"] = tab.zoom;
}

void to_json(Json& json, const BrowserSnapshot& snapshot)
{
    json = Json::object();
    json["tabs"] = Json::array();
    for (const auto& tab : snapshot.tabs)
        json["tabs"].push_back(tab);
    json["activeTabId"] = snapshot.active_tab_id;
}

void to_json(Json& json, SplitOrientation orientation)
{
    json = orientation == SplitOrientation::Vertical ? "vertical" : "horizontal";
}

void to_json(Json& json, const SplitLayout& split)
{
    json = Json::object();
    json["firstTabId"] = split.first_tab_id;
    json["secondTabId"] = split.second_tab_id;
    json["orientation"] = split.orientation;
    json["firstPanePercent"] = split.first_pane_percent;
}

void to_json(Json& json, const TabFolderMenuEntry& entry)
{
    json = Json::object();
    json["id"] = entry.id;
    json["title"] = entry.title;
}

void to_json(Json& json, DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::Downloading:
        json = "downloading";
        return;
    case DownloadStatus::Completed:
        json = "completed";
        return;
    case DownloadStatus::Failed:
        json = "failed";
        return;
    }
    // Reached only by a value outside the three named ones, which is shown as failed.
    json = "failed";
}

void to_json(Json& json, const DownloadEntry& entry)
{
    json = Json::object();
    json["id"] = entry.id;
    json["url"] = entry.url;
    json["filename"] = entry.filename;
    json["path"] = entry.path.string();
    json["status"] = entry.status;
    json["bytesReceived"] = entry.bytes_received;
}

// Each entry may be a pair such as ["id", "title"] or an object with those members, and one list
// may mix both. A single bad entry refuses the whole list; an empty array gives an empty list.
Result<std::vector<TabFolderMenuEntry>> parse_tab_folder_entries(const Json& value)
{
    const Error unreadable { "Tab folders could not be read" };
    if (!value.is_array())
        return unreadable;
    std::vector<TabFolderMenuEntry> entries;
    for (const auto& element : value) {
        if (element.is_array()) {
            if (element.size() != 2 || !element[0].is_string() || !element[1].is_string())
                return unreadable;
            entries.push_back({ element[0].get<std::string>(), element[1].get<std::string>() });
            continue;
        }
        if (!element.is_object())
            return unreadable;
        const auto id = element.find("id");
        const auto title = element.find("title");
        // The checks for missing members come first, as the end of an object must not be read.
        if (id == element.end() || title == element.end() || !id->is_string() || !title->is_string())
            return unreadable;
        entries.push_back({ id->get<std::string>(), title->get<std::string>() });
    }
    return entries;
}

Result<std::vector<TabFolderMenuEntry>> parse_tab_folder_entries(std::string_view text)
{
    // The strict parser refuses repeated members, which make the list unreadable too.
    auto parsed = parse_json(text);
    if (!parsed)
        return Error { "Tab folders could not be read" };
    return parse_tab_folder_entries(*parsed);
}

namespace {

constexpr std::string_view kDefaultDownloadName = "download";
// An extension longer than this is not worth keeping whole when a name is cut.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

bool is_safe_filename_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_';
}

// Gives a view into the caller's text, which must outlive it. Dots inside stay: "..a.b." becomes
// "a.b".
std::string_view trim_dots(std::string_view text)
{
    while (!text.empty() && text.front() == '.')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    return text;
}

// Stem and extension split as file-system paths do: a leading "." starts no extension.
std::pair<std::string, std::string> split_extension(const std::string& name)
{
    // The last dot decides: "archive.tar.gz" gives "archive.tar" and "gz", while ".profile" stays
    // whole with no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return { name, "" };
    return { name.substr(0, dot), name.substr(dot + 1) };
}

std::string cap_filename(std::string name)
{
    if (name.size() <= kMaxDownloadFilenameBytes)
        return name;
    auto [stem, extension] = split_extension(name);
    if (!extension.empty() && extension.size() <= kMaxKeptExtensionBytes) {
        // One byte is kept for the dot. The name is over the limit here, so this always shortens
        // the stem and never pads it.
        stem.resize(kMaxDownloadFilenameBytes - extension.size() - 1);
        // The cut may leave a dot at the end of the stem, which would double the one added below.
        std::string_view kept = trim_dots(stem);
        return std::string(kept.empty() ? kDefaultDownloadName : kept) + "." + extension;
    }
    name.resize(kMaxDownloadFilenameBytes);
    return std::string(trim_dots(name));
}

bool is_free_download_path(const std::filesystem::path& candidate, const std::vector<std::filesystem::path>& taken)
{
    // Not following links: a dangling link counts as taken, or the download would write
    // through it.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(candidate, error);
    if (!error && status.type() != std::filesystem::file_type::not_found)
        return false;
    // The list is asked as well, so a path in it is refused even when no file is there yet.
    return std::none_of(taken.begin(), taken.end(),
                        [&](const std::filesystem::path& path) { return path.compare(candidate) == 0; });
}

} // namespace

// Makes a name from the last segment of the address's path, replacing each byte outside letters,
// digits, "-", "." and "_". So "a%20b.txt" becomes "a_20b.txt". Without a usable segment the
// default name is given.
std::string download_filename(std::string_view url)
{
    const auto parsed = Url::parse(url);
    if (!parsed || parsed->has_opaque_path())
        return std::string(kDefaultDownloadName);
    const auto segments = parsed->path_segments();
    if (segments.empty() || segments.back().empty())
        return std::string(kDefaultDownloadName);
    std::string name;
    name.reserve(segments.back().size());
    // The segment is still percent-encoded, so it is ASCII: one byte is one character.
    for (unsigned char c : segments.back())
        name.push_back(is_safe_filename_byte(c) ? char(c) : '_');
    // Dots are trimmed before the cut, so the extension is split from the name as it will be used.
    // A segment of nothing but dots ends up empty and gets the default name below.
    name = std::string(trim_dots(name));
    name = cap_filename(std::move(name));
    return name.empty() ? std::string(kDefaultDownloadName) : name;
}

// Tries the name itself, then numbers it before the extension: "report.pdf", "report (1).pdf",
// "report (2).pdf". Nothing is created on disk, so a name stays free for the next call until its
// file exists or its path is in the taken list.
std::filesystem::path next_download_path(const std::filesystem::path& directory, const std::string& filename,
                                         const std::vector<std::filesystem::path>& taken)
{
    auto candidate = directory / filename;
    if (is_free_download_path(candidate, taken))
        return candidate;
    auto [stem, extension] = split_extension(filename);
    // Only an empty filename gives an empty stem, since a name with just a leading dot is kept
    // whole.
    if (stem.empty())
        stem = kDefaultDownloadName;
    for (std::uint64_t n = 1;; ++n) {
        auto name = stem + " (" + std::to_string(n) + ")";
        if (!extension.empty())
            name += "." + extension;
        candidate = directory / name;
        if (is_free_download_path(candidate, taken))
            return candidate;
    }
}

BrowserSnapshot snapshot(const std::vector<TabState>& tabs)
{
    BrowserSnapshot result;
    result.tabs = tabs;
    // The first active tab gives the id; with none active it stays empty.
    for (const auto& tab : tabs) {
        if (tab.active) {
            result.active_tab_id = tab.id;
            break;
        }
    }
    return result;
}

void remember_closed_tab(std::vector<SessionTab>& list, SessionTab tab)
{
    // Newest first, so shortening the list drops the tab closed longest ago.
    list.insert(list.begin(), std::move(tab));
    if (list.size() > kMaxRecentlyClosed)
        list.resize(kMaxRecentlyClosed);
}

bool is_tab_visible(const std::vector<TabState>& tabs, const std::optional<SplitLayout>& split, bool settings_open,
                    std::string_view tab_id)
{
    const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabState& t) { return t.id == tab_id; });
    if (it == tabs.end())
        return false;
    // Checked before the active flag: open settings hide every tab, and a tab without an address
    // has no page to show.
    if (settings_open || it->url.empty())
        return false;
    if (it->active)
        return true;
    if (!split || (split->first_tab_id != tab_id && split->second_tab_id != tab_id))
        return false;
    // A tab in the split that is not active shows only beside an active one of the pair in its
    // window. With a and b split, b shows while a is active, but not while c is.
    return std::any_of(tabs.begin(), tabs.end(), [&](const TabState& t) {
        return t.window_label == it->window_label && t.active
            && (t.id == split->first_tab_id || t.id == split->second_tab_id);
    });
}

std::string BrowserState::next_tab_id()
{
    // fetch_add gives the value before the addition, so a counter at 4 makes "tab-5". Window
    // labels draw on the same counter, so the next one would end in 6.
    return "tab-" + std::to_string(id_counter.fetch_add(1) + 1);
}

std::string BrowserState::next_window_label()
{
    return "browser-window-" + std::to_string(id_counter.fetch_add(1) + 1);
}

std::string BrowserState::next_download_id()
{
    return "download-" + std::to_string(download_id_counter.fetch_add(1) + 1);
}

// Lifts the counter so that new ids start above the given number: raised to 9, the next tab is
// "tab-10". A higher counter is never lowered.
void BrowserState::raise_id_counter(std::uint64_t at_least)
{
    auto current = id_counter.load();
    // A failed exchange loads the present value into current, so the loop ends once another thread
    // has raised it far enough.
    while (current < at_least && !id_counter.compare_exchange_weak(current, at_least)) { }
}

namespace {

// With the read's lock held: stores what the read gave, waiting for it if need be.
Status take_in_read(BrowserState::FilterSettingsRead& read, Guarded<std::optional<FilterSettings>>& slot)
{
    // The failure is kept because the result can be received only once; every later caller gets
    // the same error.
    if (read.failure)
        return *read.failure;
    // No read is waiting to be taken in, so the slot is left as it stands.
    if (!read.pending)
        return {};
    auto received = read.pending->receive();
    read.pending.reset();
    // Two things can fail: receiving the result, and the read whose result it is.
    if (!received || !received.value()) {
        read.failure = !received ? received.error() : received.value().error();
        return *read.failure;
    }
    // The slot is locked while the read's lock is held. Code that needs both must take them in
    // this order, or two threads could wait for each other.
    auto settings = TRY(lock_or(slot, unavailable::filter_settings));
    *settings = std::move(received.value()).value();
    return {};
}

} // namespace

Result<Guarded<std::optional<FilterSettings>>::Lock> BrowserState::lock_filter_settings()
{
    {
        // Held while the read is waited for: a second caller then finds the settings stored,
        // never an empty slot that would read as filtering off.
        auto read = TRY(lock_or(filter_settings_read, unavailable::filter_settings));
        TRY(take_in_read(*read, filter_settings));
    }
    // The read's lock is already released here, so the caller holds only the settings.
    return lock_or(filter_settings, unavailable::filter_settings);
}

bool BrowserState::filter_settings_reading()
{
    auto read = filter_settings_read.lock();
    // Asks without waiting for the read, though it does wait for the lock while another caller is
    // taking the result in. A lock that cannot be had counts as not reading.
    return read && read->pending && !read->pending->ready();
}

bool BrowserState::after_filter_settings_read(std::function<void()> then)
{
    // Under the read's lock: the read's end takes the waiting list in after it finished, so
    // nothing kept here is missed.
    auto read = filter_settings_read.lock();
    // False means the function was not kept and will not be called from here, so the caller goes
    // on by itself.
    if (!read || !read->pending || read->pending->ready())
        return false;
    read->waiting.push_back(std::move(then));
    return true;
}

Result<std::vector<std::function<void()>>> BrowserState::finish_filter_settings_read()
{
    auto read = TRY(lock_or(filter_settings_read, unavailable::filter_settings));
    TRY(take_in_read(*read, filter_settings));
    // The functions are handed back instead of being run here, where the lock is still held: one
    // that called lock_filter_settings would ask for that same lock again. The list is left empty,
    // so each is given out once.
    return std::exchange(read->waiting, {});
}

} // namespace zuvo
