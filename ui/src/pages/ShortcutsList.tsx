import { actionByName } from "../actions/registry";
import { MENU_SHORTCUTS } from "../actions/panels";
import type { ActionName } from "../actions/types";
import { listedKeys } from "../shortcuts/keys";
import { bindingsText, isMacPlatform } from "../shortcuts/shortcuts";

/** The page's rows in order: actions by name, and the zoom keys the application menu owns. */
const ROWS: ReadonlyArray<ActionName | keyof typeof MENU_SHORTCUTS> = [
  "new-tab",
  "new-private-tab",
  "close-tab",
  "reopen-closed-tab",
  "next-tab",
  "previous-tab",
  "focus-address",
  "find",
  "reload",
  "go-back",
  "go-forward",
  "zoom-in",
  "zoom-out",
  "zoom-reset",
  "open-settings",
];

/** The rows of the Keyboard Shortcuts page: an action and its keys here. */
export function shortcutRows(mac: boolean): Array<[string, string]> {
  return ROWS.map((name) => {
    const keys = bindingsText(listedKeys(name), mac);
    if (name in MENU_SHORTCUTS) return [MENU_SHORTCUTS[name as keyof typeof MENU_SHORTCUTS].listLabel, keys];
    const action = actionByName(name as ActionName);
    return [action.listLabel ?? action.label, keys];
  });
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
