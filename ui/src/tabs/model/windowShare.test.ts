import { describe, expect, it } from "vitest";
import type { TabTreeNode } from "./tabTree";
import { mergeStringList, mergeStringMap, mergeTabTree } from "./windowShare";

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
    expect(mergeTabTree(stored, own, ownedBy())).toEqual([tab("tab-4"), tab("tab-1")]);
  });

  it("forgets a tab this window closed", () => {
    const stored = [folder("F", [tab("tab-1")])];
    expect(mergeTabTree(stored, [folder("F", [])], ownedBy("tab-1"))).toEqual([folder("F", [])]);
  });
});
