import {
  normalizeShortcutAction,
  primaryModifierLabel,
  isMacPlatform,
  shortcutForKeyEvent,
  type ShortcutKeyEvent,
} from "./shortcuts";

type Mods = Partial<Omit<ShortcutKeyEvent, "key">>;
const press = (key: string, mods: Mods = {}): ShortcutKeyEvent => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const ctrl = { ctrlKey: true };
const cmd = { metaKey: true };

describe("shortcutForKeyEvent on Linux", () => {
  it.each([
    ["t", ctrl, "new-tab"],
    ["T", { ...ctrl, shiftKey: true }, "reopen-closed-tab"],
    ["N", { ...ctrl, shiftKey: true }, "new-private-tab"],
    ["n", ctrl, null],
    ["w", ctrl, "close-tab"],
    ["l", ctrl, "focus-address"],
    ["f", ctrl, "find"],
    ["r", ctrl, "reload"],
    ["R", ctrl, "reload"],
    ["PageDown", ctrl, "next-tab"],
    ["PageUp", ctrl, "previous-tab"],
    ["Tab", ctrl, "next-tab"],
    ["Tab", { ...ctrl, shiftKey: true }, "previous-tab"],
    ["ArrowLeft", { altKey: true }, "go-back"],
    ["ArrowRight", { altKey: true }, "go-forward"],
    ["ArrowLeft", { altKey: true, shiftKey: true }, null],
    ["]", ctrl, null],
    ["[", ctrl, null],
    ["W", { ...ctrl, shiftKey: true }, null],
    ["t", { ...ctrl, metaKey: true }, null],
    ["t", { ...ctrl, altKey: true }, null],
    ["t", cmd, null],
    ["t", {}, null],
    ["Tab", { ...ctrl, altKey: true }, null],
    ["Tab", {}, null],
  ] as const)("%s with %j gives %s", (key, mods, expected) => {
    expect(shortcutForKeyEvent(press(key, mods), false)).toBe(expected);
  });
});

describe("shortcutForKeyEvent on a Mac", () => {
  it.each([
    ["t", cmd, "new-tab"],
    ["]", { ...cmd, shiftKey: true }, "next-tab"],
    ["}", { ...cmd, shiftKey: true }, "next-tab"],
    ["{", { ...cmd, shiftKey: true }, "previous-tab"],
    ["]", cmd, "go-forward"],
    ["[", cmd, "go-back"],
    ["ArrowRight", { ...cmd, altKey: true }, "next-tab"],
    ["ArrowLeft", { ...cmd, altKey: true }, "previous-tab"],
    ["Tab", ctrl, "next-tab"],
    ["t", { ...cmd, ctrlKey: true }, null],
    ["t", { ...cmd, altKey: true }, null],
    ["t", ctrl, null],
    ["PageDown", cmd, null],
  ] as const)("%s with %j gives %s", (key, mods, expected) => {
    expect(shortcutForKeyEvent(press(key, mods), true)).toBe(expected);
  });
});

describe("menu payloads", () => {
  it.each([
    ["next-tab-mac", "next-tab"],
    ["next-tab-safari", "next-tab"],
    ["previous-tab-safari", "previous-tab"],
    ["capture-full-page", "capture-full-page"],
    ["open-in-browser", "open-in-browser"],
    ["show-history", null],
    ["", null],
    [42, null],
  ] as const)("%j gives %s", (payload, expected) => {
    expect(normalizeShortcutAction(payload)).toBe(expected);
  });
});

describe("platform", () => {
  it("uses Ctrl as the primary modifier off the Mac", () => {
    expect(isMacPlatform("Linux x86_64")).toBe(false);
    expect(isMacPlatform("MacIntel")).toBe(true);
    expect(primaryModifierLabel(false)).toBe("Ctrl");
    expect(primaryModifierLabel(true)).toBe("⌘");
  });
});
