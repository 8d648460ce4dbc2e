// Keyboard shortcuts: which key presses and menu payloads mean which action.
// Ctrl is the primary modifier here; the Command-key rows serve a Mac build.

export const SHORTCUT_ACTIONS = [
  "new-tab",
  "new-private-tab",
  "open-in-browser",
  "close-tab",
  "reopen-closed-tab",
  "focus-address",
  "reload",
  "go-back",
  "go-forward",
  "find",
  "next-tab",
  "previous-tab",
  "capture-full-page",
] as const;

export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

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

export function shortcutForKeyEvent(event: ShortcutKeyEvent, mac: boolean): ShortcutAction | null {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const { ctrlKey: control, metaKey: command, shiftKey: shift, altKey: option } = event;

  if (control && !command && !option && key === "Tab") {
    return shift ? "previous-tab" : "next-tab";
  }

  const primary = mac ? command && !control : control && !command;
  if (primary && !option) {
    if (key === "t") return shift ? "reopen-closed-tab" : "new-tab";
    if (shift) {
      if (key === "n") return "new-private-tab";
      if (mac && (key === "]" || key === "}")) return "next-tab";
      if (mac && (key === "[" || key === "{")) return "previous-tab";
      return null;
    }
    switch (key) {
      case "w":
        return "close-tab";
      case "l":
        return "focus-address";
      case "f":
        return "find";
      case "r":
        return "reload";
    }
    if (mac) {
      if (key === "[") return "go-back";
      if (key === "]") return "go-forward";
    } else {
      if (key === "PageDown") return "next-tab";
      if (key === "PageUp") return "previous-tab";
    }
    return null;
  }

  if (mac && command && option && !control && !shift) {
    if (key === "ArrowRight") return "next-tab";
    if (key === "ArrowLeft") return "previous-tab";
  }

  if (!mac && option && !control && !command && !shift) {
    if (key === "ArrowLeft") return "go-back";
    if (key === "ArrowRight") return "go-forward";
  }

  return null;
}

const MENU_ACTIONS: readonly string[] = SHORTCUT_ACTIONS.filter(
  (action) => action !== "next-tab" && action !== "previous-tab",
);

/** Maps an application-menu payload (its item id without "shortcut-") to an action. */
export function normalizeShortcutAction(payload: unknown): ShortcutAction | null {
  if (typeof payload !== "string") return null;
  if (payload.startsWith("next-tab")) return "next-tab";
  if (payload.startsWith("previous-tab")) return "previous-tab";
  return MENU_ACTIONS.includes(payload) ? (payload as ShortcutAction) : null;
}
