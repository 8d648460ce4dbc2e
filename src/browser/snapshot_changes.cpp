/*
 * Keeps for each window the tabs it was last sent, under a revision number, and works out what has
 * changed since. A full copy is stored first by record; the change methods then compare the
 * present tabs with it through change_of, which answers only when the caller names the stored
 * revision. Each change it gives also updates the stored tabs and revision, so the next change
 * builds on this one. One counter numbers the revisions of all windows.
 */
#include "browser/tabs.h"

#include <string_view>
#include <unordered_map>

namespace zuvo {

namespace {

// A tab as the interface is shown it: its back and forward list stays behind.
TabState shown_copy(const TabState& tab)
{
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
    return copy;
}

std::vector<TabState> shown_copies(const std::vector<TabState>& tabs)
{
    std::vector<TabState> copies;
    copies.reserve(tabs.size());
    for (const auto& tab : tabs)
        copies.push_back(shown_copy(tab));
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
    // Written only when the list itself changed; a message without it means the same tabs in the
    // same order.
    if (change.tab_ids)
        json["tabIds"] = *change.tab_ids;
}

// Compares the same ten fields that shown_copy copies. A field added to one must be added to the
// other, or a change in it alone would go unnoticed.
bool same_shown_tab(const TabState& a, const TabState& b)
{
    return a.id == b.id && a.window_label == b.window_label && a.url == b.url && a.title == b.title
        && a.loading == b.loading && a.can_go_back == b.can_go_back && a.can_go_forward == b.can_go_forward
        && a.active == b.active && a.is_private == b.is_private && a.zoom == b.zoom;
}

std::uint64_t SnapshotRecords::record(const std::string& window, const BrowserSnapshot& snapshot)
{
    auto& sent = m_windows[window];
    // The new number replaces the window's earlier one, so a caller still holding that one gets no
    // change from change_of.
    sent.revision = ++m_counter;
    sent.tabs = shown_copies(snapshot.tabs);
    return sent.revision;
}

std::optional<SnapshotChange> SnapshotRecords::change_since(const std::string& window, std::uint64_t known,
                                                            const BrowserSnapshot& now)
{
    // Compares every tab of the snapshot, whatever its window, and takes the active id from the
    // snapshot.
    return change_of(window, known, now.tabs, nullptr, &now.active_tab_id);
}

std::optional<SnapshotChange> SnapshotRecords::change_in_window(const std::string& window, std::uint64_t known,
                                                                const std::vector<TabState>& tabs)
{
    // Compares only tabs labelled with this window; the active id is then the first active tab
    // among them.
    return change_of(window, known, tabs, &window, nullptr);
}

std::optional<SnapshotChange> SnapshotRecords::change_of(const std::string& window, std::uint64_t known,
                                                         const std::vector<TabState>& tabs,
                                                         const std::string* only_window,
                                                         const std::string* active_tab_id)
{
    auto it = m_windows.find(window);
    // With revision 7 stored, a caller that knows 6 gets nothing, since the tabs of revision 6 are
    // no longer kept.
    if (known == 0 || it == m_windows.end() || it->second.revision != known)
        return std::nullopt;
    auto& before = it->second.tabs;
    auto counts = [&](const TabState& tab) { return !only_window || tab.window_label == *only_window; };

    SnapshotChange change;
    change.base_revision = known;
    // Most changes leave the list as it was (a switch, a title, a load): each tab is compared
    // with the one sent in its place, and only those that differ are copied.
    std::vector<std::pair<std::size_t, const TabState*>> changed;
    std::size_t count = 0;
    bool same_order = true;
    bool active_seen = false;
    for (const auto& tab : tabs) {
        if (!counts(tab))
            continue;
        if (tab.active && !active_seen) {
            change.active_tab_id = tab.id;
            active_seen = true;
        }
        // After the first mismatch the loop still runs on, because the count and the active tab
        // are needed either way.
        if (same_order) {
            if (count < before.size() && before[count].id == tab.id) {
                if (!same_shown_tab(before[count], tab))
                    changed.emplace_back(count, &tab);
            } else {
                same_order = false;
            }
        }
        ++count;
    }
    if (active_tab_id)
        change.active_tab_id = *active_tab_id;
    // The count catches a list cut at its end: A, B, C sent before and A, B now match place by
    // place, but 2 is not 3.
    if (same_order && count == before.size()) {
        for (const auto& [at, tab] : changed) {
            change.changed_tabs.push_back(shown_copy(*tab));
            // The stored tabs are updated only here. Had the first loop done it, a later mismatch
            // would lead to the comparison by id below, which would find those tabs unchanged and
            // leave them out.
            before[at] = change.changed_tabs.back();
        }
        // The revision rises even when no tab differs.
        change.revision = it->second.revision = ++m_counter;
        return change;
    }

    // The list itself changed: tabs are matched by id, and the list is sent and kept anew.
    std::unordered_map<std::string_view, const TabState*> by_id;
    // The keys and pointers refer into the stored tabs, which must stay as they are until the loop
    // below is done.
    by_id.reserve(before.size());
    for (const auto& tab : before)
        by_id.emplace(tab.id, &tab);
    std::vector<TabState> now;
    now.reserve(count);
    change.tab_ids.emplace();
    change.tab_ids->reserve(count);
    for (const auto& tab : tabs) {
        if (!counts(tab))
            continue;
        auto old = by_id.find(tab.id);
        // A tab that only moved is not sent again: from A, B, C to A, C the ids are A and C, and
        // no tab is copied into the change if their fields are the same.
        if (old == by_id.end() || !same_shown_tab(*old->second, tab))
            change.changed_tabs.push_back(shown_copy(tab));
        change.tab_ids->push_back(tab.id);
        now.push_back(shown_copy(tab));
    }
    before = std::move(now);
    change.revision = it->second.revision = ++m_counter;
    return change;
}

std::optional<std::uint64_t> SnapshotRecords::latest(const std::string& window) const
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second.revision;
}

// Until the next record, change_of gives nothing for this window, whatever revision is named.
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
