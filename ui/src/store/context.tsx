// One window's store, handed to every component through context. Components
// select the fields they need; a change of another field does not render them
// again. Each feature makes its own actions for a window (see `perWindow`):
// this floor knows none of them.
import { createContext, useContext, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { TabState } from "../bridge/types";
import { activeTabOf, createShellStore, type ShellState, type ShellStore } from "./store";

/** Everything of one window: its store and the address field its actions put the caret in. */
export interface Shell {
  store: ShellStore;
  addressInput: { current: HTMLInputElement | null };
}

export function createShell(): Shell {
  return { store: createShellStore(), addressInput: { current: null } };
}

/**
 * A feature's actions, made once per window the first time they are asked for: what they
 * keep between calls (a count, a running request) is that window's.
 */
export function perWindow<T>(make: (shell: Shell) => T): (shell: Shell) => T {
  const made = new WeakMap<Shell, T>();
  return (shell) => {
    let actions = made.get(shell);
    if (actions === undefined) {
      actions = make(shell);
      made.set(shell, actions);
    }
    return actions;
  };
}

const ShellContext = createContext<Shell | null>(null);

/** Makes one window's shell for everything below; a given shell is used as it is. */
export function ShellProvider({ shell, children }: { shell?: Shell; children: ReactNode }) {
  const [own] = useState(() => shell ?? createShell());
  return <ShellContext.Provider value={own}>{children}</ShellContext.Provider>;
}

export function useShell(): Shell {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error("useShell needs a ShellProvider above it");
  return shell;
}

/** One value of the store; the component renders again only when it changes. */
export function useShellState<T>(selector: (state: ShellState) => T): T {
  return useStore(useShell().store, selector);
}

/** Several fields at once, picked into an object compared field by field. */
export function useShellFields<K extends keyof ShellState>(...keys: K[]): Pick<ShellState, K> {
  return useStore(
    useShell().store,
    useShallow((state: ShellState) => {
      const picked = {} as Pick<ShellState, K>;
      for (const key of keys) picked[key] = state[key];
      return picked;
    }),
  );
}

export function useActiveTab(): TabState | null {
  return useShellState(activeTabOf);
}
