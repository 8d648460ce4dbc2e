import { renderHook, act } from "@testing-library/react";
import { KEYS, readPreference } from "../prefs/preferences";
import { useTheme } from "./useTheme";
import indexHtml from "../../index.html?raw";

function fakeSystemScheme(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: light,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      query.matches = next;
      listeners.forEach((listener) => listener());
    },
  };
}

describe("useTheme", () => {
  it("follows the system while the preference is system", () => {
    const system = fakeSystemScheme(false);
    const { rerender } = renderHook(({ pref }) => useTheme(pref), { initialProps: { pref: "system" as const } });
    expect(document.documentElement.dataset.theme).toBe("dark");
    act(() => system.set(true));
    expect(document.documentElement.dataset.theme).toBe("light");
    rerender({ pref: "dark" as never });
    act(() => system.set(true));
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});

describe("the page's early scheme", () => {
  // The script in index.html that sets the stored scheme before the interface's code loads.
  const bootScript = (() => {
    const found = /<script>([\s\S]*?)<\/script>/.exec(indexHtml);
    if (!found) throw new Error("index.html has no early scheme script");
    return found[1];
  })();
  const runBoot = () => new Function(bootScript)();

  afterEach(() => {
    window.localStorage.clear();
    delete document.documentElement.dataset.theme;
    window.history.replaceState({}, "", "/");
  });

  it.each([
    ["dark", false],
    ["dark", true],
    ["light", false],
    ["system", true],
    ["system", false],
    [null, true],
    ["bogus", false],
  ])("agrees with the interface for the stored %s with a light system %s", (stored, light) => {
    fakeSystemScheme(light);
    if (stored !== null) window.localStorage.setItem(KEYS.theme, stored);
    runBoot();
    const early = document.documentElement.dataset.theme;
    renderHook(() => useTheme(readPreference("theme")));
    expect(early).toBe(document.documentElement.dataset.theme);
  });

  it("gives the suggestions popup's page the windows' scheme before it draws", () => {
    fakeSystemScheme(true);
    window.localStorage.setItem(KEYS.theme, "dark");
    window.history.replaceState({}, "", "/?page=address-suggestions");
    runBoot();
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});
