import { describe, expect, it } from "vitest";
import type { TabState } from "../../bridge/types";
import {
  cycleOrder,
  movePinnedTab,
  normalizeTabTree,
  reconcileTabTree,
  tabIdsInTreeOrder,
  tabTreeReducer,
  type TabFolderNode,
  type TabTreeNode,
} from "./tabTree";

const tab = (id: string): TabTreeNode => ({ id, type: "tab" });
const folder = (id: string, children: TabTreeNode[], collapsed = false): TabFolderNode => ({
  id,
  type: "folder",
  title: id,
  collapsed,
  children,
});
const coreTabs = (...ids: string[]) => ids.map((id) => ({ id }) as TabState);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("reading the stored tree", () => {
  it.each<[string, unknown, unknown]>([
    ["not a list", { id: "tab-1", type: "tab" }, []],
    ["elements that are not objects", [1, "tab-1", null, [], { id: "tab-1", type: "tab" }], [tab("tab-1")]],
    ["a tab whose id is a number", [{ id: 5, type: "tab" }], []],
    ["unknown types", [{ id: "x", type: "bookmark", title: "x" }, { id: "y" }], []],
    ["a folder without a string title", [{ id: "f", type: "folder", children: [] }], []],
    ["extra members of a tab", [{ id: "tab-1", type: "tab", title: "Mail" }], [tab("tab-1")]],
    [
      "collapsed only when exactly true, missing children",
      [
        { id: "f", type: "folder", title: "F", collapsed: "true" },
        { id: "g", type: "folder", title: "G", collapsed: true, children: "x" },
      ],
      [
        { ...folder("f", []), title: "F" },
        { ...folder("g", [], true), title: "G" },
      ],
    ],
  ])("drops or repairs %s", (_name, stored, expected) => {
    expect(normalizeTabTree(stored)).toEqual(expected);
  });

  it("gives folders without a string id a fresh UUID, at any depth, and keeps the stored key order", () => {
    const read = normalizeTabTree([
      { type: "folder", title: "Outer", children: [{ id: 7, type: "folder", title: "Inner", children: [] }] },
    ]);
    const outer = read[0] as TabFolderNode;
    const inner = outer.children[0] as TabFolderNode;
    expect(outer.id).toMatch(UUID);
    expect(inner.id).toMatch(UUID);
    expect(inner.id).not.toBe(outer.id);
    expect(Object.keys(outer)).toEqual(["id", "type", "title", "collapsed", "children"]);
  });
});

describe("reconciling with the core's tabs", () => {
  it.each<[string, TabTreeNode[], string[], TabTreeNode[]]>([
    ["a tab twice keeps its first occurrence", [folder("f", [tab("a")]), tab("a")], ["a"], [folder("f", [tab("a")])]],
    [
      "a closed tab goes, the empty folder stays",
      [folder("f", [tab("a")]), tab("b")],
      ["b"],
      [folder("f", []), tab("b")],
    ],
    ["new tabs come last, in core order", [tab("b")], ["c", "b", "a"], [tab("b"), tab("c"), tab("a")]],
    ["another window's tabs are not shown", [tab("x"), tab("a")], ["a"], [tab("a")]],
  ])("%s", (_name, tree, ids, expected) => {
    expect(reconcileTabTree(tree, coreTabs(...ids))).toEqual(expected);
  });
});

describe("tree actions", () => {
  const tree = () => [tab("a"), folder("f", [tab("b"), folder("g", [tab("c")])], true), tab("d")];

  it.each<[string, Parameters<typeof tabTreeReducer>[1], string[]]>([
    ["moved into a folder goes last", { type: "moved", id: "a", folderId: "g" }, ["b", "c", "a", "d"]],
    ["moved next to a target", { type: "moved", id: "d", targetId: "b" }, ["a", "d", "b", "c"]],
    ["moved after a target", { type: "moved", id: "a", targetId: "c", position: "after" }, ["b", "c", "a", "d"]],
    ["moved with neither goes to the end", { type: "moved", id: "a" }, ["b", "c", "d", "a"]],
    ["unwrapping keeps the tabs in place", { type: "folderUnwrapped", id: "f" }, ["a", "b", "c", "d"]],
    [
      "dropped inside a folder",
      { type: "dropped", activeId: "d", overId: "f", zone: "inside", originDepth: 0, indentDelta: 0 },
      ["a", "b", "c", "d"],
    ],
  ])("%s", (_name, action, order) => {
    expect(tabIdsInTreeOrder(tabTreeReducer(tree(), action))).toEqual(order);
  });

  it("opens the folder that receives a tab", () => {
    const moved = tabTreeReducer(tree(), { type: "moved", id: "a", folderId: "f" });
    expect((moved[0] as TabFolderNode).collapsed).toBe(false);
    const dropped = tabTreeReducer(tree(), {
      type: "dropped",
      activeId: "d",
      overId: "f",
      zone: "inside",
      originDepth: 0,
      indentDelta: 0,
    });
    expect((dropped[1] as TabFolderNode).collapsed).toBe(false);
  });

  it.each<[string, Parameters<typeof tabTreeReducer>[1]]>([
    ["a folder into its own subfolder", { type: "moved", id: "f", folderId: "g" }],
    ["a folder next to its own tab", { type: "moved", id: "f", targetId: "c" }],
    ["an unknown node", { type: "moved", id: "zz", folderId: "f" }],
    ["a node onto itself", { type: "moved", id: "a", targetId: "a" }],
    ["an unknown folder to unwrap", { type: "folderUnwrapped", id: "zz" }],
  ])("leaves the tree as it was for %s", (_name, action) => {
    const before = tree();
    expect(tabTreeReducer(before, action)).toBe(before);
  });

  it("creates, renames and toggles folders", () => {
    let next = tabTreeReducer(tree(), { type: "folderCreated", folder: folder("n", []) });
    expect(next[0].id).toBe("n");
    next = tabTreeReducer(next, { type: "folderRenamed", id: "g", title: "Work" });
    next = tabTreeReducer(next, { type: "folderToggled", id: "f" });
    const f = next[2] as TabFolderNode;
    expect(f.collapsed).toBe(false);
    expect((f.children[1] as TabFolderNode).title).toBe("Work");
  });
});

describe("pinned order and cycling", () => {
  it.each<[string[], string, string | null, boolean, string[]]>([
    [["a", "b", "c"], "a", "c", true, ["b", "c", "a"]],
    [["a", "b", "c"], "c", "a", false, ["c", "a", "b"]],
    [["a", "b", "c"], "a", null, false, ["b", "c", "a"]],
    [["a", "b"], "a", "gone", true, ["a", "b"]],
    [["a", "b"], "x", "a", true, ["a", "b"]],
  ])("%j: %s next to %s (after %s) gives %j", (pinned, id, target, after, expected) => {
    expect(movePinnedTab(pinned, id, target, after)).toEqual(expected);
  });

  it("cycles pinned tabs first, then the whole tree with closed folders, only this window's tabs", () => {
    const tree = [tab("A"), tab("P"), folder("f", [tab("B"), tab("other")], true)];
    expect(cycleOrder(["P", "gone"], tree, coreTabs("A", "P", "B"))).toEqual(["P", "A", "P", "B"]);
    expect(cycleOrder([], [tab("other")], coreTabs("A"))).toBeNull();
  });
});

describe("reconciling the tree with the tabs", () => {
  it("answers the very same tree when it already holds every tab once", () => {
    const tree: TabTreeNode[] = [tab("a"), folder("f", [tab("b"), folder("g", [tab("c")])])];
    expect(reconcileTabTree(tree, coreTabs("a", "b", "c"))).toBe(tree);
    expect(reconcileTabTree([], [])).toEqual([]);
  });

  it("changes only the branches that lost or gained a tab", () => {
    const untouched = folder("g", [tab("c")]);
    const tree: TabTreeNode[] = [folder("f", [tab("b"), tab("gone")]), untouched, tab("a"), tab("a")];
    const next = reconcileTabTree(tree, coreTabs("a", "b", "c", "new"));
    expect(next).not.toBe(tree);
    expect(next).toEqual([folder("f", [tab("b")]), untouched, tab("a"), tab("new")]);
    expect(next[1]).toBe(untouched);
    expect(next[2]).toBe(tree[2]);
  });
});
