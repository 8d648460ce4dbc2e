import type { SnapshotChange, TabState } from "../bridge/types";
import { snapshotFromChange, windowTitle } from "./snapshot";
import { replaceTabs, shareTabs } from "./store";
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

describe("changed tabs put in the held ones", () => {
  const held = shareTabs({ tabs: [], tabsById: new Map(), tabIds: [] }, [
    tab("a", { active: true }),
    tab("b"),
    tab("c"),
  ]);

  it.each([
    ["a switch", [tab("a"), tab("b", { active: true })], ["a", "b"]],
    ["a new title", [tab("c", { title: "C" })], ["c"]],
    ["the same tabs again", [tab("a", { active: true }), tab("b")], []],
    ["nothing", [], []],
  ])("applies %s in place", (_name, changed, replaced) => {
    const next = replaceTabs(held, changed)!;
    expect(next.tabIds).toBe(held.tabIds);
    expect(next.tabs.map((t) => t.id)).toEqual(["a", "b", "c"]);
    for (const [index, id] of ["a", "b", "c"].entries()) {
      const fresh = changed.find((t) => t.id === id);
      const expected = replaced.includes(id) ? fresh : held.tabs[index];
      expect(next.tabs[index], id).toBe(expected);
      expect(next.tabsById.get(id), id).toBe(expected);
    }
    // Nothing changed: the same list, so nothing that reads it draws again.
    if (replaced.length === 0) {
      expect(next.tabs).toBe(held.tabs);
      expect(next.tabsById).toBe(held.tabsById);
    }
    expect(held.tabs[0].active).toBe(true);
  });

  it("is refused for a tab it does not hold", () => {
    expect(replaceTabs(held, [tab("b", { title: "B" }), tab("x")])).toBeNull();
    expect(held.tabsById.get("b")!.title).toBe("b");
  });
});

describe("the window's title", () => {
  it.each([
    { name: "a plain name", given: "Page", title: "Page — Zuvo" },
    { name: "no name", given: "", title: "Zuvo" },
    { name: "a new tab", given: "New Tab", title: "Zuvo" },
    { name: "an override", given: "\u202eevil", title: "\u2068\u202eevil\u2069 — Zuvo" },
    { name: "Hebrew", given: "\u05e9\u05dc\u05d5\u05dd", title: "\u2068\u05e9\u05dc\u05d5\u05dd\u2069 — Zuvo" },
    { name: "an early end of isolate", given: "a\u2069\u202eb", title: "\u2068a\u202eb\u2069 — Zuvo" },
  ])("isolates the page's name when it could turn the suffix ($name)", ({ given, title }) => {
    expect(windowTitle(given)).toBe(title);
  });
});
