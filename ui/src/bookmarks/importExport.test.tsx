import { act, render, screen, waitFor } from "@testing-library/react";
import { FakeCore } from "../test/fakeBridge";
import { BrowserShell } from "../app/BrowserShell";

let core: FakeCore;

beforeEach(() => {
  core = new FakeCore().install();
  core.addTab();
});

afterEach(() => core.uninstall());

async function startShell() {
  render(<BrowserShell />);
  await waitFor(() => expect(core.callsTo("get_downloads")).toHaveLength(1));
}

describe("bookmark import and export from the application menu", () => {
  it("imports the chosen file through the open panel and shows the new tree", async () => {
    const imported = [{ id: "i", type: "bookmark" as const, title: "Imported", url: "https://imported.test/" }];
    core.handle("import_bookmarks_html", () => imported);
    await startShell();

    core.openPanelAnswer = null;
    act(() => core.emit("browser://import-bookmarks", null));
    await waitFor(() => expect(core.callsTo("plugin:dialog|open" as never)).toHaveLength(1));
    expect(core.callsTo("plugin:dialog|open" as never)[0]).toEqual({
      filters: [{ name: "Netscape Bookmarks", extensions: ["html", "htm"] }],
      multiple: false,
      directory: false,
    });
    expect(core.callsTo("import_bookmarks_html")).toHaveLength(0);

    core.openPanelAnswer = "/home/user/bookmarks.html";
    act(() => core.emit("browser://import-bookmarks", null));
    expect(await screen.findByText("Bookmarks imported.")).toBeInTheDocument();
    expect(core.callsTo("import_bookmarks_html")).toEqual([{ path: "/home/user/bookmarks.html" }]);
    // The core stored the tree it answered: it is not sent back.
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(core.callsTo("save_bookmarks")).toHaveLength(0);
  });

  it("exports to the path of the save panel, and shows a failure", async () => {
    core.handle("export_bookmarks_html", () => null);
    await startShell();
    core.savePanelAnswer = "/tmp/out.html";
    act(() => core.emit("browser://export-bookmarks", null));
    expect(await screen.findByText("Bookmarks exported.")).toBeInTheDocument();
    expect(core.callsTo("plugin:dialog|save" as never)).toEqual([
      { defaultPath: "bookmarks.html", filters: [{ name: "Netscape Bookmarks", extensions: ["html"] }] },
    ]);
    expect(core.callsTo("export_bookmarks_html")).toEqual([{ path: "/tmp/out.html" }]);

    core.handle("export_bookmarks_html", () => {
      throw "Permission denied (os error 13)";
    });
    act(() => core.emit("browser://export-bookmarks", null));
    expect(await screen.findByText("Permission denied (os error 13)")).toBeInTheDocument();
  });
});
