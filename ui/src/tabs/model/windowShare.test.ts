import { beforeEach, describe, expect, it } from "vitest";
import type { TabTreeNode } from "./tabTree";
import {
  adoptStoredTree,
  forgetWindowTabs,
  isOwnFolder,
  isOwnTab,
  mergeStringList,
  mergeStringMap,
  mergeTabTree,
} from "./windowShare";

const tab = (id: string): TabTreeNode => ({ id, type: "tab" });
const folder = (id: string, children: TabTreeNode[]): TabTreeNode => ({
  id,
  type: "folder",
  title: id,
  collapsed: false,
  children,
});
const ownedBy =
  (...ids: string[]) =>
  (id: string) =>
    ids.includes(id);

describe("windows sharing the stored tab entries", () => {
  it("keeps another window's names and drops only this window's closed tabs", () => {
    const stored = { "tab-1": "Mail", "tab-2": "Old", "tab-9": "Other window" };
    expect(mergeStringMap(stored, { "tab-1": "Inbox" }, ownedBy("tab-1", "tab-2"))).toEqual({
      "tab-9": "Other window",
      "tab-1": "Inbox",
    });
  });

  it("keeps another window's internal pages and pins after this window's", () => {
    expect(mergeStringList(["tab-9", "tab-2"], ["tab-1"], ownedBy("tab-1", "tab-2"))).toEqual(["tab-1", "tab-9"]);
    const own = ["tab-1"];
    expect(mergeStringList(["tab-1"], own, ownedBy("tab-1"))).toBe(own);
  });

  it("puts another window's tabs back into their folders", () => {
    // Stored by "main": its tabs 1 and 2 in folder F. This window holds tab 5
    // and has reconciled main's tabs away.
    const stored = [folder("F", [tab("tab-1"), tab("tab-2")]), tab("tab-3")];
    const own = [folder("F", [tab("tab-5")]), tab("tab-4")];
    const merged = mergeTabTree(stored, own, ownedBy("tab-4", "tab-5"));
    expect(merged).toEqual([folder("F", [tab("tab-1"), tab("tab-2"), tab("tab-5")]), tab("tab-3"), tab("tab-4")]);
  });

  it("sends a foreign tab whose folder this window removed to the end, and never adds a tab twice", () => {
    const stored = [folder("Gone", [tab("tab-1")]), tab("tab-4")];
    const own = [tab("tab-4")];
    expect(mergeTabTree(stored, own, ownedBy(), ownedBy("Gone"))).toEqual([tab("tab-4"), tab("tab-1")]);
  });

  it("forgets a tab this window closed", () => {
    const stored = [folder("F", [tab("tab-1")])];
    expect(mergeTabTree(stored, [folder("F", [])], ownedBy("tab-1"))).toEqual([folder("F", [])]);
  });

  it("keeps another window's folders where they stood, with their state, and never a folder this window removed", () => {
    // "main" stored its folder F (collapsed) with its tab, then this window's folder M.
    const stored = [
      tab("tab-1"),
      { ...folder("F", [tab("tab-2")]), collapsed: true },
      folder("M", [tab("tab-7")]),
      folder("Gone", []),
    ];
    const own = [tab("tab-7")];
    const ownFolders = ownedBy("M", "Gone");
    expect(mergeTabTree(stored, own, ownedBy("tab-7"), ownFolders)).toEqual([
      tab("tab-1"),
      { ...folder("F", [tab("tab-2")]), collapsed: true },
      tab("tab-7"),
    ]);
    // A folder of another window inside one of this window's goes back into it.
    const nested = [folder("M", [folder("F", [tab("tab-2")])])];
    expect(mergeTabTree(nested, [folder("M", [])], ownedBy(), ownedBy("M"))).toEqual(nested);
  });
});

describe("the folders a window takes from storage", () => {
  beforeEach(() => forgetWindowTabs());

  const stored = [folder("F", [tab("tab-1"), folder("G", [tab("tab-2")])]), tab("tab-3")];

  it("are all of them in the window the browser starts with, whose tabs they held", () => {
    expect(adoptStoredTree(stored, true)).toBe(stored);
    expect(["F", "G"].every(isOwnFolder)).toBe(true);
    // Tabs of windows closed before the quit are this window's to drop at its first write.
    expect(["tab-1", "tab-2", "tab-3"].every(isOwnTab)).toBe(true);
    expect(mergeTabTree(stored, [folder("F", [])])).toEqual([folder("F", [])]);
  });

  it("are none in a window opened later, until one is made there", () => {
    expect(adoptStoredTree(stored, false)).toEqual([tab("tab-3")]);
    expect(isOwnFolder("F")).toBe(false);
    // The folders of "main" stay in storage when this window writes its tree.
    expect(mergeTabTree(stored, [tab("tab-9")])).toEqual([...stored, tab("tab-9")]);
  });
});
