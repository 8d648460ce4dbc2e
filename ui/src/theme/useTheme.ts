import { useEffect, useLayoutEffect, useState } from "react";
import type { ThemePreference } from "../prefs/preferences";

const LIGHT_QUERY = "(prefers-color-scheme: light)";

/** The colours the window shows: the preference, or the system's scheme for "system". */
export type ShownTheme = "light" | "dark";

function systemTheme(): ShownTheme {
  if (typeof window.matchMedia !== "function") return "light";
  return window.matchMedia(LIGHT_QUERY).matches ? "light" : "dark";
}

/** The colours a preference shows now: "system" follows the system's scheme. */
export function shownTheme(preference: ThemePreference): ShownTheme {
  return preference === "system" ? systemTheme() : preference;
}

/** Puts the chosen theme on the document and answers it; "system" follows the system's scheme. */
export function useTheme(preference: ThemePreference): ShownTheme {
  const [system, setSystem] = useState<ShownTheme>(systemTheme);
  useEffect(() => {
    if (preference !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(LIGHT_QUERY);
    const apply = () => setSystem(query.matches ? "light" : "dark");
    apply();
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [preference]);
  const shown = preference === "system" ? system : preference;
  // Before the frame is drawn, so that no frame shows the scheme before.
  useLayoutEffect(() => {
    document.documentElement.dataset.theme = shown;
  }, [shown]);
  return shown;
}
