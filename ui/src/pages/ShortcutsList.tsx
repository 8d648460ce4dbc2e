import { isMacPlatform, primaryModifierLabel } from "../shortcuts/shortcuts";

/** The rows of the Keyboard Shortcuts page: an action and its keys here. */
export function shortcutRows(mac: boolean): Array<[string, string]> {
  const mod = primaryModifierLabel(mac);
  return [
    ["New tab", `${mod}+T`],
    ["New private tab", `${mod}+Shift+N`],
    ["Close tab", `${mod}+W`],
    ["Reopen closed tab", `${mod}+Shift+T`],
    ["Next tab", mac ? "Ctrl+Tab · ⌘+Option+→ · ⇧+⌘+]" : "Ctrl+Tab · Ctrl+PageDown"],
    ["Previous tab", mac ? "Ctrl+Shift+Tab · ⌘+Option+← · ⇧+⌘+[" : "Ctrl+Shift+Tab · Ctrl+PageUp"],
    ["Focus address bar", `${mod}+L`],
    ["Find in page", `${mod}+F`],
    ["Reload page", `${mod}+R`],
    ["Back", mac ? `${mod}+[` : "Alt+←"],
    ["Forward", mac ? `${mod}+]` : "Alt+→"],
    ["Zoom in", `${mod}+Shift+=`],
    ["Zoom out", `${mod}+-`],
    ["Reset zoom", `${mod}+0`],
    ["Settings", `${mod}+,`],
  ];
}

export function ShortcutsList() {
  return (
    <div className="shortcuts-content">
      <p className="shortcuts-intro">Use these shortcuts while browsing. Some shortcuts vary by platform.</p>
      <ul className="shortcuts-list">
        {shortcutRows(isMacPlatform()).map(([action, keys]) => (
          <li key={action} className="shortcut-row">
            <span>{action}</span>
            <kbd className="shortcut-keys">{keys}</kbd>
          </li>
        ))}
      </ul>
    </div>
  );
}
