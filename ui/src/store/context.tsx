// One window's store and actions, handed to every component through context.
// Components select the fields they need; a change of another field does not
// render them again.
import { createContext, useContext, useState, type ReactNode } from "react";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import type { TabState } from "../bridge/types";
import { createShellActions, type MenuRequests, type ShellActions } from "../shell/actions";
import { activeTabOf, createShellStore, type ShellState, type ShellStore } from "./store";

/** Everything of one window: its store, its actions and what they reach outside the store. */
export interface Shell {
  store: ShellStore;
  actions: ShellActions;
  addressInput: { current: HTMLInputElement | null };
  menuRequests: MenuRequests;
}

export function createShell(): Shell {
  const store = createShellStore();
  const addressInput: Shell["addressInput"] = { current: null };
  const menuRequests: MenuRequests = {};
  return { store, addressInput, menuRequests, actions: createShellActions(store, { addressInput, menuRequests }) };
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

export function useActions(): ShellActions {
  return useShell().actions;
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
