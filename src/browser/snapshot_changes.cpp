#include "browser/tabs.h"

#include <string_view>
#include <unordered_map>

namespace zuvo {

namespace {

std::vector<TabState> shown_copies(const std::vector<TabState>& tabs)
{
    std::vector<TabState> copies;
    copies.reserve(tabs.size());
    for (const auto& tab : tabs) {
        TabState copy;
        copy.id = tab.id;
        copy.window_label = tab.window_label;
        copy.url = tab.url;
        copy.title = tab.title;
        copy.zoom = tab.zoom;
        copy.loading = tab.loading;
        copy.can_go_back = tab.can_go_back;
        copy.can_go_forward = tab.can_go_forward;
        copy.active = tab.active;
        copy.is_private = tab.is_private;
        copies.push_back(std::move(copy));
    }
    return copies;
}

} // namespace

void to_json(Json& json, const SnapshotChange& change)
{
    json = Json::object();
    json["revision"] = change.revision;
    json["baseRevision"] = change.base_revision;
    json["activeTabId"] = change.active_tab_id;
    json["changedTabs"] = Json::array();
    for (const auto& tab : change.changed_tabs)
        json["changedTabs"].push_back(tab);
    if (change.tab_ids)
        json["tabIds"] = *change.tab_ids;
}

bool same_shown_tab(const TabState& a, const TabState& b)
{
    return a.id == b.id && a.window_label == b.window_label && a.url == b.url && a.title == b.title
        && a.loading == b.loading && a.can_go_back == b.can_go_back && a.can_go_forward == b.can_go_forward
        && a.active == b.active && a.is_private == b.is_private && a.zoom == b.zoom;
}

std::uint64_t SnapshotRecords::record(const std::string& window, const BrowserSnapshot& snapshot)
{
    auto& sent = m_windows[window];
    sent.revision = ++m_counter;
    sent.tabs = shown_copies(snapshot.tabs);
    return sent.revision;
}

std::optional<SnapshotChange> SnapshotRecords::change_since(const std::string& window, std::uint64_t known,
                                                            const BrowserSnapshot& now)
{
    auto it = m_windows.find(window);
    if (known == 0 || it == m_windows.end() || it->second.revision != known)
        return std::nullopt;
    const auto& before = it->second.tabs;
    std::unordered_map<std::string_view, const TabState*> by_id;
    by_id.reserve(before.size());
    for (const auto& tab : before)
        by_id.emplace(tab.id, &tab);

    SnapshotChange change;
    change.base_revision = known;
    change.active_tab_id = now.active_tab_id;
    bool same_order = before.size() == now.tabs.size();
    for (std::size_t i = 0; i < now.tabs.size(); ++i) {
        const auto& tab = now.tabs[i];
        if (same_order && before[i].id != tab.id)
            same_order = false;
        auto old = by_id.find(tab.id);
        if (old == by_id.end() || !same_shown_tab(*old->second, tab))
            change.changed_tabs.push_back(shown_copies({ tab }).front());
    }
    if (!same_order) {
        change.tab_ids.emplace();
        change.tab_ids->reserve(now.tabs.size());
        for (const auto& tab : now.tabs)
            change.tab_ids->push_back(tab.id);
    }
    change.revision = record(window, now);
    return change;
}

std::optional<std::uint64_t> SnapshotRecords::latest(const std::string& window) const
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second.revision;
}

void SnapshotRecords::forget(const std::string& window)
{
    m_windows.erase(window);
}

Json numbered_snapshot_json(const BrowserSnapshot& snapshot, std::uint64_t revision)
{
    Json json = snapshot;
    json["revision"] = revision;
    return json;
}

} // namespace zuvo
