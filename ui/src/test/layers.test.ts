// The interface's floors: the store at the bottom knows no feature, only the
// features' named actions change its fields, and nothing but the entry point
// reaches up into the window's frame (app/). Each folder imports only the floors
// below it; a feature that needs one above it asks through the window's calls
// (store/door.ts), which the frame answers.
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
    // Static imports and re-exports, and a module loaded later (`import("…")`) as well.
    for (const match of text.matchAll(/^(?:import|export)[^"';]*?["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']/gm)) {
      const target = match[1] ?? match[2];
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

// Top down. A source belongs to the longest folder (or file) named here that starts its path.
// The pages hold the others' pieces (the settings manage the bookmarks), the tab sidebar holds
// the bookmarks panel and the page tools, the toolbar holds the address field and the star;
// the action list only names the actions (the frame runs them) and sits below them all.
const FLOORS: readonly (readonly string[])[] = [
  ["main.tsx"],
  ["app/"],
  ["pages/"],
  ["tabs/"],
  ["toolbar/"],
  ["bookmarks/"],
  ["address/"],
  ["shortcuts/"],
  ["actions/"],
  ["theme/", "ui/", "styles/", "textSizes"],
  ["store/"],
  ["bookmarks/model"],
  ["bookmarks/normalize"],
  ["prefs/"],
  ["tabs/model/"],
  ["tree/"],
  ["bridge/"],
];

/** The floor (0 at the top) and the folder a path belongs to; null for a path no floor names. */
function placeOf(path: string): { floor: number; folder: string } | null {
  let best: { floor: number; folder: string } | null = null;
  FLOORS.forEach((folders, floor) => {
    for (const folder of folders) {
      if (path.startsWith(folder) && (!best || folder.length > best.folder.length)) best = { floor, folder };
    }
  });
  return best;
}

/** The imports that break the order: up a floor, or across to another folder of the same floor. */
function importsAgainstTheOrder(bySource: Array<[string, string[]]>): string[] {
  return bySource.flatMap(([path, imported]) => {
    const from = placeOf(path);
    if (!from) return [`${path} is on no floor`];
    return imported.flatMap((target) => {
      const to = placeOf(target);
      if (!to) return [`${path} imports ${target}, on no floor`];
      if (to.folder === from.folder || to.floor > from.floor) return [];
      return [`${path} imports ${target}`];
    });
  });
}

const actionFile = (path: string) => path.startsWith("store/") || /Actions\.ts$/.test(path);

/**
 * The writes to the store outside the named actions, by any name: the store's setter and
 * `updateField` are not even named elsewhere (a call, a copy, a destructuring, a key); no file
 * outside the store hands either on under another name; and an action file calls its own
 * copy of the setter and never passes it on.
 */
function writesOutsideTheActions(files: Array<[string, string]>): string[] {
  return files.flatMap(([path, text]) => {
    if (path.startsWith("store/")) return [];
    const found: string[] = [];
    if (!actionFile(path) && /\b(setState|updateField)\b/.test(text)) found.push(`${path} names the store's setter`);
    const exports = text.match(
      /^export\b[^;\n]*\b(?:setState|updateField)\b.*|^export\s*\{[^}]*\b(?:setState|updateField)\b[^}]*\}/gm,
    );
    for (const line of exports ?? []) found.push(`${path} hands on the store's setter: ${line.trim()}`);
    if (!actionFile(path)) return found;
    const copies = [
      ...text.matchAll(/\bconst\s+(\w+)\s*=\s*[\w.]+\.setState\s*;/g),
      ...text.matchAll(/\bsetState\s*:\s*(\w+)/g),
    ].map((match) => match[1]);
    for (const name of copies) {
      const uses = [...text.matchAll(new RegExp(`\\b${name}\\b(?!\\s*[(=:])`, "g"))];
      // The copy's own definition is one mention that is not a call.
      const passedOn = uses.filter(
        (use) => !/(?:\b(?:const|let|var)\s+|\bsetState\s*:\s*)$/.test(text.slice(0, use.index)),
      );
      if (passedOn.length > 0) found.push(`${path} passes on its copy of the store's setter (${name})`);
    }
    for (const match of text.matchAll(/\.setState\b(?!\s*\()/g)) {
      const line = text.slice(text.lastIndexOf("\n", match.index) + 1, text.indexOf("\n", match.index));
      if (!/^\s*const\s+\w+\s*=\s*[\w.]+\.setState\s*;\s*$/.test(line))
        found.push(`${path} takes the store's setter outside a call: ${line.trim()}`);
    }
    return found;
  });
}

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
    const files = Object.entries(sources).map(([key, text]) => [key.replace(/^\.\.\//, ""), text] as [string, string]);
    expect(writesOutsideTheActions(files)).toEqual([]);
  });

  it("keeps every import to the floors below, or to its own folder", () => {
    expect(importsAgainstTheOrder(importsBySource())).toEqual([]);
  });
});
