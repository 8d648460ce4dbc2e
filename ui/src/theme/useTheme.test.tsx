import { renderHook, act } from "@testing-library/react";
import { useTheme } from "./useTheme";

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
