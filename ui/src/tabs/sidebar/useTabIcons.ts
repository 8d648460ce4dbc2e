// Asks the core for each website tab's icon once per address, shortly after
// the tab finished loading it.
import { useEffect, useRef } from "react";
import { invokeCommand } from "../../bridge/bridge";
import { useActions, useShellFields } from "../../shell/context";

const ICON_DELAY_MS = 100;

export function useTabIcons(): void {
  const { update } = useActions();
  const { tabs, inShell } = useShellFields("tabs", "inShell");
  const requested = useRef(new Set<string>());
  const timers = useRef(new Map<ReturnType<typeof setTimeout>, string>());

  useEffect(() => {
    if (!inShell) return;
    for (const tab of tabs) {
      if (tab.loading || !/^https?:/i.test(tab.url)) continue;
      const key = `${tab.id}:${tab.url}`;
      if (requested.current.has(key)) continue;
      requested.current.add(key);
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        // A failure is not retried: a page that cannot answer would otherwise be asked again
        // on every change of the tab list. A new address asks afresh.
        invokeCommand("get_tab_favicon", { tabId: tab.id }).then(
          (icon) => {
            if (icon) update("tabImages", (images) => ({ ...images, [tab.id]: icon }));
          },
          () => undefined,
        );
      }, ICON_DELAY_MS);
      timers.current.set(timer, key);
    }
  }, [tabs, inShell, update]);

  useEffect(() => {
    const pending = timers.current;
    const asked = requested;
    return () => {
      // A request that never went out is asked again by the next mount.
      for (const [timer, key] of pending) {
        clearTimeout(timer);
        asked.current.delete(key);
      }
      pending.clear();
    };
  }, []);
}
