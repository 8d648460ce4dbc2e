import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../bridge/fakeBridge";
import { BrowserShell } from "../shell/BrowserShell";
import { setNativeSuggestionsPopupReady } from "./useNativeSuggestions";

describe("native suggestions popup", () => {
  let core: FakeCore;
  beforeEach(() => {
    setNativeSuggestionsPopupReady(true);
    core = new FakeCore().install();
    // The core's suggestions popup is not built yet; this is how it will answer.
    core.assumeBuilt("control_address_suggestions_popover", () => null);
    core.addTab({ url: "https://start.test/" });
    core.history = [{ id: "1", url: "https://wiki.test/", title: "Wiki", visitedAt: 0 }];
  });
  afterEach(() => {
    setNativeSuggestionsPopupReady(false);
    core.uninstall();
  });

  it("shows rows in the core's popup, follows the window and closes it", async () => {
    const user = userEvent.setup();
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    const field = screen.getByRole("combobox", { name: "Search or enter address" });
    await user.clear(field);
    await user.type(field, "wiki");
    expect(screen.queryByRole("listbox")).toBeNull();
    const shown = () => core.callsTo("control_address_suggestions_popover").filter((args) => args.action === "show");
    await waitFor(() =>
      expect(shown().at(-1)).toMatchObject({
        rows: [{ url: "https://wiki.test/", title: "Wiki", source: "History" }],
        selectedIndex: 0,
      }),
    );
    const before = shown().length;
    act(() => core.moveWindow());
    await waitFor(() => expect(shown().length).toBe(before + 1));
    await user.keyboard("{Escape}");
    await waitFor(() =>
      expect(core.callsTo("control_address_suggestions_popover").at(-1)).toMatchObject({ action: "close", rows: [] }),
    );
  });

  it("shows the core's refusal of a row in the status line", async () => {
    core.assumeBuilt("control_address_suggestions_popover", (args) => {
      if (args.action === "show") throw "Invalid address suggestions request";
      return null;
    });
    const user = userEvent.setup();
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    await user.type(screen.getByRole("combobox"), "wiki");
    expect(await screen.findByText("Invalid address suggestions request")).toBeInTheDocument();
  });
});
