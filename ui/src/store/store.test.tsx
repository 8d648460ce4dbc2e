import { act, render, screen } from "@testing-library/react";
import type { TabState } from "../bridge/types";
import { forgetWindowTabs, noteWindowTabs } from "../tabs/model/windowShare";
import { createShell, ShellProvider, useShellState } from "./context";
import { createShellStore, isStatusFailure } from "./store";

beforeEach(() => forgetWindowTabs());

describe("the window store", () => {
  it("starts from the stored preferences, normalised", () => {
    localStorage.setItem("browser.sidebarWidth", "9000");
    localStorage.setItem("browser.tabTree", JSON.stringify([{ type: "tab", id: "a" }, { type: "bogus" }, 7]));
    localStorage.setItem("browser.theme", "dark");
    const state = createShellStore().getState();
    expect(state.sidebarWidth).toBe(240);
    expect(state.tabTree).toEqual([{ type: "tab", id: "a" }]);
    expect(state.theme).toBe("dark");
    expect(state.tabs).toEqual([]);
  });

  it("writes a changed preference at once, keeping other windows' entries, and nothing else", () => {
    localStorage.setItem("browser.tabNames", JSON.stringify({ "other-window-tab": "Theirs" }));
    noteWindowTabs([{ id: "mine" } as TabState]);
    const store = createShellStore();
    const before = { ...localStorage };

    store.setState({ addressText: "typed", statusMessage: "shown" });
    expect({ ...localStorage }).toEqual(before);

    store.setState({ tabNames: { mine: "Mine" } });
    expect(JSON.parse(localStorage.getItem("browser.tabNames")!)).toEqual({
      mine: "Mine",
      "other-window-tab": "Theirs",
    });
  });

  it("renders a component again only when what it selected changes", () => {
    const shell = createShell();
    let renders = 0;
    function Address() {
      renders++;
      return <output>{useShellState((state) => state.addressText)}</output>;
    }
    render(
      <ShellProvider shell={shell}>
        <Address />
      </ShellProvider>,
    );
    expect(renders).toBe(1);

    act(() => shell.store.setState({ downloads: [], statusMessage: "Elsewhere" }));
    expect(renders).toBe(1);

    act(() => shell.store.setState({ addressText: "https://a.test/" }));
    expect(renders).toBe(2);
    expect(screen.getByRole("status")).toHaveTextContent("https://a.test/");
  });
});

describe("status line", () => {
  it.each([
    ["Full page screenshot saved.", false],
    ["This page is already bookmarked.", false],
    ["Tab moved to a new window.", false],
    ["The destination folder no longer exists.", true],
    ["That tab no longer exists", true],
    ["Only HTTP(S) URLs without embedded credentials are allowed", true],
  ])("tells a failure from a report: %s", (message, failure) => {
    expect(isStatusFailure(message)).toBe(failure);
  });
});
