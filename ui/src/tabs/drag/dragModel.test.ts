import { describe, expect, it } from "vitest";
import { tabTreeReducer, type TabFolderNode, type TabTreeNode } from "../model/tabTree";
import type { Orientation } from "../sidebar/common";
import {
  dragCardLayout,
  endIsCancelled,
  planDrop,
  PINNED_END_ID,
  resolveDragView,
  keyboardStep,
  startState,
  targetNearestCard,
  targetsAtPointer,
  type ArrowCode,
  type Box,
  type DragContainer,
  type DragView,
  type DropTarget,
  type Point,
  type TabDragState,
} from "./dragModel";

const tab = (id: string): TabTreeNode => ({ id, type: "tab" });
const folder = (id: string, children: TabTreeNode[], collapsed = false): TabFolderNode => ({
  id,
  type: "folder",
  title: id,
  collapsed,
  children,
});
const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });

type Entry = [string, DragContainer, Box];
const targetsOf = (entries: Entry[]): DropTarget[] => entries.map(([id, container, rect]) => ({ id, container, rect }));

function collide(entries: Entry[], pointer: Point | null, card: Box, orientation: Orientation = "vertical") {
  const targets = targetsOf(entries);
  if (!pointer) return [targetNearestCard(card, targets)?.id];
  return targetsAtPointer(pointer, targets, orientation).map((target) => target.id);
}

// A vertical sidebar: the pinned row on top (two buttons), then three rows.
const SIDEBAR: Entry[] = [
  [PINNED_END_ID, "pinned", box(10, 10, 200, 40)],
  ["tab-8", "pinned", box(14, 14, 32, 32)],
  ["tab-9", "pinned", box(50, 14, 32, 32)],
  ["tab-1", "tabs", box(10, 60, 200, 34)],
  ["f", "tabs", box(10, 96, 200, 34)],
  ["tab-2", "tabs", box(10, 132, 200, 34)],
];

describe("the target under the drag", () => {
  it.each<[string, Entry[], Point | null, Box, string[]]>([
    // Far to the right of the rows, the pointer still picks the row at its height.
    ["tree rows by their distance along y", SIDEBAR, { x: 900, y: 140 }, box(0, 0, 1, 1), ["tab-2", "f", "tab-1"]],
    ["pinned buttons by their distance along x", SIDEBAR, { x: 80, y: 48 }, box(0, 0, 1, 1), ["tab-9", "tab-8"]],
    ["the pinned row's edge counts as inside", SIDEBAR, { x: 210, y: 50 }, box(0, 0, 1, 1), ["tab-9", "tab-8"]],
    [
      "an empty pinned row is the target itself",
      SIDEBAR.filter(([, container, rect]) => container === "tabs" || rect.width === 200),
      { x: 150, y: 20 },
      box(0, 0, 1, 1),
      [PINNED_END_ID],
    ],
    ["no rows, no target", [], { x: 150, y: 120 }, box(0, 0, 1, 1), []],
    // Without a pointer (a keyboard drag) the card's centre picks the nearest target.
    ["keyboard: the nearest centre to the card", SIDEBAR, null, box(10, 128, 200, 34), ["tab-2"]],
    ["keyboard: the pinned row's end under a card over it", SIDEBAR, null, box(100, 12, 200, 34), [PINNED_END_ID]],
  ])("%s", (_name, entries, pointer, card, expected) => {
    expect(collide(entries, pointer, card)).toEqual(expected);
  });

  it("ranks the rows of the tab strip along x", () => {
    const strip: Entry[] = [
      ["tab-1", "tabs", box(0, 10, 190, 40)],
      ["tab-2", "tabs", box(200, 10, 190, 40)],
    ];
    expect(collide(strip, { x: 380, y: 500 }, box(0, 0, 1, 1), "horizontal")).toEqual(["tab-2", "tab-1"]);
  });
});

describe("an arrow key in a keyboard drag", () => {
  // The card where the toolkit has it: over a row, the size of a row.
  const over = (id: string) => SIDEBAR.find(([entry]) => entry === id)![2];
  it.each<[string, ArrowCode, Box, string | null, string, Point | null]>([
    ["Up from the last row: onto the row above", "ArrowUp", over("tab-2"), "tab-2", "tab-2", { x: 10, y: 96 }],
    ["Up again: the next row above", "ArrowUp", over("f"), "f", "tab-2", { x: 10, y: 60 }],
    // Above the tree's first row lies the pinned row; by the corners its end is nearest, not a button.
    ["Up from the first row: into the pinned row", "ArrowUp", over("tab-1"), "tab-1", "tab-1", { x: 10, y: 10 }],
    ["Down from the first row: onto the next", "ArrowDown", over("tab-1"), "tab-1", "tab-1", { x: 10, y: 96 }],
    ["Down past the last row: nowhere", "ArrowDown", over("tab-2"), "tab-2", "tab-1", null],
    // A card taller than the rows below it, from a row above them: its bottom on theirs.
    [
      "Down in one list: the card's bottom on the row's",
      "ArrowDown",
      box(10, 60, 200, 40),
      null,
      "tab-1",
      { x: 10, y: 90 },
    ],
    // From a pinned button into the tree: another list, its top on the row's.
    ["Down from a pinned button: into the tree", "ArrowDown", over("tab-8"), "tab-8", "tab-8", { x: 10, y: 60 }],
    ["Right along the pinned row", "ArrowRight", over("tab-8"), "tab-8", "tab-8", { x: 50, y: 14 }],
    ["Left from the first button: nowhere", "ArrowLeft", box(10, 14, 32, 32), "tab-8", "tab-8", null],
    ["nothing moves a drag whose own row is gone", "ArrowUp", over("tab-2"), "tab-2", "tab-7", null],
  ])("%s", (_name, code, card, overId, activeId, expected) => {
    expect(keyboardStep(code, card, targetsOf(SIDEBAR), overId, activeId)).toEqual(expected);
  });

  it("moves along the tab strip with Left and Right, the card's right edge on a later tab's", () => {
    const strip = targetsOf([
      ["tab-1", "tabs", box(0, 10, 190, 40)],
      ["tab-2", "tabs", box(200, 10, 190, 40)],
      ["tab-3", "tabs", box(400, 10, 190, 40)],
    ]);
    // The strip's card is narrower than its tabs.
    const card = box(10, 10, 170, 40);
    expect(keyboardStep("ArrowRight", card, strip, "tab-1", "tab-1")).toEqual({ x: 220, y: 10 });
    // Back towards where it came from: a tab after the dragged one still takes the right edge.
    expect(keyboardStep("ArrowLeft", box(420, 10, 170, 40), strip, "tab-3", "tab-1")).toEqual({ x: 220, y: 10 });
    // The last tab dragged Left: the tab before it takes the card's left edge.
    expect(keyboardStep("ArrowLeft", box(400, 10, 170, 40), strip, "tab-3", "tab-3")).toEqual({ x: 200, y: 10 });
    expect(keyboardStep("ArrowDown", card, strip, "tab-1", "tab-1")).toBeNull();
  });

  it("skips the target it is over already", () => {
    // The card half a row below the folder's top: the folder is still ahead, but it is over it.
    const card = box(10, 110, 200, 34);
    expect(keyboardStep("ArrowUp", card, targetsOf(SIDEBAR), "f", "tab-2")).toEqual({ x: 10, y: 60 });
    expect(keyboardStep("ArrowUp", card, targetsOf(SIDEBAR), null, "tab-2")).toEqual({ x: 10, y: 96 });
  });
});

const dragOf = (id: string, extra: Partial<TabDragState> = {}): TabDragState => ({
  id,
  depth: 0,
  type: "tab",
  container: "tabs",
  grabX: 20,
  grabY: 17,
  width: 200,
  height: 34,
  ...extra,
});

const TREE: TabTreeNode[] = [tab("tab-1"), folder("f", [tab("tab-3")], true), tab("tab-2"), folder("g", [])];
const SLOT = box(260, 64, 900, 700);

describe("what the drag is over", () => {
  const row = box(10, 100, 200, 40);
  it.each<
    [
      string,
      Partial<TabDragState>,
      Point | null,
      Box | null,
      { id: string; container: DragContainer } | null,
      Partial<DragView>,
    ]
  >([
    [
      "a tab over the page area",
      {},
      { x: 700, y: 300 },
      null,
      { id: "tab-2", container: "tabs" },
      { feedback: "split", indicator: null },
    ],
    [
      "a folder over the page area",
      { id: "g", type: "folder" },
      { x: 260, y: 64 },
      null,
      null,
      { feedback: "invalid", indicator: null },
    ],
    [
      "a tab over the pinned row's end",
      {},
      { x: 150, y: 120 },
      null,
      { id: PINNED_END_ID, container: "pinned" },
      { indicator: { container: "pinned", overId: PINNED_END_ID, zone: "after" } },
    ],
    [
      "left half of a pinned button",
      {},
      { x: 109, y: 139 },
      null,
      { id: "tab-8", container: "pinned" },
      { indicator: { container: "pinned", overId: "tab-8", zone: "before" } },
    ],
    [
      "middle of a pinned button",
      {},
      { x: 110, y: 101 },
      null,
      { id: "tab-8", container: "pinned" },
      { indicator: { container: "pinned", overId: "tab-8", zone: "after" } },
    ],
    [
      "a folder over the pinned row",
      { id: "g", type: "folder" },
      { x: 150, y: 120 },
      null,
      { id: PINNED_END_ID, container: "pinned" },
      { indicator: null },
    ],
    [
      "the dragged row itself",
      {},
      { x: 50, y: 110 },
      box(10, 100, 200, 40),
      { id: "tab-1", container: "tabs" },
      { indicator: null },
    ],
    [
      "a row that left the tree",
      {},
      { x: 50, y: 110 },
      box(10, 100, 200, 40),
      { id: "tab-7", container: "tabs" },
      { indicator: null },
    ],
    // The card's centre, not the pointer, picks the zone: 10 of 40 is a quarter, still inside.
    [
      "folder row, card centre at a quarter",
      {},
      { x: 50, y: 150 },
      box(10, 93, 200, 34),
      { id: "f", container: "tabs" },
      { indicator: { container: "tabs", overId: "f", zone: "inside" }, folderToOpen: "f" },
    ],
    [
      "folder row, card centre above a quarter",
      {},
      { x: 50, y: 150 },
      box(10, 92, 200, 34),
      { id: "f", container: "tabs" },
      { indicator: { container: "tabs", overId: "f", zone: "before" }, folderToOpen: null },
    ],
    [
      "an open folder is not opened again",
      {},
      { x: 50, y: 120 },
      box(10, 103, 200, 34),
      { id: "g", container: "tabs" },
      { indicator: { container: "tabs", overId: "g", zone: "inside" }, folderToOpen: null },
    ],
    [
      "tab row, card centre at the middle",
      {},
      null,
      box(10, 103, 200, 34),
      { id: "tab-2", container: "tabs" },
      { indicator: { container: "tabs", overId: "tab-2", zone: "after" } },
    ],
    [
      "tab row, card centre above the middle",
      {},
      null,
      box(10, 102, 200, 34),
      { id: "tab-2", container: "tabs" },
      { indicator: { container: "tabs", overId: "tab-2", zone: "before" } },
    ],
  ])("%s", (_name, drag, pointer, card, over, expected) => {
    const view = resolveDragView({
      drag: dragOf("tab-1", drag),
      pointer,
      card,
      pageSlot: SLOT,
      over: over && { ...over, rect: row },
      tree: TREE,
      orientation: "vertical",
    });
    expect(view).toMatchObject({ feedback: null, folderToOpen: null, ...expected });
  });
});

describe("what a drop changes", () => {
  const drop = (
    drag: TabDragState,
    indicator: DragView["indicator"],
    tree: TabTreeNode[],
    pinned: string[] = [],
    movement: Point = { x: 0, y: 0 },
    feedback: DragView["feedback"] = null,
  ) =>
    planDrop({
      drag,
      view: { feedback, indicator, folderToOpen: null },
      tree,
      pinned,
      movement,
      orientation: "vertical",
    });
  const ABC = [tab("a"), tab("b"), tab("c")];
  const treeAfter = (tree: TabTreeNode[], plan: ReturnType<typeof drop>) =>
    plan.kind === "tree" ? tabTreeReducer(tree, plan.action) : tree;

  it.each<[string, TabDragState, DragView["indicator"], TabTreeNode[], Point, TabTreeNode[]]>([
    [
      "a after c",
      dragOf("a"),
      { container: "tabs", overId: "c", zone: "after" },
      ABC,
      { x: 0, y: 70 },
      [tab("b"), tab("c"), tab("a")],
    ],
    [
      "a before c",
      dragOf("a"),
      { container: "tabs", overId: "c", zone: "before" },
      ABC,
      { x: 0, y: 60 },
      [tab("b"), tab("a"), tab("c")],
    ],
    [
      "c before a",
      dragOf("c"),
      { container: "tabs", overId: "a", zone: "before" },
      ABC,
      { x: 0, y: -70 },
      [tab("c"), tab("a"), tab("b")],
    ],
    [
      "into a closed folder, which opens",
      dragOf("a"),
      { container: "tabs", overId: "f", zone: "inside" },
      [tab("a"), folder("f", [tab("x")], true)],
      { x: 0, y: 40 },
      [folder("f", [tab("x"), tab("a")])],
    ],
    [
      "out of a folder by moving left",
      dragOf("x", { depth: 1 }),
      { container: "tabs", overId: "f", zone: "after" },
      [folder("f", [tab("x")]), tab("b")],
      { x: -14, y: -10 },
      [folder("f", []), tab("x"), tab("b")],
    ],
    [
      "a folder onto a row inside itself",
      dragOf("f", { type: "folder" }),
      { container: "tabs", overId: "x", zone: "after" },
      [folder("f", [tab("x")]), tab("b")],
      { x: 0, y: 36 },
      [folder("f", [tab("x")]), tab("b")],
    ],
  ])("reorders the tree: %s", (_name, drag, indicator, tree, movement, expected) => {
    const plan = drop(drag, indicator, tree, [], movement);
    expect(plan.kind).toBe("tree");
    expect(treeAfter(tree, plan)).toEqual(expected);
  });

  it.each<[string, TabDragState, DragView["indicator"], string[], ReturnType<typeof drop>]>([
    [
      "a tree tab on the empty row is pinned",
      dragOf("a"),
      { container: "pinned", overId: PINNED_END_ID, zone: "after" },
      [],
      { kind: "pin", pinned: ["a"] },
    ],
    [
      "a tree tab before a pinned one",
      dragOf("a"),
      { container: "pinned", overId: "c", zone: "before" },
      ["b", "c"],
      { kind: "pin", pinned: ["b", "a", "c"] },
    ],
    [
      "a pinned tab to the end",
      dragOf("b", { container: "pinned" }),
      { container: "pinned", overId: PINNED_END_ID, zone: "after" },
      ["b", "c"],
      { kind: "pin", pinned: ["c", "b"] },
    ],
    [
      "a pinned tab put back where it was",
      dragOf("b", { container: "pinned" }),
      { container: "pinned", overId: "c", zone: "before" },
      ["b", "c"],
      { kind: "none" },
    ],
  ])("the pinned row: %s", (_name, drag, indicator, pinned, expected) => {
    expect(drop(drag, indicator, ABC, pinned)).toEqual(expected);
  });

  it("unpins a pinned tab dropped into the tree and places it there", () => {
    const plan = drop(dragOf("c", { container: "pinned" }), { container: "tabs", overId: "a", zone: "before" }, ABC, [
      "c",
    ]);
    expect(plan).toMatchObject({ kind: "tree", unpin: true });
    expect(treeAfter(ABC, plan)).toEqual([tab("c"), tab("a"), tab("b")]);
  });

  it.each<[string, DragView["indicator"], DragView["feedback"], TabTreeNode[]]>([
    ["over the page area", { container: "tabs", overId: "b", zone: "after" }, "split", ABC],
    ["no target", null, null, ABC],
    ["a target gone from the tree", { container: "tabs", overId: "b", zone: "after" }, null, [tab("a"), tab("c")]],
  ])("moves nothing: %s", (_name, indicator, feedback, tree) => {
    expect(drop(dragOf("a"), indicator, tree, [], { x: 0, y: 40 }, feedback)).toEqual({ kind: "none" });
  });

  it.each<[string, "tab" | "folder", DragView["feedback"], boolean, boolean]>([
    ["a tab let go over the page", "tab", "split", false, false],
    ["a tab let go in the panel", "tab", null, false, true],
    ["a folder let go over the page", "folder", "invalid", false, true],
    ["a tab over the page, Escape", "tab", "split", true, true],
  ])("tells the core the end is cancelled: %s", (_name, type, feedback, escape, cancelled) => {
    expect(endIsCancelled(dragOf("a", { type }), feedback, escape)).toBe(cancelled);
  });
});

describe("the drag card", () => {
  const tabsIndicator = { container: "tabs" as const, overId: "b", zone: "after" as const };
  const pinnedIndicator = { container: "pinned" as const, overId: PINNED_END_ID, zone: "after" as const };
  it.each<[string, Partial<TabDragState>, Partial<DragView>, "vertical" | "horizontal", object]>([
    [
      "keeps the grabbed row's size in the sidebar",
      {},
      { indicator: tabsIndicator },
      "vertical",
      { width: 200, height: 34, offsetX: 0, offsetY: 0, pinnedSize: false },
    ],
    [
      "takes 170 by 40 in the tab strip, centred on the grab point",
      {},
      {},
      "horizontal",
      { width: 170, height: 40, offsetX: 20 - 85, offsetY: 17 - 20 },
    ],
    [
      "turns pinned-sized over the pinned row",
      {},
      { indicator: pinnedIndicator },
      "vertical",
      { width: 36, height: 36, pinnedSize: true, offsetX: 2, offsetY: -1 },
    ],
    [
      "stays pinned-sized from the pinned row without a target",
      { container: "pinned", width: 32, height: 32, grabX: 16, grabY: 16 },
      {},
      "vertical",
      { width: 36, height: 36, pinnedSize: true, offsetX: -2, offsetY: -2 },
    ],
    [
      "a pinned tab over a tree row takes the row size it started with",
      { container: "pinned", width: 32, height: 32 },
      { indicator: tabsIndicator },
      "vertical",
      { width: 32, height: 32, pinnedSize: false },
    ],
    ["hides over the page area", {}, { feedback: "split" }, "vertical", { hidden: true, invalid: false }],
    [
      "refuses a folder over the page area",
      { type: "folder" },
      { feedback: "invalid" },
      "vertical",
      { hidden: false, invalid: true },
    ],
  ])("%s", (_name, drag, view, orientation, expected) => {
    expect(dragCardLayout(dragOf("a", drag), { feedback: null, indicator: null, ...view }, orientation)).toMatchObject(
      expected,
    );
  });
});

describe("the start of a drag", () => {
  const tree = [tab("a"), folder("f", [folder("g", [tab("x")])])];
  it.each<[string, string, DragContainer, Box | null, Partial<TabDragState> | null]>([
    [
      "a nested tab, measured",
      "x",
      "tabs",
      box(40, 100, 180, 34),
      { type: "tab", depth: 2, grabX: 10, grabY: 5, width: 180, height: 34 },
    ],
    ["a folder", "g", "tabs", box(40, 100, 180, 34), { type: "folder", depth: 1 }],
    ["an unmeasured tree row", "a", "tabs", null, { width: 220, height: 36, grabX: 0, grabY: 0 }],
    ["an unmeasured pinned button", "a", "pinned", box(0, 0, 0, 0), { width: 36, height: 36, container: "pinned" }],
    ["a node that is not in the tree", "zz", "tabs", box(0, 0, 10, 10), null],
  ])("%s", (_name, id, container, rect, expected) => {
    const state = startState(tree, { container, nodeId: id }, { x: 50, y: 105 }, rect);
    if (expected === null) expect(state).toBeNull();
    else expect(state).toMatchObject({ id, container, ...expected });
  });
});
