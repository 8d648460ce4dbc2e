import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
// Every window's calls between the features are answered, as in the running browser.
import "../app/windowCalls";

// The machine may be busy building the rest of the browser; waits are bounded, not timed.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
});

// jsdom lays nothing out, and the bookmarks list and the tab list render only the rows that fit
// in their boxes: each list (the strip scrolls with the tab panel) gets a box big enough for
// every row a test shows.
const LISTS = ["bookmark-tree", "tab-tree", "tab-manager"];
for (const name of ["clientHeight", "clientWidth"] as const) {
  const own = Object.getOwnPropertyDescriptor(Element.prototype, name);
  Object.defineProperty(Element.prototype, name, {
    configurable: true,
    get(this: Element) {
      if (LISTS.some((list) => this.classList?.contains(list))) return 4000;
      return own?.get?.call(this) ?? 0;
    },
  });
}
