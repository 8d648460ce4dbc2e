import type { BookmarkNode } from "../bridge/types";
import commandList from "../bridge/commands.json";
import {
  bookmarksReducer,
  filterBookmarks,
  initialBookmarksState,
  MAX_FOLDER_DEPTH,
  TOO_DEEP,
  type BookmarksAction,
  type BookmarksState,
} from "./model";

const bm = (id: string, title: string, url = `https://${id}.test/`, description = ""): BookmarkNode => ({
  id,
  type: "bookmark",
  title,
  url,
  description,
});
const folder = (id: string, title: string, children: BookmarkNode[] = []): BookmarkNode => ({
  id,
  type: "folder",
  title,
  children,
});

// news/[a, inner/[b]], c
const tree = (): BookmarkNode[] => [
  folder("news", "News", [bm("a", "Alpha"), folder("inner", "Inner", [bm("b", "Beta")])]),
  bm("c", "Gamma"),
];
const state = (fields: Partial<BookmarksState> = {}): BookmarksState => ({
  nodes: tree(),
  expandedFolderIds: [],
  loaded: true,
  ...fields,
});

/** The tree as "id" or "id[children]" for a compact comparison. */
function shape(nodes: readonly BookmarkNode[]): string {
  return nodes.map((node) => (node.type === "folder" ? `${node.id}[${shape(node.children)}]` : node.id)).join(",");
}

describe("bookmarksReducer", () => {
  it.each<[string, BookmarksState, BookmarksAction, string, string[], boolean?]>([
    [
      "loaded keeps the nodes without any",
      state({ loaded: false }),
      { type: "loaded" },
      "news[a,inner[b]],c",
      [],
      true,
    ],
    ["loaded takes given nodes", state({ loaded: false }), { type: "loaded", nodes: [bm("x", "X")] }, "x", [], true],
    ["replaced", state(), { type: "replaced", nodes: [bm("y", "Y")] }, "y", []],
    ["added at the top goes first", state(), { type: "added", node: bm("n", "New") }, "n,news[a,inner[b]],c", []],
    [
      "added into a closed folder goes last and opens it",
      state(),
      { type: "added", node: bm("n", "New"), parentId: "inner" },
      "news[a,inner[b,n]],c",
      ["inner"],
    ],
    [
      "a folder added into a closed folder opens both",
      state(),
      { type: "added", node: folder("f", "F"), parentId: "news" },
      "news[a,inner[b],f[]],c",
      ["news", "f"],
    ],
    [
      "a top-level folder opens itself",
      state({ expandedFolderIds: ["news"] }),
      { type: "added", node: folder("f", "F") },
      "f[],news[a,inner[b]],c",
      ["news", "f"],
    ],
    [
      "added into a folder that is gone changes nothing",
      state(),
      { type: "added", node: bm("n", "New"), parentId: "gone" },
      "news[a,inner[b]],c",
      [],
    ],
    ["removed takes a folder with its contents", state(), { type: "removed", id: "news" }, "c", []],
    ["removed of a nested bookmark", state(), { type: "removed", id: "b" }, "news[a,inner[]],c", []],
    [
      "moved after a row at its depth",
      state(),
      { type: "moved", activeId: "c", overId: "a", zone: "after", originDepth: 0, horizontalDelta: 14 },
      "news[a,c,inner[b]]",
      ["news"],
    ],
    [
      "moved inside a folder appends",
      state(),
      { type: "moved", activeId: "c", overId: "inner", zone: "inside", originDepth: 0, horizontalDelta: 0 },
      "news[a,inner[b,c]]",
      ["inner"],
    ],
    [
      "moved into its own subtree changes nothing",
      state(),
      { type: "moved", activeId: "news", overId: "b", zone: "inside", originDepth: 0, horizontalDelta: 40 },
      "news[a,inner[b]],c",
      [],
    ],
    [
      "folderExpanded opens once",
      state({ expandedFolderIds: ["news"] }),
      { type: "folderExpanded", id: "news" },
      "news[a,inner[b]],c",
      ["news"],
    ],
    [
      "folderToggled opens",
      state({ expandedFolderIds: ["news"] }),
      { type: "folderToggled", id: "inner" },
      "news[a,inner[b]],c",
      ["news", "inner"],
    ],
    [
      "folderToggled closes",
      state({ expandedFolderIds: ["news", "inner"] }),
      { type: "folderToggled", id: "news" },
      "news[a,inner[b]],c",
      ["inner"],
    ],
  ])("%s", (_case, before, action, nodes, expanded, loaded = before.loaded) => {
    const after = bookmarksReducer(before, action);
    expect(shape(after.nodes)).toBe(nodes);
    expect(after.expandedFolderIds).toEqual(expanded);
    expect(after.loaded).toBe(loaded);
  });

  it("edits only bookmarks and renames only folders", () => {
    const edited = bookmarksReducer(state(), {
      type: "bookmarkEdited",
      id: "b",
      title: "B2",
      url: "https://b2.test/",
      description: "d",
    });
    expect(edited.nodes[0]).toMatchObject({
      children: [{}, { children: [{ id: "b", title: "B2", url: "https://b2.test/", description: "d" }] }],
    });
    const before = state();
    expect(
      bookmarksReducer(before, { type: "bookmarkEdited", id: "news", title: "X", url: "u", description: "" }).nodes[0],
    ).toEqual(before.nodes[0]);
    expect(bookmarksReducer(before, { type: "folderRenamed", id: "news", title: "Daily" }).nodes[0]).toMatchObject({
      title: "Daily",
    });
    expect(bookmarksReducer(before, { type: "folderRenamed", id: "c", title: "X" }).nodes[1]).toMatchObject({
      title: "Gamma",
    });
  });

  it("fails a move onto a row that is not in the tree", () => {
    expect(() =>
      bookmarksReducer(state(), {
        type: "moved",
        activeId: "c",
        overId: "gone",
        zone: "after",
        originDepth: 0,
        horizontalDelta: 0,
      }),
    ).toThrow("Drop target gone was not found");
  });

  it("makes no folder deeper than the core keeps, and still rearranges a tree that is", () => {
    expect(MAX_FOLDER_DEPTH).toBe(commandList.limits.bookmarkFolderDepth);
    // chain(n): folders d1 … dn, each inside the one before, a bookmark in the last.
    const chain = (levels: number, prefix = "d"): BookmarkNode => {
      let node: BookmarkNode = bm(`${prefix}-leaf`, "Leaf");
      for (let level = levels; level >= 1; level--) node = folder(`${prefix}${level}`, `F${level}`, [node]);
      return node;
    };
    const full = state({ nodes: [chain(MAX_FOLDER_DEPTH), folder("two", "Two", [folder("two-inner", "Inner")])] });
    const added = (node: BookmarkNode, parentId: string) => () =>
      bookmarksReducer(full, { type: "added", node, parentId });
    expect(added(folder("new", "New"), `d${MAX_FOLDER_DEPTH}`)).toThrow(TOO_DEEP);
    expect(shape(added(folder("new", "New"), `d${MAX_FOLDER_DEPTH - 1}`)().nodes)).toContain("new[]");
    expect(shape(added(bm("deep", "Deep"), `d${MAX_FOLDER_DEPTH}`)().nodes)).toContain("deep");
    // A folder two levels high dropped into the deepest folder would pass the bound.
    const drop = (overId: string) => () =>
      bookmarksReducer(full, {
        type: "moved",
        activeId: "two",
        overId,
        zone: "inside",
        originDepth: 0,
        horizontalDelta: 0,
      });
    expect(drop(`d${MAX_FOLDER_DEPTH}`)).toThrow(TOO_DEEP);
    expect(drop(`d${MAX_FOLDER_DEPTH - 1}`)).toThrow(TOO_DEEP);
    expect(shape(drop(`d${MAX_FOLDER_DEPTH - 2}`)().nodes)).toContain("two[two-inner[]]");
    // A tree read deeper than the bound (from an older store) can still move within itself.
    const deeper = state({ nodes: [chain(MAX_FOLDER_DEPTH + 1, "x"), bm("top", "Top")] });
    const reordered = bookmarksReducer(deeper, {
      type: "moved",
      activeId: "x1",
      overId: "top",
      zone: "after",
      originDepth: 0,
      horizontalDelta: 0,
    });
    expect(reordered.nodes.map((node) => node.id)).toEqual(["top", "x1"]);
  });

  it("starts from the legacy store, closed and not loaded", () => {
    localStorage.setItem("browser.bookmarks", JSON.stringify([{ title: "Old", url: "https://old.test/" }, 7]));
    const initial = initialBookmarksState();
    expect(initial.nodes).toMatchObject([{ type: "bookmark", title: "Old", url: "https://old.test/" }]);
    expect(initial.expandedFolderIds).toEqual([]);
    expect(initial.loaded).toBe(false);
    localStorage.setItem("browser.bookmarks", "{not json");
    expect(initialBookmarksState().nodes).toEqual([]);
  });
});

describe("filterBookmarks", () => {
  const nodes: BookmarkNode[] = [
    folder("news", "News", [bm("a", "Alpha"), bm("z", "Zeta")]),
    folder("misc", "Misc", [
      bm("d", "Daily news", "https://d.test/"),
      bm("e", "Other"),
      folder("deep", "Deep", [bm("f", "Foo", "https://f.test/", "Breaking NEWS")]),
    ]),
    folder("empty", "Empty"),
    bm("g", "Weather", "https://news.example/"),
  ];
  it.each([
    ["news", "news[a,z],misc[d,deep[f]],g"],
    ["alpha", "news[a]"],
    ["d.test", "misc[d]"],
    ["empty", "empty[]"],
    ["nothing", ""],
  ])("%j keeps %s", (query, expected) => {
    expect(shape(filterBookmarks(nodes, query))).toBe(expected);
  });

  it("lowers the query itself", () => {
    expect(shape(filterBookmarks(nodes, "NEWS"))).toBe("news[a,z],misc[d,deep[f]],g");
  });

  it("searches an edited bookmark by its new texts", () => {
    const kept = bm("k", "Kept");
    const before = [kept, bm("x", "Old title")];
    expect(shape(filterBookmarks(before, "old"))).toBe("x");
    // The reducer's way: the edited bookmark is a new object, the other one is kept.
    const after = bookmarksReducer(state({ nodes: before }), {
      type: "bookmarkEdited",
      id: "x",
      title: "New title",
      url: "https://x.test/",
      description: "",
    }).nodes;
    expect(after[0]).toBe(kept);
    expect(shape(filterBookmarks(after, "old"))).toBe("");
    expect(shape(filterBookmarks(after, "new title"))).toBe("x");
    expect(shape(filterBookmarks(after, "kept"))).toBe("k");
  });
});
