import { vi } from "vitest";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import { BrowserShell } from "../app/BrowserShell";

describe("native suggestions popup", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore().install();
    // jsdom lays nothing out: the field gets the place it has in a window.
    vi.spyOn(HTMLInputElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(120, 10, 600, 30));
    core.addTab({ url: "https://start.test/" });
    core.history = [{ id: "1", url: "https://wiki.test/", title: "Wiki", visitedAt: 0 }];
  });
  afterEach(() => {
    vi.restoreAllMocks();
    core.uninstall();
  });

  /** The window started against the fake core, with `text` typed over the address field's. */
  async function typeInAddressField(text: string) {
    const user = userEvent.setup();
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    const field = screen.getByRole("combobox", { name: "Search or enter address" });
    await user.clear(field);
    await user.type(field, text);
    return { user, field };
  }

  it("sends nothing for a field that is not laid out", async () => {
    vi.spyOn(HTMLInputElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 0, 0));
    const user = userEvent.setup();
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    await user.type(screen.getByRole("combobox"), "wiki");
    expect(core.callsTo("control_address_suggestions_popover")).toEqual([]);
  });

  it("shows rows in the core's popup, follows the window and closes it", async () => {
    const { user } = await typeInAddressField("wiki");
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
    core.handle("control_address_suggestions_popover", (args) => {
      if (args.action === "show") throw "Invalid address suggestions request";
      return null;
    });
    const user = userEvent.setup();
    render(<BrowserShell />);
    await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
    await user.type(screen.getByRole("combobox"), "wiki");
    expect(await screen.findByText("Invalid address suggestions request")).toBeInTheDocument();
  });

  it("never offers a bookmarked script: Enter then sends the typed text", async () => {
    core.bookmarks = [{ id: "b", type: "bookmark", url: "javascript:alert('popup')", title: "popup" }];
    await typeInAddressField("popup{Enter}");
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "popup" }));
    const offered = core
      .callsTo("control_address_suggestions_popover")
      .flatMap((args) => args.rows as { url: string }[]);
    expect(offered.filter((row) => !row.url.startsWith("https://"))).toEqual([]);
    expect(core.callsTo("control_address_suggestions_popover").at(-1)).toMatchObject({ action: "close", rows: [] });
  });

  it("sends the field's text on Enter while the popup shows no rows yet", async () => {
    // The popup's page is still starting: the core has not answered that it shows the rows.
    core.handle("control_address_suggestions_popover", (args) =>
      args.action === "show" ? new Promise(() => {}) : null,
    );
    await typeInAddressField("wiki{Enter}");
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "wiki" }));
  });

  it("takes with Enter only the row the core has said the screen shows selected", async () => {
    core.history.push({ id: "2", url: "https://wiki2.test/", title: "Wiki two", visitedAt: 0 });
    // The core answers a "show" once the screen shows its rows; the test says when.
    const drawn: (() => void)[] = [];
    core.handle("control_address_suggestions_popover", (args) =>
      args.action === "show" ? new Promise<null>((resolve) => drawn.push(() => resolve(null))) : null,
    );
    const drawAll = () => act(() => drawn.splice(0).forEach((resolve) => resolve()));
    const { user, field } = await typeInAddressField("wiki");
    expect(field).toHaveAttribute("aria-expanded", "false");
    await drawAll();
    await waitFor(() => expect(field).toHaveAttribute("aria-activedescendant", "address-suggestion-0"));
    expect(field).toHaveAttribute("aria-expanded", "true");
    // The moved selection is not on the screen yet: the field still names the row it shows, and
    // Enter sends the text.
    await user.keyboard("{ArrowDown}");
    expect(field).toHaveAttribute("aria-activedescendant", "address-suggestion-0");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "wiki" }));

    await user.clear(field);
    await user.type(field, "wiki{ArrowDown}");
    await drawAll();
    await waitFor(() => expect(field).toHaveAttribute("aria-activedescendant", "address-suggestion-1"));
    await user.keyboard("{Enter}");
    await waitFor(() =>
      expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: "https://wiki2.test/" }),
    );
  });

  it("lets the list and the field go when a row is pressed in the popup, as after Enter on it", async () => {
    const { user, field } = await typeInAddressField("wiki");
    await waitFor(() => expect(core.suggestionsPopup?.rows).toHaveLength(1));
    core.label = "address-suggestions-main";
    await act(() => window.__ZUVO__!.invoke("select_address_suggestion", { url: "https://wiki.test/" }));
    core.label = "main";
    await waitFor(() =>
      expect(core.callsTo("control_address_suggestions_popover").at(-1)).toMatchObject({ action: "close", rows: [] }),
    );
    expect(field).toHaveValue("https://wiki.test/");
    expect(field).not.toHaveFocus();
    // Typing again opens a list of its own.
    await user.click(field);
    await user.type(field, "wiki");
    await waitFor(() => expect(core.suggestionsPopup?.rows).toHaveLength(1));
  });

  it("opens with Enter the row the popup shows selected", async () => {
    core.history.push({ id: "2", url: "https://wiki2.test/", title: "Wiki two", visitedAt: 0 });
    const { user } = await typeInAddressField("wiki{ArrowDown}");
    await waitFor(() => expect(core.suggestionsPopup?.selectedIndex).toBe(1));
    const shown = core.suggestionsPopup!.rows[core.suggestionsPopup!.selectedIndex];
    await user.keyboard("{Enter}");
    await waitFor(() => expect(core.callsTo("navigate").at(-1)).toEqual({ tabId: "tab-1", url: shown.url }));
    await waitFor(() => expect(core.suggestionsPopup).toBeNull());
  });
});
