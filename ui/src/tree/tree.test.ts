import { describe, expect, it } from "vitest";
import {
  addExpandedIds,
  computeDropZone,
  depthFromDelta,
  findTreeNode,
  flattenTree,
  moveTreeNode,
  placeTreeNode,
  type DropZone,
  type TreeNodeBase,
} from "./tree";

const tab = (id: string): TreeNodeBase => ({ id, type: "tab" });
const folder = (id: string, ...children: TreeNodeBase[]): TreeNodeBase => ({ id, type: "folder", children });

/** Compact picture of a tree: "A F1(B F2(C)) D". */
function shape(nodes: readonly TreeNodeBase[]): string {
  return nodes.map((node) => (node.children ? `${node.id}(${shape(node.children)})` : node.id)).join(" ");
}

// A F1(B F2(C)) D
const nested = () => [tab("A"), folder("F1", tab("B"), folder("F2", tab("C"))), tab("D")];

describe("flattening and lookup", () => {
  it("shows a folder's children only when it is expanded, with depth and parent", () => {
    const rows = (open: string[]) =>
      flattenTree(nested(), new Set(open)).map((row) => `${row.node.id}@${row.depth}<${row.parentId ?? "-"}`);
    expect(rows([])).toEqual(["A@0<-", "F1@0<-", "D@0<-"]);
    expect(rows(["F1"])).toEqual(["A@0<-", "F1@0<-", "B@1<F1", "F2@1<F1", "D@0<-"]);
    expect(rows(["F1", "F2"])).toContain("C@2<F2");
    expect(rows(["F2"])).toEqual(["A@0<-", "F1@0<-", "D@0<-"]);
  });

  it("finds nodes at any depth, parents before children", () => {
    expect(findTreeNode(nested(), "C")).toMatchObject({ parentId: "F2", depth: 2 });
    expect(findTreeNode(nested(), "F1")).toMatchObject({ parentId: null, depth: 0 });
    expect(findTreeNode(nested(), "missing")).toBeNull();
    const twice = [folder("F", tab("X")), tab("X")];
    expect(findTreeNode(twice, "X")).toMatchObject({ parentId: "F" });
  });
});

describe("drop zone", () => {
  it.each<[number, number, number, boolean, DropZone]>([
    [10, 0, 40, true, "inside"],
    [9, 0, 40, true, "before"],
    [30, 0, 40, true, "inside"],
    [31, 0, 40, true, "after"],
    [120, 100, 40, false, "after"],
    [119, 100, 40, false, "before"],
    [5, 0, 0, true, "inside"],
    [5, 0, 0, false, "after"],
  ])("position %d in a row at %d of size %d (folder %s) is %s", (position, start, size, isFolder, zone) => {
    expect(computeDropZone(position, start, size, isFolder)).toBe(zone);
  });
});

describe("depth from sideways movement", () => {
  it.each([
    [0, 0, 7, 1],
    [1, 1, -7, 1],
    [2, 2, -21, 1],
    [0, 0, -30, 0],
    [2, 0, 10, 0],
    [2, 0, -10, 0],
    [2, 0, 20, 3],
    [1, 3, 28, 3],
  ])("origin %d over a row at %d moved %d px gives %d", (origin, target, delta, depth) => {
    expect(depthFromDelta(origin, target, delta)).toBe(depth);
  });
});

describe("move on drop", () => {
  it.each<[string, string, string, DropZone, number, number, string]>([
    ["after a deep row, no movement: after its top-level ancestor", "A", "C", "after", 0, 0, "F1(B F2(C)) A D"],
    ["14 px right: after the row's parent folder", "A", "C", "after", 0, 14, "F1(B F2(C) A) D"],
    ["28 px right: after the row itself", "A", "C", "after", 0, 28, "F1(B F2(C A)) D"],
    ["inside a folder: end of its children", "D", "F1", "inside", 0, 0, "A F1(B F2(C) D)"],
    ["one level deeper than a folder row: end of its children", "A", "F2", "after", 0, 28, "F1(B F2(C A)) D"],
    ["inside a tab counts as after", "D", "A", "inside", 0, 0, "A D F1(B F2(C))"],
    ["out of a folder to the top level", "C", "D", "before", 2, 0, "A F1(B F2()) C D"],
    ["a folder before a top-level tab", "F1", "A", "before", 0, 0, "F1(B F2(C)) A D"],
  ])("%s", (_name, dragged, target, zone, origin, delta, expected) => {
    expect(shape(moveTreeNode(nested(), dragged, target, zone, origin, delta).nodes)).toBe(expected);
  });

  it("from depth 2 over a top-level folder moving 20 px right lands at the end of that folder", () => {
    const tree = [folder("F", tab("X")), folder("G", folder("H", tab("Y"), tab("Z")))];
    const result = moveTreeNode(tree, "Z", "F", "after", 2, 20);
    expect(shape(result.nodes)).toBe("F(X Z) G(H(Y))");
    expect(result.parentId).toBe("F");
  });

  it.each<[string, string, boolean, string]>([
    ["A", "C", true, "B C A"],
    ["A", "C", false, "B A C"],
    ["C", "A", false, "C A B"],
    ["B", "A", true, "A B C"],
  ])("within one list, %s placed next to %s (after %s) gives %s", (dragged, target, after, expected) => {
    const list = [tab("A"), tab("B"), tab("C")];
    expect(shape(placeTreeNode(list, dragged, target, 0, after).nodes)).toBe(expected);
  });

  it("refuses to move a folder into itself or onto unknown ids, leaving the tree as it was", () => {
    const tree = nested();
    for (const [dragged, target, zone] of [
      ["F1", "C", "after"],
      ["F1", "F2", "inside"],
      ["F1", "F1", "inside"],
    ] as const) {
      const result = moveTreeNode(tree, dragged, target, zone, 0, 28);
      expect(result.nodes).toBe(tree);
      expect(result.parentId).toBeNull();
    }
    expect(placeTreeNode(tree, "nope", "A", 0, true).nodes).toBe(tree);
    expect(() => moveTreeNode(tree, "A", "nope", "after", 0, 0)).toThrow("Drop target nope was not found");
  });

  it("never loses or duplicates a node", () => {
    const ids = (nodes: readonly TreeNodeBase[]): string[] =>
      nodes.flatMap((node) => [node.id, ...ids(node.children ?? [])]).sort();
    const all = ids(nested());
    const targets = ["A", "F1", "B", "F2", "C", "D"];
    for (const dragged of targets) {
      for (const target of targets) {
        for (const zone of ["before", "after", "inside"] as const) {
          for (const delta of [-28, 0, 14, 28]) {
            expect(ids(moveTreeNode(nested(), dragged, target, zone, 1, delta).nodes)).toEqual(all);
          }
        }
      }
    }
  });
});

describe("expanded ids", () => {
  it("appends new, non-empty ids once and keeps the same list when nothing is new", () => {
    const list = ["a"];
    expect(addExpandedIds(list, "b", "", null, "a", "b")).toEqual(["a", "b"]);
    expect(addExpandedIds(list, "a", "")).toBe(list);
  });
});
