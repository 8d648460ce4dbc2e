// Keyboard shortcuts: matching key presses to the actions' key bindings, and
// writing the bindings for tooltips and the Keyboard Shortcuts page. The
// bindings come from the shortcut table the application menu binds (keys.ts).
import { ACTIONS, actionForMenuPayload } from "../actions/registry";
import { handledKeys, listedKeys } from "./keys";
import type { ActionName, KeyBinding, Modifier } from "../actions/types";

export type ShortcutAction = ActionName;

export function isMacPlatform(platform: string = navigator.platform): boolean {
  return platform.includes("Mac") || platform.includes("iPhone") || platform.includes("iPad");
}

/** The label of the primary modifier in button titles: "Ctrl" here, "⌘" on a Mac. */
export function primaryModifierLabel(mac: boolean = isMacPlatform()): string {
  return mac ? "⌘" : "Ctrl";
}

export interface ShortcutKeyEvent {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

interface Pressed {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

function bindsOn(binding: KeyBinding, mac: boolean): boolean {
  return binding.platform === undefined || binding.platform === (mac ? "mac" : "other");
}

function keysOf(binding: KeyBinding): readonly string[] {
  return typeof binding.key === "string" ? [binding.key] : binding.key;
}

/** The exact modifier keys a binding asks for on this platform. */
function pressedFor(modifiers: readonly Modifier[], mac: boolean): Pressed {
  const has = (modifier: Modifier) => modifiers.includes(modifier);
  return {
    ctrlKey: has("ctrl") || (!mac && has("primary")),
    metaKey: mac && has("primary"),
    shiftKey: has("shift"),
    altKey: has("alt"),
  };
}

function sameModifiers(a: Pressed, b: Pressed): boolean {
  return a.ctrlKey === b.ctrlKey && a.metaKey === b.metaKey && a.shiftKey === b.shiftKey && a.altKey === b.altKey;
}

/** Characters compare in lower case: Shift+T arrives as "T". */
function normalizedKey(key: string): string {
  return key.length === 1 ? key.toLowerCase() : key;
}

export function shortcutForKeyEvent(event: ShortcutKeyEvent, mac: boolean): ShortcutAction | null {
  const key = normalizedKey(event.key);
  for (const action of ACTIONS) {
    for (const binding of handledKeys(action.name)) {
      if (!bindsOn(binding, mac) || !keysOf(binding).includes(key)) continue;
      if (sameModifiers(pressedFor(binding.modifiers, mac), event)) return action.name;
    }
  }
  return null;
}

/** Maps an application-menu payload (its item id without "shortcut-") to an action. */
export function normalizeShortcutAction(payload: unknown): ShortcutAction | null {
  return actionForMenuPayload(payload);
}

const KEY_NAMES: Record<string, string> = { ArrowLeft: "←", ArrowRight: "→", ArrowUp: "↑", ArrowDown: "↓" };

/** A binding as the user reads it: "Ctrl+Shift+T", "⌘+Option+→". */
export function bindingText(binding: KeyBinding, mac: boolean): string {
  if (binding.text) return binding.text;
  const has = (modifier: Modifier) => binding.modifiers.includes(modifier);
  const parts: string[] = [];
  if (has("ctrl")) parts.push("Ctrl");
  if (has("primary")) parts.push(primaryModifierLabel(mac));
  if (has("alt")) parts.push(mac ? "Option" : "Alt");
  if (has("shift")) parts.push("Shift");
  const key = keysOf(binding)[0];
  parts.push(KEY_NAMES[key] ?? (key.length === 1 ? key.toUpperCase() : key));
  return parts.join("+");
}

/** Every binding of a list on this platform, as the user reads them. */
export function bindingsText(bindings: readonly KeyBinding[] | undefined, mac: boolean): string {
  return (bindings ?? [])
    .filter((binding) => bindsOn(binding, mac))
    .map((binding) => bindingText(binding, mac))
    .join(" · ");
}

/** A control's tooltip: its action's label and first key here, "New tab (Ctrl+T)". */
export function actionTitle(name: ActionName, mac: boolean = isMacPlatform()): string {
  const action = ACTIONS.find((candidate) => candidate.name === name)!;
  const binding = listedKeys(action.name).find((candidate) => bindsOn(candidate, mac));
  return binding ? `${action.label} (${bindingText(binding, mac)})` : action.label;
}

/** Pairs of actions that one key press would both match on a platform; none may exist. */
export function ambiguousBindings(mac: boolean): Array<[ActionName, ActionName, string]> {
  const seen = new Map<string, ActionName>();
  const clashes: Array<[ActionName, ActionName, string]> = [];
  for (const action of ACTIONS) {
    for (const binding of listedKeys(action.name)) {
      if (!bindsOn(binding, mac)) continue;
      const pressed = pressedFor(binding.modifiers, mac);
      for (const key of keysOf(binding)) {
        const id = `${JSON.stringify(pressed)} ${key}`;
        const other = seen.get(id);
        if (other && other !== action.name) clashes.push([other, action.name, id]);
        else seen.set(id, action.name);
      }
    }
  }
  return clashes;
}
