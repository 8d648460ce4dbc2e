import { computeAddressSuggestions, isBookmarked, wrapIndex } from "./suggestions";
import type { BookmarkNode, HistoryEntry } from "../bridge/types";

const bookmark = (url: string, title: string, id = url): BookmarkNode => ({ id, type: "bookmark", url, title });
const folder = (title: string, children: BookmarkNode[]): BookmarkNode => ({
  id: `folder-${title}`,
  type: "folder",
  title,
  children,
});
const visit = (url: string, title = "", id = url): HistoryEntry => ({ id, url, title, visitedAt: 1 });

describe("computeAddressSuggestions", () => {
  it.each([
    ["javascript:alert('popup')", false],
    ["JavaScript:void(0)", false],
    ["data:text/html,popup", false],
    ["file:///tmp/popup.html", false],
    ["zuvo://localhost/index.html?popup", false],
    ["popup.test", false],
    ["http://127.0.0.1:8080/popup", true],
    ["https://popup.test/", true],
  ])("offers %s: %s", (url, offered) => {
    const rows = computeAddressSuggestions("popup", [bookmark(url, "popup")], [visit(url, "popup")]);
    expect(rows.map((row) => row.url)).toEqual(offered ? [url] : []);
  });

  it("counts only offered rows towards the eight", () => {
    const scripts = Array.from({ length: 8 }, (_, i) => bookmark(`javascript:void(${i})`, "site"));
    const rows = computeAddressSuggestions("site", scripts, [visit("https://site.test/", "site")]);
    expect(rows).toEqual([{ url: "https://site.test/", title: "site", source: "History" }]);
  });

  it("trims the query and ignores case across titles and addresses", () => {
    const rows = computeAddressSuggestions(
      "  WIKI ",
      [bookmark("https://en.wikipedia.org/", "Wikipedia")],
      [visit("https://example.org/wiki/page", "Example"), visit("https://other.org/", "Other")],
    );
    expect(rows).toEqual([
      { url: "https://en.wikipedia.org/", title: "Wikipedia", source: "Bookmark" },
      { url: "https://example.org/wiki/page", title: "Example", source: "History" },
    ]);
  });

  it("gives one row per address and prefers the first bookmark", () => {
    const rows = computeAddressSuggestions(
      "news",
      [folder("Daily", [bookmark("https://news.test/", "First", "a")]), bookmark("https://news.test/", "Second", "b")],
      [visit("https://news.test/", "From history")],
    );
    expect(rows).toEqual([{ url: "https://news.test/", title: "First", source: "Bookmark" }]);
  });

  it("walks folders depth-first in tree order", () => {
    const rows = computeAddressSuggestions(
      "site",
      [
        folder("Outer", [
          bookmark("https://site.test/1", "one"),
          folder("Inner", [bookmark("https://site.test/2", "two")]),
        ]),
        bookmark("https://site.test/3", "three"),
      ],
      [],
    );
    expect(rows.map((row) => row.url)).toEqual(["https://site.test/1", "https://site.test/2", "https://site.test/3"]);
  });

  it("stops at eight rows, bookmarks first", () => {
    const history = Array.from({ length: 10 }, (_, i) => visit(`https://match.test/${i}`));
    const rows = computeAddressSuggestions("match", [bookmark("https://match.test/b", "bookmarked")], history);
    expect(rows).toHaveLength(8);
    expect(rows[0].source).toBe("Bookmark");
    expect(rows[7].url).toBe("https://match.test/6");
  });

  it("uses the address as the title when the title is empty and skips empty addresses", () => {
    const rows = computeAddressSuggestions("x", [bookmark("", "x marks")], [visit("https://x.test/")]);
    expect(rows).toEqual([{ url: "https://x.test/", title: "https://x.test/", source: "History" }]);
  });

  it("matches across the space between title and address", () => {
    expect(computeAddressSuggestions("home https", [], [visit("https://h.test/", "Home")])).toHaveLength(1);
  });

  it.each([
    // [query, title, address, offered]
    ["école", "ÉCOLE du soir", "https://ecole.test/", true],
    ["straße", "STRAẞE", "https://strasse.test/", true],
    ["ÄRGER", "Ärger", "https://a.test/", true],
    ["ärger", "Arger", "https://a.test/", false],
    ["path/to", "Docs", "https://DOCS.test/PATH/TO", true],
  ])("lowers titles and addresses by the locale's rules: %s in %s", (query, title, url, offered) => {
    expect(computeAddressSuggestions(query, [bookmark(url, title)], []).length).toBe(offered ? 1 : 0);
  });

  it("follows an edited tree and a new history list", () => {
    const kept = bookmark("https://kept.test/", "Kept page");
    const before = [kept, bookmark("https://edit.test/", "Old name", "edited")];
    expect(computeAddressSuggestions("old name", before, []).map((row) => row.url)).toEqual(["https://edit.test/"]);
    // The reducer's way: a new tree holding the untouched bookmark's object and a new one.
    const after = [kept, bookmark("https://edit.test/", "New name", "edited")];
    expect(computeAddressSuggestions("old name", after, [])).toEqual([]);
    expect(computeAddressSuggestions("new name", after, []).map((row) => row.title)).toEqual(["New name"]);
    expect(computeAddressSuggestions("kept", after, []).map((row) => row.title)).toEqual(["Kept page"]);
    const history = [visit("https://seen.test/", "Seen once")];
    expect(computeAddressSuggestions("seen", after, history)).toHaveLength(1);
    expect(computeAddressSuggestions("seen", after, [visit("https://other.test/", "Other")])).toEqual([]);
  });

  it("gives nothing for blank text", () => {
    expect(computeAddressSuggestions("   ", [bookmark("https://a.test/", "a")], [visit("https://a.test/")])).toEqual(
      [],
    );
  });
});

describe("wrapIndex", () => {
  it.each([
    [7, 1, 8, 0],
    [0, -1, 8, 7],
    [3, 1, 8, 4],
    [0, 1, 0, 0],
    [0, -1, 1, 0],
  ])("(%d + %d) in %d rows is %d", (index, step, count, expected) => {
    expect(wrapIndex(index, step, count)).toBe(expected);
  });
});

describe("isBookmarked", () => {
  it("needs the exact address somewhere in the tree", () => {
    const tree = [folder("f", [bookmark("https://a.test/x", "x")])];
    expect(isBookmarked(tree, "https://a.test/x")).toBe(true);
    expect(isBookmarked(tree, "https://a.test/x/")).toBe(false);
    expect(isBookmarked(tree, "")).toBe(false);
  });

  it("answers each address asked in turn", () => {
    const tree = [bookmark("https://a.test/", "a"), folder("f", [bookmark("https://b.test/", "b")])];
    const asked = ["https://a.test/", "https://c.test/", "https://a.test/", "https://b.test/", "https://c.test/"];
    expect(asked.map((url) => isBookmarked(tree, url))).toEqual([true, false, true, true, false]);
  });

  it("answers each tree for itself, as the tree changes", () => {
    const before = [folder("f", [bookmark("https://a.test/", "a")])];
    const after = [folder("f", [bookmark("https://b.test/", "b")])];
    expect(isBookmarked(before, "https://a.test/")).toBe(true);
    expect(isBookmarked(after, "https://a.test/")).toBe(false);
    expect(isBookmarked(after, "https://b.test/")).toBe(true);
    expect(isBookmarked(before, "https://b.test/")).toBe(false);
  });
});
