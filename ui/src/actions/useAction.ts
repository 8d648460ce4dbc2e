import { useCallback } from "react";
import { useShell, useShellState } from "../store/context";
import { actionByName, execute } from "./registry";
import type { ActionName, ActionSource } from "./types";

/** Runs actions of the list for this window. */
export function useExecute(): (name: ActionName, source: ActionSource) => Promise<void> {
  const shell = useShell();
  return useCallback((name, source) => execute(shell, name, source), [shell]);
}

/** Whether an action can run now; its controls are disabled otherwise. */
export function useActionEnabled(name: ActionName): boolean {
  const action = actionByName(name);
  return useShellState((state) => (action.enabled ? action.enabled(state) : true));
}
