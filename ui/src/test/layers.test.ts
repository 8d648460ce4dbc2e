// The interface's floors: the store at the bottom knows no feature, only the
// features' named actions change its fields, and nothing but the entry point
// reaches up into the window's frame (app/).
const sources = import.meta.glob<string>(["../**/*.{ts,tsx}", "!../**/*.test.{ts,tsx}", "!../test/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

/** Each source (its path under src/) with the sources it imports, resolved the same way. */
function importsBySource(): Array<[string, string[]]> {
  return Object.entries(sources).map(([key, text]) => {
    const path = key.replace(/^\.\.\//, "");
    const dir = path.split("/").slice(0, -1);
    const imported: string[] = [];
    for (const match of text.matchAll(/^(?:import|export)[^"';]*?["']([^"']+)["']/gm)) {
      const target = match[1];
      if (!target.startsWith(".")) continue;
      const parts = [...dir];
      for (const part of target.split("/")) {
        if (part === "..") parts.pop();
        else if (part !== ".") parts.push(part);
      }
      imported.push(parts.join("/"));
    }
    return [path, imported];
  });
}

// What the store needs: the bridge's types, the stored preferences and the pure models it holds.
const STORE_MAY_IMPORT = ["store/", "bridge/", "prefs/", "bookmarks/model", "tabs/model/", "tree/"];

describe("the interface's floors", () => {
  it("finds the sources it checks", () => {
    const paths = importsBySource().map(([path]) => path);
    expect(paths).toContain("store/store.ts");
    expect(paths).toContain("app/BrowserShell.tsx");
  });

  it("keeps the store below every feature", () => {
    const above = importsBySource().flatMap(([path, imported]) =>
      path.startsWith("store/")
        ? imported
            .filter((target) => !STORE_MAY_IMPORT.some((floor) => target.startsWith(floor)))
            .map((target) => `${path} imports ${target}`)
        : [],
    );
    expect(above).toEqual([]);
  });

  it("lets only the entry point import the window's frame", () => {
    const upward = importsBySource().flatMap(([path, imported]) =>
      path.startsWith("app/") || path === "main.tsx"
        ? []
        : imported.filter((target) => target.startsWith("app/")).map((target) => `${path} imports ${target}`),
    );
    expect(upward).toEqual([]);
  });

  it("changes the store's fields only in the features' named actions", () => {
    const actionFile = (path: string) => path.startsWith("store/") || /Actions\.ts$/.test(path);
    const writers = Object.entries(sources)
      .map(([key, text]) => [key.replace(/^\.\.\//, ""), text] as const)
      .filter(([path, text]) => !actionFile(path) && /\.setState\(|\bupdateField\b/.test(text))
      .map(([path]) => path);
    expect(writers).toEqual([]);
  });
});
