// The one list of the interface's actions. The toolbar's buttons, the
// application menu's requests and the window's key handler all find their
// action here and run it through `execute`.
import type { EventName } from "../bridge/contract";
import type { Shell } from "../store/context";
import { windowCalls } from "../store/door";
import { PAGE_ACTIONS } from "./page";
import { PANEL_ACTIONS } from "./panels";
import { TAB_ACTIONS } from "./tabs";
import type { ActionName, ActionSource, ShellAction } from "./types";

export const ACTIONS: readonly ShellAction[] = [...TAB_ACTIONS, ...PAGE_ACTIONS, ...PANEL_ACTIONS];

const BY_NAME = new Map<ActionName, ShellAction>(ACTIONS.map((action) => [action.name, action]));

export function actionByName(name: ActionName): ShellAction {
  const action = BY_NAME.get(name);
  if (!action) throw new Error(`No action is named ${name}`);
  return action;
}

export function isActionEnabled(action: ShellAction, shell: Shell): boolean {
  return action.enabled ? action.enabled(shell.store.getState()) : true;
}

/** Runs an action unless it is disabled now; every source comes through here. */
export async function execute(shell: Shell, name: ActionName, source: ActionSource): Promise<void> {
  const action = actionByName(name);
  if (!isActionEnabled(action, shell)) return;
  await windowCalls(shell).runAction(name, source);
}

/** The action a "browser://shortcut" payload of the application menu asks for. */
export function actionForMenuPayload(payload: unknown): ActionName | null {
  if (typeof payload !== "string") return null;
  for (const action of ACTIONS) {
    const menu = action.menu;
    if (!menu || !("shortcut" in menu)) continue;
    if (menu.shortcut === "exact" ? payload === action.name : payload.startsWith(action.name)) return action.name;
  }
  return null;
}

/** The application menu's own events and the action each one asks for, in list order. */
export function menuEventActions(): Array<[EventName, ActionName]> {
  return ACTIONS.flatMap((action) =>
    action.menu && "event" in action.menu ? [[action.menu.event, action.name] as [EventName, ActionName]] : [],
  );
}
