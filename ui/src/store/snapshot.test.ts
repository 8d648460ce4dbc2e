import type { SnapshotChange, TabState } from "../bridge/types";
import { snapshotFromChange } from "./snapshot";
import { newTab } from "../bridge/newTab";

const tab = (id: string, fields: Partial<TabState> = {}): TabState =>
  newTab(id, { url: `https://${id}.test/`, title: id, ...fields });

describe("a snapshot change", () => {
  const held = [tab("a", { active: true }), tab("b"), tab("c")];
  const change = (fields: Partial<SnapshotChange>): SnapshotChange => ({
    revision: 8,
    baseRevision: 7,
    activeTabId: "b",
    changedTabs: [tab("a"), tab("b", { active: true })],
    ...fields,
  });

  it.each([
    ["a switch", change({}), ["a", "b", "c"], "b"],
    [
      "a new tab with the list",
      change({ changedTabs: [tab("d")], tabIds: ["a", "b", "c", "d"] }),
      ["a", "b", "c", "d"],
      "b",
    ],
    ["a closed tab", change({ changedTabs: [], tabIds: ["c", "a"] }), ["c", "a"], "b"],
    ["nothing", change({ changedTabs: [] }), ["a", "b", "c"], "b"],
  ])("applies %s to the tabs it was taken from", (_name, given, ids, active) => {
    const snapshot = snapshotFromChange(held, 7, given)!;
    expect(snapshot.tabs.map((t) => t.id)).toEqual(ids);
    expect(snapshot.activeTabId).toBe(active);
    expect(snapshot.revision).toBe(8);
    // Unchanged tabs stay the same objects, so their rows need not draw again.
    expect(snapshot.tabs.find((t) => t.id === "c")).toBe(held[2]);
    for (const fresh of given.changedTabs) expect(snapshot.tabs).toContain(fresh);
  });

  it.each([
    ["held without a number", null, change({})],
    ["taken from another snapshot", 6, change({})],
    ["naming a tab it neither carries nor had", 7, change({ changedTabs: [], tabIds: ["a", "x"] })],
    ["carrying a new tab without the list", 7, change({ changedTabs: [tab("x")] })],
  ])("is refused when %s", (_name, revision, given) => {
    expect(snapshotFromChange(held, revision, given)).toBeNull();
  });
});
