import { vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore, type StatusToastShown } from "../test/fakeBridge";
import { BrowserShell } from "./BrowserShell";

let core: FakeCore;

beforeEach(() => {
  core = new FakeCore().install();
  // Laid out as in a window, so the slot and the toolbar report sizes the core takes.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(10, 10, 800, 600));
});

afterEach(() => {
  core.uninstall();
  vi.restoreAllMocks();
});

async function startShell() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  return user;
}

function activate(id: string) {
  core.emit("browser://tabs-changed", {
    tabs: core.tabs.map((tab) => ({ ...tab, active: tab.id === id })),
    activeTabId: id,
  });
}

const light = (message: string, completed: number | null = null, total: number | null = null): StatusToastShown => ({
  message,
  completed,
  total,
  dark: false,
});

describe("the status toast over a website", () => {
  it("is shown by the core, follows the line and hides wherever the slot shows our own page", async () => {
    const site = core.addTab({ url: "https://site.test/", title: "Site" });
    const blank = core.addTab({ title: "New Tab" });
    activate(site.id);
    const user = await startShell();
    // A window with nothing to say only hides what an earlier document may have left.
    expect(core.callsTo("set_status_toast")).toEqual([{ message: "", dark: false }]);

    const steps: { name: string; run: () => unknown; shown: StatusToastShown | null }[] = [
      {
        name: "a status arrives",
        run: () => core.emit("browser://capture-status", "Capturing full page…"),
        shown: light("Capturing full page…"),
      },
      {
        name: "progress joins it",
        run: () => core.emit("browser://capture-progress", { completed: 1, total: 3 }),
        shown: light("Capturing full page…", 1, 3),
      },
      {
        name: "another text replaces it and ends the progress",
        run: () => core.emit("browser://capture-status", "Screenshot cancelled."),
        shown: light("Screenshot cancelled."),
      },
      { name: "a tab without an address shows the start page", run: () => activate(blank.id), shown: null },
      { name: "back on the website", run: () => activate(site.id), shown: light("Screenshot cancelled.") },
      { name: "the History page covers the slot", run: () => core.emit("browser://show-history", null), shown: null },
      { name: "back on the website again", run: () => activate(site.id), shown: light("Screenshot cancelled.") },
    ];
    for (const step of steps) {
      const before = core.callsTo("set_status_toast").length;
      await act(async () => void (await step.run()));
      await waitFor(() => expect(core.statusToast, step.name).toEqual(step.shown));
      // One call per change, none for a change the toast does not show.
      expect(core.callsTo("set_status_toast").length - before, step.name).toBe(1);
    }

    // Ours stays only as the status region, out of sight under the page view.
    const region = within(screen.getByRole("main")).getByRole("status");
    expect(region).toHaveTextContent("Screenshot cancelled.");
    expect(region).toHaveClass("toast-unseen");

    // Sending an address clears the line, and the toast goes with it.
    const field = screen.getByRole("combobox", { name: "Search or enter address" });
    await user.clear(field);
    await user.type(field, "two words{Enter}");
    await waitFor(() => expect(core.statusToast).toBeNull());
    expect(core.callsTo("set_status_toast").at(-1)).toEqual({ message: "", dark: false });
  });

  it("takes the dark colours with the dark theme, and the core's refusal to the status line", async () => {
    localStorage.setItem("browser.theme", "dark");
    core.addTab({ url: "https://site.test/", title: "Site" });
    await startShell();
    act(() => core.emit("browser://capture-status", "Full page screenshot saved."));
    await waitFor(() => expect(core.statusToast).toEqual({ ...light("Full page screenshot saved."), dark: true }));

    // Figures the core cannot show: its refusal goes to the status line, and the toast
    // keeps what it showed.
    act(() => core.emit("browser://capture-progress", { completed: 4, total: 3 }));
    const region = within(screen.getByRole("main")).getByRole("status");
    await waitFor(() => expect(region).toHaveTextContent("Invalid status toast request"));
    expect(core.statusToast).toEqual({ ...light("Full page screenshot saved."), dark: true });
  });
});
