import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The machine may be busy building the rest of the browser; waits are bounded, not timed.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  window.sessionStorage.clear();
});

// jsdom lays nothing out, and the bookmarks list and the sidebar's tab list render only the rows
// that fit in their boxes: each list gets a box tall enough for every row a test shows.
for (const name of ["clientHeight", "clientWidth"] as const) {
  const own = Object.getOwnPropertyDescriptor(Element.prototype, name);
  Object.defineProperty(Element.prototype, name, {
    configurable: true,
    get(this: Element) {
      if (this.classList?.contains("bookmark-tree") || this.classList?.contains("tab-tree")) return 4000;
      return own?.get?.call(this) ?? 0;
    },
  });
}
