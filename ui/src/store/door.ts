// The calls one feature makes on another, in one place. A feature imports only the features
// below it (the order is kept by test/layers.test.ts); whatever it asks of the others (the
// status line, one of the window's own pages, an address, a tab, a panel, an action of the
// list) it asks here. The window's frame (app/) puts each feature's own action behind these
// names once, at start-up; this floor knows none of them.
import type { BrowserSnapshot } from "../bridge/types";
import { perWindow, useShell, type Shell } from "./context";
import type { InternalPageKind } from "./internalPages";
import type { PanelName } from "./store";

/** What the features answer for, one window's worth. */
export interface ProvidedCalls {
  /** Shows one of the window's own pages, in the tab that shows it or a new one. */
  openInternalPage(kind: InternalPageKind): Promise<void>;
  /** A tab that leaves one of the window's own pages is a page tab again. */
  leaveInternalPage(tabId: string): Promise<void>;
  /** Sends an address to the active tab, or to a new tab when there is none. */
  openAddress(url: string): Promise<unknown>;
  /** Creates a tab, made active; answers the window's tabs, or null after a failure (shown). */
  newTab(isPrivate?: boolean): Promise<BrowserSnapshot | null>;
  closeActiveTab(): Promise<void>;
  /** Runs an action of the list (actions/) by its name, as its control would. */
  runAction(name: string, source: string): Promise<unknown>;
}

export interface WindowCalls extends ProvidedCalls {
  /** A sentence in the status line ("" clears it). */
  showStatus(message: string): void;
  /** Shows a panel of the sidebar, the sidebar opened if it was collapsed. */
  revealPanel(panel: PanelName): void;
}

let provider: ((shell: Shell) => ProvidedCalls) | null = null;

/** The frame's part: which feature answers each call. */
export function provideWindowCalls(make: (shell: Shell) => ProvidedCalls): void {
  provider = make;
}

const provided = perWindow((shell): ProvidedCalls => {
  if (!provider) throw new Error("the window's calls are asked for before the frame provided them");
  return provider(shell);
});

export const windowCalls = perWindow((shell): WindowCalls => {
  const { store } = shell;
  return {
    showStatus: (message) => store.setState({ statusMessage: message }),
    revealPanel: (panel) => store.setState({ sidebarCollapsed: false, sidebarPanel: panel }),
    openInternalPage: (kind) => provided(shell).openInternalPage(kind),
    leaveInternalPage: (tabId) => provided(shell).leaveInternalPage(tabId),
    openAddress: (url) => provided(shell).openAddress(url),
    newTab: (isPrivate) => provided(shell).newTab(isPrivate),
    closeActiveTab: () => provided(shell).closeActiveTab(),
    runAction: (name, source) => provided(shell).runAction(name, source),
  };
});

export const useWindowCalls = () => windowCalls(useShell());
