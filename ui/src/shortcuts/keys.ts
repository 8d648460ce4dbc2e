// The keys of every shortcut, read from the table the application menu binds its
// accelerators from (keys.json, written by the core's build), so that the menu, the window's
// key handler and the Keyboard Shortcuts page name the same keys.
import table from "./keys.json";
import type { KeyBinding, Modifier } from "../actions/types";

interface KeyRow {
  action: string;
  menuItem: string;
  accelerator: string;
  platforms: string;
  listed: boolean;
  text?: string;
}

const MODIFIERS: Record<string, Modifier> = { CmdOrCtrl: "primary", Ctrl: "ctrl", Alt: "alt", Shift: "shift" };
const KEYS: Record<string, string> = { Left: "ArrowLeft", Right: "ArrowRight", Up: "ArrowUp", Down: "ArrowDown" };
/** What a key gives with Shift held on the usual layout: Shift+] arrives as "}". */
const SHIFTED: Record<string, string> = { "]": "}", "[": "{", "=": "+" };

/** One accelerator in the menu's notation ("CmdOrCtrl+Shift+]") as a key binding. */
export function bindingOf(row: Pick<KeyRow, "accelerator" | "platforms" | "text">): KeyBinding {
  const parts = row.accelerator.split("+");
  // "CmdOrCtrl++": the key itself is "+".
  const name = parts.at(-1) === "" ? "+" : parts.at(-1)!;
  const modifiers = parts.slice(0, parts.at(-1) === "" ? -2 : -1).map((part) => {
    const modifier = MODIFIERS[part];
    if (!modifier) throw new Error(`Unknown modifier ${part} in ${row.accelerator}`);
    return modifier;
  });
  const key = name.length === 1 ? name.toLowerCase() : (KEYS[name] ?? name);
  const shifted = modifiers.includes("shift") ? SHIFTED[key] : undefined;
  return {
    key: shifted ? [key, shifted] : key,
    modifiers,
    ...(row.platforms === "mac" || row.platforms === "other" ? { platform: row.platforms } : {}),
    ...(row.text ? { text: row.text } : {}),
  };
}

const ROWS: readonly KeyRow[] = table.keys;

/** The keys the Keyboard Shortcuts page and the tooltips show for an action, in table order. */
export function listedKeys(action: string): KeyBinding[] {
  return ROWS.filter((row) => row.action === action && row.listed).map(bindingOf);
}

/**
 * The keys the window's key handler answers for an action: the listed keys of the menu's
 * shortcut items (the menu's own items, such as zoom, are never matched here).
 */
export function handledKeys(action: string): KeyBinding[] {
  return ROWS.filter((row) => row.action === action && row.listed && row.menuItem.startsWith("shortcut-")).map(
    bindingOf,
  );
}
