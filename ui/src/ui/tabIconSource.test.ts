import { describe, expect, it } from "vitest";
import type { BookmarkNode, HistoryEntry } from "../bridge/types";
import { tabIconSource } from "./tabIconSource";

const PAGE = "https://site.test/page";
const COPY = "data:image/png;base64,iVBORw0KGgo=";
const OTHER_COPY = "data:image/png;base64,AAABAA==";
const SVG = "data:image/svg+xml;base64,PHN2Zy8+";

const visit = (url: string, favicon?: string | null): HistoryEntry => ({
  id: url,
  url,
  title: "",
  visitedAt: 1,
  ...(favicon !== undefined ? { favicon } : {}),
});
const bookmark = (url: string, favicon?: string): BookmarkNode => ({
  id: url,
  type: "bookmark",
  title: "",
  url,
  ...(favicon ? { favicon } : {}),
});

describe("tabIconSource", () => {
  it.each<[string, string, HistoryEntry[], BookmarkNode[], string | undefined]>([
    ["no icon declared", "", [visit(PAGE, COPY)], [], undefined],
    ["an icon that is image data shows as it is", COPY, [], [], COPY],
    [
      "an icon address shows the page's copy from the history",
      "https://site.test/i.png",
      [visit(PAGE, COPY)],
      [],
      COPY,
    ],
    [
      "another page's copy is not used",
      "https://site.test/i.png",
      [visit("https://site.test/other", COPY)],
      [],
      undefined,
    ],
    [
      "a visit without a copy gives nothing",
      "https://site.test/i.png",
      [visit(PAGE, null), visit(PAGE)],
      [],
      undefined,
    ],
    ["the first visit with a copy counts", "https://site.test/i.png", [visit(PAGE), visit(PAGE, COPY)], [], COPY],
    [
      "a copy in a bookmark folder serves when the history has none",
      "https://site.test/i.png",
      [],
      [{ id: "f", type: "folder", title: "F", children: [bookmark("https://x.test/"), bookmark(PAGE, OTHER_COPY)] }],
      OTHER_COPY,
    ],
    // Only image data can load in the interface; an address in a bookmark is not a copy.
    [
      "a bookmark's icon address is not a copy",
      "https://site.test/i.png",
      [],
      [bookmark(PAGE, "https://site.test/i.png")],
      undefined,
    ],
    [
      "text that is not image data is not a copy",
      "https://site.test/i.png",
      [visit(PAGE, "data:text/html,<b>x")],
      [],
      undefined,
    ],
    ["an icon given as non-image data does not show", "data:text/html,<b>x", [], [], undefined],
    // Only the core's PNG copies draw: an SVG could keep the interface drawing for ever.
    ["an icon given as SVG does not show", SVG, [], [], undefined],
    ["an SVG kept with a visit is not a copy", "https://site.test/i.png", [visit(PAGE, SVG)], [], undefined],
    [
      "an icon of another type kept with a bookmark is not a copy",
      "https://site.test/i.png",
      [],
      [bookmark(PAGE, "data:image/x-icon;base64,AAABAA==")],
      undefined,
    ],
  ])("%s", (_name, icon, history, bookmarks, expected) => {
    expect(tabIconSource(icon, PAGE, history, bookmarks)).toBe(expected);
  });
});
