import { FakeCore } from "../test/fakeBridge";
import { createShell } from "../store/context";
import { tabActions } from "../tabs/tabActions";
import { ambiguousBindings } from "../shortcuts/shortcuts";
import { ACTIONS, actionForMenuPayload, execute, menuEventActions } from "./registry";

describe("the action list", () => {
  it.each([
    ["here", false],
    ["on a Mac", true],
  ])("gives every key press at most one action %s", (_where, mac) => {
    expect(ambiguousBindings(mac)).toEqual([]);
  });

  it("names every action once", () => {
    const names = ACTIONS.map((action) => action.name);
    expect(new Set(names).size).toBe(names.length);
  });

  it("answers every request item of the application menu", () => {
    // The core's sources, read as text: the menu's items are named there.
    const sources = import.meta.glob<string>("../../../src/**/*.cpp", {
      query: "?raw",
      import: "default",
      eager: true,
    });
    const text = Object.values(sources).join("\n");
    if (!text) {
      console.warn("skipped: the core's sources are not beside the interface");
      return;
    }
    const shortcutItems = [...text.matchAll(/"shortcut-([a-z-]+)"/g)].map((match) => match[1]);
    expect(shortcutItems.length).toBeGreaterThan(5);
    for (const item of shortcutItems) expect([item, actionForMenuPayload(item)]).not.toEqual([item, null]);

    const events = menuEventActions().map(([event]) => event);
    expect(events).toEqual([
      "browser://open-settings",
      "browser://show-history",
      "browser://show-downloads",
      "browser://show-all-downloads",
      "browser://show-shortcuts",
      "browser://clear-history-request",
      "browser://import-bookmarks",
      "browser://export-bookmarks",
    ]);
  });
});

describe("execute", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore().install();
  });
  afterEach(() => core.uninstall());

  it("does nothing for a disabled action, whatever asked for it", async () => {
    // Outside the shell no other browser can be asked for, even for a web page.
    core.uninstall();
    const shell = createShell();
    core.addTab({ url: "https://page.test/", windowLabel: "" });
    tabActions(shell).applySnapshot(core.snapshot());
    expect(shell.store.getState().activeTabId).toBe("tab-1");
    const button = document.body.appendChild(document.createElement("button"));
    button.dataset.toolbarAction = "open-in-browser";
    try {
      for (const source of ["keyboard", "menu", "toolbar"] as const) await execute(shell, "open-in-browser", source);
      expect(shell.store.getState().statusMessage).toBe("");
    } finally {
      button.remove();
    }
  });

  it("lets the menu open the downloads popover where the toolbar's button toggles it", async () => {
    core.uninstall();
    const shell = createShell();
    await execute(shell, "show-downloads", "toolbar");
    expect(shell.store.getState().downloadsPopoverOpen).toBe(true);
    await execute(shell, "show-downloads", "menu");
    expect(shell.store.getState().downloadsPopoverOpen).toBe(true);
    await execute(shell, "show-downloads", "toolbar");
    expect(shell.store.getState().downloadsPopoverOpen).toBe(false);
  });
});
