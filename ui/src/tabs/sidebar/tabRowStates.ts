// What a tab's row shows, read from the window's store through one subscription for all rows
// (see KeyedStates): a switch wakes the two rows it leaves and reaches, not a thousand.
import type { TabState } from "../../bridge/types";
import { useShell } from "../../store/context";
import { EVERY_ID, KeyedStates, useKeyedState, type KeyedReader } from "../../store/keyedStates";
import type { ShellState, ShellStore } from "../../store/store";
import { displayName } from "../model/displayRows";
import type { TabStopOf } from "./common";

export interface TabRowState {
  tab: TabState | undefined;
  name: string;
  active: boolean;
  /** The icon address the core found for the tab. */
  image: string | undefined;
  /** The text in the row's rename field; null while the tab is not being renamed. */
  renameText: string | null;
}

const tabRowReader: KeyedReader<ShellState, TabRowState> = {
  read(state, id, previous) {
    const tab = state.tabsById.get(id);
    const name = tab ? displayName(tab, state.tabNames) : "";
    const active = state.activeTabId === id;
    const image = state.tabImages[id];
    const renameText = state.tabRename.id === id ? state.tabRename.text : null;
    if (
      previous &&
      previous.tab === tab &&
      previous.name === name &&
      previous.active === active &&
      previous.image === image &&
      previous.renameText === renameText
    ) {
      return previous;
    }
    return { tab, name, active, image, renameText };
  },
  touched(state, previous) {
    if (state.tabNames !== previous.tabNames || state.tabImages !== previous.tabImages) return EVERY_ID;
    const ids: string[] = [];
    if (state.tabsById !== previous.tabsById) {
      // The same list in the same order (a switch, a title): the tabs that are new objects.
      const { tabs } = state;
      const before = previous.tabs;
      if (state.tabIds !== previous.tabIds || tabs === before || tabs.length !== before.length) return EVERY_ID;
      for (let index = 0; index < tabs.length; index++) {
        if (tabs[index] !== before[index]) ids.push(tabs[index].id);
      }
    }
    if (state.activeTabId !== previous.activeTabId) ids.push(previous.activeTabId, state.activeTabId);
    if (state.tabRename !== previous.tabRename) ids.push(previous.tabRename.id, state.tabRename.id);
    return ids;
  },
};

const rowStates = new WeakMap<ShellStore, KeyedStates<ShellState, TabRowState>>();

export function tabRowStatesOf(store: ShellStore): KeyedStates<ShellState, TabRowState> {
  let states = rowStates.get(store);
  if (!states) {
    states = new KeyedStates(store, tabRowReader);
    rowStates.set(store, states);
  }
  return states;
}

export function useTabRowState(tabId: string): TabRowState {
  return useKeyedState(tabRowStatesOf(useShell().store), tabId);
}

/** Whether each row is the tree's tab stop: only the rows the stop leaves and reaches change. */
export function tabStopStates(store: ShellStore, stopOf: TabStopOf): KeyedStates<ShellState, boolean> {
  return new KeyedStates(store, {
    read: (state, id) => stopOf(state) === id,
    touched: (state, previous) => {
      const before = stopOf(previous);
      const after = stopOf(state);
      return before === after ? [] : [before, after];
    },
  });
}
