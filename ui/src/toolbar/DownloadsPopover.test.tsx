import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FakeCore } from "../test/fakeBridge";
import type { DownloadEntry } from "../bridge/types";
import { createShell, ShellProvider, type Shell } from "../store/context";
import { Toolbar } from "./Toolbar";

let core: FakeCore;
let shell: Shell;
beforeEach(() => {
  core = new FakeCore().install();
  shell = createShell();
  // Outside the desktop shell's native popovers: the interface draws the list itself.
  shell.store.setState({ inShell: true, nativeMode: false });
});
afterEach(() => core.uninstall());

function entry(n: number, status: DownloadEntry["status"], bytesReceived = 0): DownloadEntry {
  return {
    id: `download-${n}`,
    url: `https://files.test/${n}`,
    filename: `file-${n}.zip`,
    path: `/d/file-${n}.zip`,
    status,
    bytesReceived,
  };
}

function start(downloads: DownloadEntry[]) {
  shell.store.setState({ downloads });
  const user = userEvent.setup();
  render(
    <ShellProvider shell={shell}>
      <Toolbar />
      <p>outside</p>
    </ShellProvider>,
  );
  return user;
}

const trigger = () => screen.getByRole("button", { name: /^Recent downloads/ });
const panel = () => screen.queryByRole("dialog", { name: "Recent downloads" });

describe("in-page downloads popover", () => {
  it("says so when there are no downloads", async () => {
    const user = start([]);
    expect(trigger()).toHaveAttribute("aria-controls", "downloads-popover");
    await user.click(trigger());
    expect(panel()).toHaveAttribute("id", "downloads-popover");
    expect(within(panel()!).getByRole("heading")).toHaveTextContent("recent download history");
    expect(within(panel()!).queryAllByRole("listitem")).toHaveLength(0);
    expect(core.callsTo("control_downloads_popover")).toHaveLength(0);
  });

  it("lists the newest eight with their states, and reveals only finished ones", async () => {
    const list = [entry(12, "downloading", 1234567), entry(11, "failed"), entry(10, "completed")];
    for (let n = 9; n >= 1; n--) list.push(entry(n, "completed"));
    const user = start(list);
    await user.click(trigger());
    const dialog = panel()!;
    expect(within(dialog).getByText("Downloads")).toBeInTheDocument();
    expect(within(dialog).getByText("12 items")).toBeInTheDocument();
    const rows = within(dialog).getAllByRole("listitem");
    expect(rows).toHaveLength(8);
    expect(rows[0].querySelector(".download-status-downloading")).toHaveTextContent(
      `Downloading · ${(1234567).toLocaleString()} bytes`,
    );
    expect(within(rows[0]).getByRole("progressbar", { name: "Downloading file-12.zip" })).toBeInTheDocument();
    expect(within(rows[0]).getByTitle("file-12.zip")).toHaveTextContent("file-12.zip");
    expect(rows[1].querySelector(".download-status-failed")).toHaveTextContent("Failed");
    expect(within(rows[1]).getByRole("button", { name: "Reveal file-11.zip" })).toBeDisabled();
    expect(within(rows[0]).getByRole("button", { name: "Reveal file-12.zip" })).toBeDisabled();
    const reveal = within(rows[2]).getByRole("button", { name: "Reveal file-10.zip" });
    expect(rows[2].querySelector(".download-status-completed")).toHaveTextContent("Complete");
    expect(reveal).toHaveAttribute("title", "Show in Files");
    await user.click(reveal);
    expect(core.callsTo("reveal_download")).toEqual([{ downloadId: "download-10" }]);
  });

  it("counts one item as an item and shows a failed reveal in the status line", async () => {
    core.handle("reveal_download", () => {
      throw "The downloaded file no longer exists";
    });
    const user = start([entry(1, "completed")]);
    await user.click(trigger());
    expect(within(panel()!).getByText("1 item")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Reveal file-1.zip" }));
    expect(shell.store.getState().statusMessage).toBe("The downloaded file no longer exists");
  });

  it("closes on Escape, on a press outside, and on its button", async () => {
    const user = start([entry(1, "completed")]);
    await user.click(trigger());
    expect(panel()).not.toBeNull();
    // A press inside keeps it.
    await user.click(within(panel()!).getByText("Downloads"));
    expect(panel()).not.toBeNull();
    await user.keyboard("{Escape}");
    expect(panel()).toBeNull();

    await user.click(trigger());
    await user.click(screen.getByText("outside"));
    expect(panel()).toBeNull();

    await user.click(trigger());
    expect(trigger()).toHaveAttribute("aria-expanded", "true");
    await user.click(trigger());
    expect(panel()).toBeNull();
  });

  it("opens the Downloads page from its footer and closes", async () => {
    const user = start([entry(1, "completed")]);
    await user.click(trigger());
    await user.click(screen.getByRole("button", { name: "View All Downloads" }));
    expect(panel()).toBeNull();
    await waitFor(() => expect(core.callsTo("create_tab")).toHaveLength(1));
  });
});
