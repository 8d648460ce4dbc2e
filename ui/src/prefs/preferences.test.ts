import { renderHook, act } from "@testing-library/react";
import type { TabState } from "../bridge/types";
import { noteWindowTabs } from "../tabs/model/windowShare";
import {
  KEYS,
  parseFlagDefaultFalse,
  parseFlagDefaultTrue,
  parseSidebarSide,
  parseSidebarWidth,
  parseStringList,
  parseStringMap,
  parseTabPosition,
  parseTheme,
  readPreference,
  usePreference,
  wasReadFromWindowCopy,
} from "./preferences";

describe("preference parsers", () => {
  it.each([
    ["175", 240],
    ["361", 240],
    ["abc", 240],
    [null, 240],
    ["", 240],
    ["Infinity", 240],
    ["176", 176],
    ["360", 360],
    ["300.5", 300.5],
  ] as const)("sidebar width %j reads as %d", (raw, expected) => {
    expect(parseSidebarWidth(raw)).toBe(expected);
  });

  it.each([
    ["true", false, true],
    ["false", false, false],
    [null, false, true],
    ["", false, true],
    ["0", false, true],
    ["no", false, true],
    ["TRUE", false, true],
  ] as const)("flag %j: default-false %s, default-true %s", (raw, off, on) => {
    expect(parseFlagDefaultFalse(raw)).toBe(raw === "true" ? true : off);
    expect(parseFlagDefaultTrue(raw)).toBe(on);
  });

  it.each([
    [null, "right", "right"],
    [null, "top", "left"],
    [null, null, "left"],
    ["right", "left", "right"],
    ["left", "right", "left"],
    ["middle", "right", "right"],
  ] as const)("sidebar side %j with tab position %j reads as %s", (side, position, expected) => {
    expect(parseSidebarSide(side, position)).toBe(expected);
  });

  it("reads the sidebar side from the stored tab position when unset", () => {
    localStorage.setItem(KEYS.tabPosition, "right");
    expect(readPreference("sidebarSide")).toBe("right");
  });

  it.each([
    ["top", "top"],
    ["bottom", "bottom"],
    ["Top", "left"],
    [null, "left"],
  ] as const)("tab position %j reads as %s", (raw, expected) => {
    expect(parseTabPosition(raw)).toBe(expected);
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "system"],
    [null, "system"],
  ] as const)("theme %j reads as %s", (raw, expected) => {
    expect(parseTheme(raw)).toBe(expected);
  });

  it("keeps only string entries of the tab names", () => {
    expect(parseStringMap('["a"]')).toEqual({});
    expect(parseStringMap("null")).toEqual({});
    expect(parseStringMap("{bad")).toEqual({});
    expect(parseStringMap(null)).toEqual({});
    expect(parseStringMap('{"tab-1":"Mail","tab-2":5}')).toEqual({ "tab-1": "Mail" });
  });

  it("keeps only string members of id lists", () => {
    expect(parseStringList('["tab-1",2,null,"tab-3"]')).toEqual(["tab-1", "tab-3"]);
    expect(parseStringList('{"a":1}')).toEqual([]);
    expect(parseStringList("[")).toEqual([]);
    expect(parseStringList(null)).toEqual([]);
  });
});

describe("usePreference", () => {
  it("writes the normalised value after the first render and every change", () => {
    localStorage.setItem(KEYS.sidebarWidth, "abc");
    localStorage.setItem(KEYS.tabNames, '{"tab-1":"Mail","tab-2":3}');
    const width = renderHook(() => usePreference("sidebarWidth"));
    const names = renderHook(() => usePreference("tabNames"));
    expect(localStorage.getItem(KEYS.sidebarWidth)).toBe("240");
    expect(localStorage.getItem(KEYS.tabNames)).toBe('{"tab-1":"Mail"}');
    act(() => width.result.current[1](300));
    expect(localStorage.getItem(KEYS.sidebarWidth)).toBe("300");
    // Only a tab this window has shown is this window's to forget.
    noteWindowTabs([{ id: "tab-1" } as TabState]);
    act(() => names.result.current[1]({}));
    expect(localStorage.getItem(KEYS.tabNames)).toBe("{}");
  });

  it("keeps the window's own tab tree beside the shared one and reads it back first", () => {
    const shared = [{ id: "tab-9", type: "tab" }];
    localStorage.setItem(KEYS.tabTree, JSON.stringify(shared));
    const tree = renderHook(() => usePreference("tabTree"));
    expect(wasReadFromWindowCopy("tabTree")).toBe(false);
    act(() => tree.result.current[1]([{ id: "tab-1", type: "tab" }]));
    expect(JSON.parse(sessionStorage.getItem(KEYS.tabTree) ?? "")).toEqual([{ id: "tab-1", type: "tab" }]);
    expect(JSON.parse(localStorage.getItem(KEYS.tabTree) ?? "")).toEqual([...shared, { id: "tab-1", type: "tab" }]);
    // The interface loaded again in this window reads its own.
    expect(readPreference("tabTree")).toEqual([{ id: "tab-1", type: "tab" }]);
    expect(wasReadFromWindowCopy("tabTree")).toBe(true);
  });

  it("writes flags and words as plain text", () => {
    const flag = renderHook(() => usePreference("customPageContextMenu"));
    const theme = renderHook(() => usePreference("theme"));
    expect(localStorage.getItem(KEYS.customPageContextMenu)).toBe("true");
    act(() => flag.result.current[1](false));
    act(() => theme.result.current[1]("dark"));
    expect(localStorage.getItem(KEYS.customPageContextMenu)).toBe("false");
    expect(localStorage.getItem(KEYS.theme)).toBe("dark");
  });
});
