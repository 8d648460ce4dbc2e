import type { TabState } from "../bridge/types";

/** A tab as the core reports it: a new, idle tab of the main window, with `fields` laid over it. */
export function tabState(id: string, fields: Partial<TabState> = {}): TabState {
  return {
    id,
    windowLabel: "main",
    url: "",
    title: "New Tab",
    loading: false,
    canGoBack: false,
    canGoForward: false,
    active: false,
    private: false,
    zoom: 1,
    ...fields,
  };
}
