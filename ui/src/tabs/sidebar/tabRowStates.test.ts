import type { TabState } from "../../bridge/types";
import { createShellStore, shareTabs, type ShellState } from "../../store/store";
import { forgetWindowTabs } from "../model/windowShare";
import { tabRowStatesOf, tabStopStates } from "./tabRowStates";
import { tabStopReader } from "./common";

beforeEach(() => forgetWindowTabs());

const TAB_COUNT = 300;

function tab(index: number, change: Partial<TabState> = {}): TabState {
  return {
    id: `tab-${index}`,
    windowLabel: "main",
    url: `https://site${index}.test/`,
    title: `Site ${index}`,
    loading: false,
    canGoBack: false,
    canGoForward: false,
    active: index === 1,
    private: false,
    zoom: 1,
    ...change,
  } as TabState;
}

function storeWithTabs() {
  const store = createShellStore();
  const tabs = Array.from({ length: TAB_COUNT }, (_, i) => tab(i + 1));
  store.setState({ ...shareTabs(store.getState(), tabs), activeTabId: "tab-1" });
  return store;
}

/** The tabs with one of them changed, as a snapshot from the core brings them. */
function withTab(state: ShellState, index: number, change: Partial<TabState>) {
  return shareTabs(
    state,
    state.tabs.map((shown, i) => (i === index - 1 ? tab(index, { ...shown, ...change }) : shown)),
  );
}

describe("row states kept for many rows", () => {
  it("wake only the rows whose own state changed, and always read as the store does", () => {
    const store = storeWithTabs();
    const states = tabRowStatesOf(store);
    const woken: string[] = [];
    const ids = store.getState().tabIds;
    const stops = ids.map((id) => states.subscribe(id, () => woken.push(id)));

    const cases: { what: string; change: (state: ShellState) => Partial<ShellState>; woken: string[] }[] = [
      {
        what: "a switch",
        change: (state) => ({
          ...shareTabs(
            state,
            state.tabs.map((shown) =>
              shown.active || shown.id === "tab-150" ? { ...shown, active: !shown.active } : shown,
            ),
          ),
          activeTabId: "tab-150",
        }),
        woken: ["tab-1", "tab-150"],
      },
      { what: "a page's new title", change: (state) => withTab(state, 7, { title: "Renamed" }), woken: ["tab-7"] },
      { what: "a tab starts loading", change: (state) => withTab(state, 8, { loading: true }), woken: ["tab-8"] },
      { what: "a rename begins", change: () => ({ tabRename: { id: "tab-9", text: "Site 9" } }), woken: ["tab-9"] },
      { what: "the rename's text", change: () => ({ tabRename: { id: "tab-9", text: "Mine" } }), woken: ["tab-9"] },
      { what: "the rename ends", change: () => ({ tabRename: { id: "", text: "" } }), woken: ["tab-9"] },
      {
        what: "a name given",
        change: (state) => ({ tabNames: { ...state.tabNames, "tab-9": "Mine" } }),
        woken: ["tab-9"],
      },
      {
        what: "an icon found",
        change: (state) => ({ tabImages: { ...state.tabImages, "tab-12": "data:image/png;base64,AA==" } }),
        woken: ["tab-12"],
      },
      {
        what: "a tab closed",
        change: (state) =>
          shareTabs(
            state,
            state.tabs.filter((shown) => shown.id !== "tab-300"),
          ),
        woken: ["tab-300"],
      },
      {
        what: "a tab moved",
        change: (state) => shareTabs(state, [state.tabs[1], state.tabs[0], ...state.tabs.slice(2)]),
        woken: [],
      },
      { what: "the address typed", change: () => ({ addressText: "news" }), woken: [] },
      {
        what: "the same tabs again",
        change: (state) =>
          shareTabs(
            state,
            state.tabs.map((shown) => ({ ...shown })),
          ),
        woken: [],
      },
    ];
    for (const { what, change, woken: expected } of cases) {
      woken.length = 0;
      store.setState(change(store.getState()));
      expect(woken.sort(), what).toEqual([...expected].sort());
      const state = store.getState();
      for (const id of ids) {
        const shown = states.get(id);
        const tab = state.tabsById.get(id);
        expect(shown.tab, what).toBe(tab);
        expect(shown.name, what).toBe(tab ? state.tabNames[id] || tab.title : "");
        expect(shown.active, what).toBe(state.activeTabId === id);
        expect(shown.image, what).toBe(state.tabImages[id]);
        expect(shown.renameText, what).toBe(state.tabRename.id === id ? state.tabRename.text : null);
      }
    }
    for (const stop of stops) stop();
    expect(states.size).toBe(0);
  });

  it("take one subscription to the store however many rows watch, and give it back with the last", () => {
    const store = storeWithTabs();
    const unsubscribed = vi.fn();
    const storeSubscribe = store.subscribe;
    const subscribe = vi.spyOn(store, "subscribe").mockImplementation((listener) => {
      const stop = storeSubscribe(listener);
      return () => {
        unsubscribed();
        stop();
      };
    });
    const states = tabRowStatesOf(store);
    const stops = store.getState().tabIds.map((id) => states.subscribe(id, () => {}));
    // A second watcher of the same row, as its icon is.
    const second = states.subscribe("tab-1", () => {});
    expect(subscribe).toHaveBeenCalledTimes(1);

    for (const stop of stops) stop();
    expect(states.size).toBe(1);
    expect(unsubscribed).not.toHaveBeenCalled();
    second();
    expect(states.size).toBe(0);
    expect(unsubscribed).toHaveBeenCalledTimes(1);
    // Watched again: a new subscription, and values read from the store as it is now.
    store.setState(withTab(store.getState(), 1, { title: "Later" }));
    const woken = vi.fn();
    states.subscribe("tab-1", woken);
    expect(subscribe).toHaveBeenCalledTimes(2);
    expect(states.get("tab-1").name).toBe("Later");
  });

  it("keep a row's value while it is read before it watches, until its own state changes", () => {
    const store = storeWithTabs();
    const states = tabRowStatesOf(store);
    const first = states.get("tab-3");
    expect(states.get("tab-3")).toBe(first);
    // Another tab's change between a row's render and its subscription leaves its value, so
    // the row is not drawn again when it subscribes.
    store.setState(withTab(store.getState(), 4, { title: "Other" }));
    store.setState({ addressText: "x" });
    expect(states.get("tab-3")).toBe(first);
    const woken = vi.fn();
    states.subscribe("tab-3", woken);
    expect(states.get("tab-3")).toBe(first);
    store.setState(withTab(store.getState(), 3, { title: "New" }));
    expect(woken).toHaveBeenCalledTimes(1);
    expect(states.get("tab-3").name).toBe("New");
  });

  it("move the tab stop between the two rows it leaves and reaches", () => {
    const store = storeWithTabs();
    const ids = store.getState().tabIds;
    const stops = tabStopStates(store, tabStopReader(ids.slice(0, 10)));
    const woken: string[] = [];
    for (const id of ids.slice(0, 10)) stops.subscribe(id, () => woken.push(id));
    const cases: { change: Partial<ShellState>; stop: string; woken: string[] }[] = [
      { change: { activeTabId: "tab-4" }, stop: "tab-4", woken: ["tab-1", "tab-4"] },
      { change: { focusedRowId: "tab-6" }, stop: "tab-6", woken: ["tab-4", "tab-6"] },
      // Focus on a row this tree does not show: the active tab's row takes the stop again.
      { change: { focusedRowId: "tab-200" }, stop: "tab-4", woken: ["tab-6", "tab-4"] },
      // Neither shown: the first row.
      { change: { activeTabId: "tab-250" }, stop: "tab-1", woken: ["tab-4", "tab-1"] },
      { change: { addressText: "y" }, stop: "tab-1", woken: [] },
    ];
    for (const { change, stop, woken: expected } of cases) {
      woken.length = 0;
      store.setState(change);
      expect(woken.sort()).toEqual([...expected].sort());
      expect(ids.slice(0, 10).filter((id) => stops.get(id))).toEqual([stop]);
    }
  });
});
