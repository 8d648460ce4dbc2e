// Quick repeated tab keys against a core that answers late, as a busy one does: every press
// acts on the tabs as the one before left them.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import { BrowserShell } from "./BrowserShell";

let core: FakeCore;

beforeEach(() => {
  core = new FakeCore().install();
});

afterEach(() => {
  core.uninstall();
});

async function startShell() {
  const user = userEvent.setup();
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
  return { user };
}

const addressField = () => screen.getByRole("combobox", { name: "Search or enter address" });

describe("repeated tab keys", () => {
  it("closes one tab per quick Ctrl+W, with no error", async () => {
    for (let i = 0; i < 6; i++) core.addTab({ url: `https://t${i}.test/`, active: i === 1 });
    core.answerAfter("close_tab", 30);
    const { user } = await startShell();
    await user.keyboard("{Control>}wwww{/Control}");
    await waitFor(() => expect(core.callsTo("close_tab")).toHaveLength(4));
    expect(core.tabs.map((tab) => tab.url)).toEqual(["https://t0.test/", "https://t5.test/"]);
    await waitFor(() => expect(addressField()).toHaveValue("https://t5.test/"));
    expect(screen.queryByText("That tab no longer exists")).toBeNull();
  });

  it("steps one tab per quick Ctrl+Tab", async () => {
    for (let i = 0; i < 5; i++) core.addTab({ url: `https://t${i}.test/`, active: i === 0 });
    core.answerAfter("cycle_tab", 30);
    const { user } = await startShell();
    await user.keyboard("{Control>}{Tab}{Tab}{Tab}{/Control}");
    await waitFor(() => expect(core.callsTo("cycle_tab")).toHaveLength(3));
    await waitFor(() => expect(addressField()).toHaveValue("https://t3.test/"));
  });

  it("puts the caret in the new tab's field when the last tab closes", async () => {
    core.addTab({ url: "https://only.test/" });
    core.answerAfter("close_tab", 30);
    const { user } = await startShell();
    await user.keyboard("{Control>}w{/Control}");
    await waitFor(() => expect(core.tabs.map((tab) => tab.url)).toEqual([""]));
    await waitFor(() => expect(addressField()).toHaveFocus());
    await user.keyboard("news");
    expect(addressField()).toHaveValue("news");
  });

  it("keeps what is typed while the last tab's replacement is on its way", async () => {
    core.addTab({ url: "https://only.test/" });
    core.answerAfter("close_tab", 40);
    const { user } = await startShell();
    await user.keyboard("{Control>}w{/Control}news");
    await waitFor(() => expect(core.tabs.map((tab) => tab.url)).toEqual([""]));
    // The answer has come: the sidebar shows the new tab.
    await waitFor(() => expect(document.querySelector('.tab-row[data-tab-id="tab-2"]')).not.toBeNull());
    expect(addressField()).toHaveFocus();
    expect(addressField()).toHaveValue("news");
  });

  it("keeps what is typed after Ctrl+T while the new tab is on its way", async () => {
    core.addTab({ url: "https://a.test/", active: true });
    core.answerAfter("create_tab", 40);
    const { user } = await startShell();
    await user.keyboard("{Control>}t{/Control}news");
    await waitFor(() => expect(core.tabs).toHaveLength(2));
    await waitFor(() => expect(document.querySelector('.tab-row[data-tab-id="tab-2"]')).not.toBeNull());
    expect(addressField()).toHaveFocus();
    expect(addressField()).toHaveValue("news");
  });

  // Enter pressed before the core has answered the key that asked for a new tab: the address
  // goes to that tab once it is there, never to the tab that was active when Enter was pressed.
  it.each([
    {
      name: "after Ctrl+T",
      keys: "{Control>}t{/Control}news.test{Enter}",
      before: [{ url: "https://a.test/", active: true }],
      late: "create_tab" as const,
      fails: false,
      after: ["https://a.test/", "https://news.test/"],
    },
    {
      name: "after the last tab's Ctrl+W",
      keys: "{Control>}w{/Control}news.test{Enter}",
      before: [{ url: "https://only.test/", active: true }],
      late: "close_tab" as const,
      fails: false,
      after: ["https://news.test/"],
    },
    {
      name: "after a Ctrl+T the core refuses",
      keys: "{Control>}t{/Control}news.test{Enter}",
      before: [{ url: "https://a.test/", active: true }],
      late: "create_tab" as const,
      fails: true,
      after: ["https://a.test/"],
    },
  ])("sends an address typed $name to the new tab", async ({ keys, before, late, fails, after }) => {
    for (const tab of before) core.addTab(tab);
    if (fails)
      core.handle("create_tab", () => {
        throw "Browser state is unavailable";
      });
    const { user } = await startShell();
    const answer = core.holdAnswers(late);
    await user.keyboard(keys);
    // Enter was pressed while the answer was on its way; nothing went to the tab active then.
    expect(core.callsTo(late)).toHaveLength(1);
    expect(core.callsTo("navigate")).toEqual([]);
    await act(async () => answer());
    if (fails) {
      // No tab came: the field shows the active tab's address again, and nothing is sent.
      expect(await screen.findByText("Browser state is unavailable")).toBeInTheDocument();
      expect(addressField()).toHaveValue("https://a.test/");
      expect(core.callsTo("navigate")).toEqual([]);
    } else {
      await waitFor(() => expect(core.callsTo("navigate")).toHaveLength(1));
      expect(core.callsTo("navigate")[0].tabId).toBe(core.activeTabId);
    }
    expect(core.tabs.map((tab) => tab.url)).toEqual(after);
  });

  it("keeps the caret where it was when another tab than the last closes", async () => {
    core.addTab({ url: "https://a.test/" });
    core.addTab({ url: "https://b.test/", active: true });
    const { user } = await startShell();
    await user.keyboard("{Control>}w{/Control}");
    await waitFor(() => expect(addressField()).toHaveValue("https://a.test/"));
    expect(addressField()).not.toHaveFocus();
  });

  /** A shell with the caret in its address field whose `navigate` answers only on `answerAddress`. */
  async function startWithAddressHeld() {
    core.addTab({ url: "https://a.test/", active: true });
    let answer = (_: null) => {};
    core.handle("navigate", () => new Promise<null>((resolve) => (answer = resolve)));
    const { user } = await startShell();
    await user.click(addressField());
    const answerAddress = () =>
      act(async () => {
        answer(null);
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    return { user, answerAddress };
  }

  it.each([
    ["Ctrl+L", (user: UserEvent) => user.keyboard("{Control>}l{/Control}")],
    ["a click on the field", (user: UserEvent) => user.click(addressField())],
  ])("keeps the caret in the field when %s and typing follow Enter before the page has loaded", async (_, back) => {
    const { user, answerAddress } = await startWithAddressHeld();
    await user.keyboard("b.test{Enter}");
    await back(user);
    await user.keyboard("next");
    // The core hears it after the address, before the address is answered.
    expect(core.callsTo("navigate")).toHaveLength(1);
    expect(core.callsTo("claim_keyboard")).toHaveLength(1);
    await answerAddress();
    expect(addressField()).toHaveFocus();
    expect(addressField()).toHaveValue("next");
  });

  it("keeps the caret in the field when a press on it made after Enter is handled before Enter", async () => {
    const { user, answerAddress } = await startWithAddressHeld();
    await user.keyboard("b.test");
    // The view hands over pointer presses apart from keys: the press, made after Enter (its
    // time says so), arrives first.
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    Object.defineProperty(press, "timeStamp", { value: new KeyboardEvent("keydown").timeStamp + 60_000 });
    act(() => void addressField().dispatchEvent(press));
    expect(core.callsTo("claim_keyboard")).toHaveLength(0);
    await user.keyboard("{Enter}");
    await waitFor(() => expect(core.callsTo("claim_keyboard")).toHaveLength(1));
    // After the address: the core counts claims from the address on.
    const names = core.calls.map((call) => call.name);
    expect(names.indexOf("navigate")).toBeLessThan(names.indexOf("claim_keyboard"));
    await answerAddress();
    expect(addressField()).toHaveFocus();
  });

  it("lets the page take the keyboard when nothing follows Enter", async () => {
    core.addTab({ url: "https://a.test/", active: true });
    core.answerAfter("navigate", 40);
    const { user } = await startShell();
    await user.click(addressField());
    await user.keyboard("b.test{Enter}");
    await waitFor(() => expect(addressField()).not.toHaveFocus());
    expect(core.callsTo("claim_keyboard")).toHaveLength(0);
  });
});
