import type { TabState } from "./types";

/** A tab as the core reports a new one: idle, in the main window unless `fields` say otherwise. */
export function newTab(id: string, fields: Partial<TabState> = {}): TabState {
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
