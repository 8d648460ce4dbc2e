import { useEffect } from "react";
import type { ThemePreference } from "../prefs/preferences";

const LIGHT_QUERY = "(prefers-color-scheme: light)";

/** Puts the chosen theme on the document; "system" follows the system's scheme. */
export function useTheme(preference: ThemePreference): void {
  useEffect(() => {
    const root = document.documentElement;
    if (preference !== "system") {
      root.dataset.theme = preference;
      return;
    }
    if (typeof window.matchMedia !== "function") {
      root.dataset.theme = "light";
      return;
    }
    const query = window.matchMedia(LIGHT_QUERY);
    const apply = () => {
      root.dataset.theme = query.matches ? "light" : "dark";
    };
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [preference]);
}
