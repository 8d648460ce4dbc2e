import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import { AddressPopup, listenForPopupRows, parseInitialPopupState, resetPopupRows } from "./AddressPopup";

const row = (n: number) => ({ url: `https://r${n}.test/`, title: `Row ${n}`, source: "History" as const });

describe("parseInitialPopupState", () => {
  it.each([
    [null, { rows: [], selectedIndex: 0 }],
    ["{not json", { rows: [], selectedIndex: 0 }],
    ["null", { rows: [], selectedIndex: 0 }],
    [JSON.stringify({ rows: [row(1)], selectedIndex: 0 }), { rows: [row(1)], selectedIndex: 0 }],
  ])("%j", (text, expected) => {
    expect(parseInitialPopupState(text)).toEqual(expected);
  });
});

describe("AddressPopup", () => {
  let core: FakeCore;
  beforeEach(() => {
    core = new FakeCore().install();
    core.label = "address-suggestions-main";
  });
  afterEach(() => {
    resetPopupRows();
    core.uninstall();
  });

  it("starts empty, follows the owner's updates and reports the pressed row", async () => {
    render(<AddressPopup />);
    const list = screen.getByRole("listbox", { name: "Bookmarks and history suggestions" });
    expect(list.children).toHaveLength(0);
    await waitFor(() => expect(core.listenerCount("browser://address-suggestions")).toBe(1));
    act(() => core.emit("browser://address-suggestions", { rows: [row(1), row(2)], selectedIndex: 1 }));
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Row 2");
    expect(screen.getByRole("option", { selected: true })).toHaveClass("is-active");
    await userEvent.click(screen.getByRole("option", { name: /Row 1/ }));
    await waitFor(() => expect(core.callsTo("select_address_suggestion")).toEqual([{ url: "https://r1.test/" }]));
  });

  it("tells the core once the rows it holds are on the page, in the colours the windows show", async () => {
    listenForPopupRows();
    render(<AddressPopup />);
    window.localStorage.setItem("browser.theme", "dark");
    // Sent outside React's own events: the page draws the rows a moment later.
    core.emit("browser://address-suggestions", { rows: [row(4)], selectedIndex: 0 });
    await window.__ZUVO_ROWS_DRAWN__!(window.innerWidth, window.innerHeight);
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Row 4");
    expect(document.documentElement.dataset.theme).toBe("dark");
    // The popup outlives a list: the next follows a scheme chosen meanwhile.
    window.localStorage.setItem("browser.theme", "light");
    core.emit("browser://address-suggestions", { rows: [row(5)], selectedIndex: 0 });
    await window.__ZUVO_ROWS_DRAWN__!(window.innerWidth, window.innerHeight);
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Row 5");
    expect(document.documentElement.dataset.theme).toBe("light");
    delete document.documentElement.dataset.theme;
  });

  it("keeps the rows sent while the page starts, before its first render", () => {
    listenForPopupRows();
    core.emit("browser://address-suggestions", { rows: [row(3)], selectedIndex: 0 });
    render(<AddressPopup />);
    expect(screen.getByRole("option", { selected: true })).toHaveTextContent("Row 3");
  });
});
