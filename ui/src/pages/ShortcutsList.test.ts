import { shortcutRows } from "./ShortcutsList";

describe("the Keyboard Shortcuts page", () => {
  it.each([
    [
      "here",
      false,
      [
        ["New tab", "Ctrl+T"],
        ["New private tab", "Ctrl+Shift+N"],
        ["Close tab", "Ctrl+W"],
        ["Reopen closed tab", "Ctrl+Shift+T"],
        ["Next tab", "Ctrl+Tab · Ctrl+PageDown"],
        ["Previous tab", "Ctrl+Shift+Tab · Ctrl+PageUp"],
        ["Focus address bar", "Ctrl+L"],
        ["Find in page", "Ctrl+F"],
        ["Reload page", "Ctrl+R"],
        ["Back", "Alt+←"],
        ["Forward", "Alt+→"],
        ["Zoom in", "Ctrl+Shift+="],
        ["Zoom out", "Ctrl+-"],
        ["Reset zoom", "Ctrl+0"],
        ["Settings", "Ctrl+,"],
      ],
    ],
    [
      "on a Mac",
      true,
      [
        ["New tab", "⌘+T"],
        ["New private tab", "⌘+Shift+N"],
        ["Close tab", "⌘+W"],
        ["Reopen closed tab", "⌘+Shift+T"],
        ["Next tab", "Ctrl+Tab · ⌘+Option+→ · ⇧+⌘+]"],
        ["Previous tab", "Ctrl+Shift+Tab · ⌘+Option+← · ⇧+⌘+["],
        ["Focus address bar", "⌘+L"],
        ["Find in page", "⌘+F"],
        ["Reload page", "⌘+R"],
        ["Back", "⌘+["],
        ["Forward", "⌘+]"],
        ["Zoom in", "⌘+Shift+="],
        ["Zoom out", "⌘+-"],
        ["Reset zoom", "⌘+0"],
        ["Settings", "⌘+,"],
      ],
    ],
  ])("lists every shortcut with the keys that work %s", (_where, mac, rows) => {
    expect(shortcutRows(mac)).toEqual(rows);
  });
});
