import { normalizeBookmarks, readLegacyBookmarks } from "./normalize";

describe("normalizeBookmarks", () => {
  it("keeps folders and bookmarks, fills ids and drops the rest", () => {
    const nodes = normalizeBookmarks([
      { id: "f", type: "folder", title: "Folder", children: [{ title: "A", url: "https://a.test/", favicon: 3 }] },
      { type: "weird", title: "B", url: "https://b.test/", description: "b", favicon: "data:," },
      { title: "no url" },
      "text",
      null,
      ["list"],
    ]);
    expect(nodes).toHaveLength(2);
    expect(nodes[0]).toMatchObject({ id: "f", type: "folder", title: "Folder" });
    const child = (nodes[0] as { children: unknown[] }).children[0];
    expect(child).toMatchObject({ type: "bookmark", title: "A", url: "https://a.test/", description: "" });
    expect(child).not.toHaveProperty("favicon");
    expect((child as { id: string }).id).toMatch(/^[0-9a-f-]{36}$/);
    expect(nodes[1]).toMatchObject({ type: "bookmark", description: "b", favicon: "data:," });
  });

  it("reads unreadable stores as empty", () => {
    expect(normalizeBookmarks({ not: "a list" })).toEqual([]);
    localStorage.setItem("browser.bookmarks", "{broken");
    expect(readLegacyBookmarks()).toEqual([]);
  });
});
