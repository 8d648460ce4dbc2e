// In the shell the suggestions belong in a native popup over the page views,
// which would cover a list drawn in the page. The core's popup is switched on
// here once it exists; until then the in-page list serves in the shell too.
import { useEffect } from "react";
import { invokeCommand, listenWindowGeometry, subscription } from "../bridge/bridge";
import type { AddressSuggestionRow } from "../bridge/types";
import { useActions, useShell, useShellFields } from "../shell/context";

let popupReady = false;

export function nativeSuggestionsPopupReady(): boolean {
  return popupReady;
}

/** Switches the shell to the core's suggestions popup (and back, for tests). */
export function setNativeSuggestionsPopupReady(ready: boolean): void {
  popupReady = ready;
}

export function useNativeSuggestions(suggestions: AddressSuggestionRow[], enabled: boolean): void {
  const { addressInput: addressInputRef } = useShell();
  const { reportError } = useActions();
  const { suggestionsOpen, selectedSuggestion } = useShellFields("suggestionsOpen", "selectedSuggestion");
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    const send = () => {
      const input = addressInputRef.current;
      if (!input || cancelled) return;
      const rect = input.getBoundingClientRect();
      const rows = suggestionsOpen ? suggestions : [];
      invokeCommand("control_address_suggestions_popover", {
        action: rows.length > 0 ? "show" : "close",
        anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
        rows,
        selectedIndex: selectedSuggestion,
      }).catch((error) => !cancelled && reportError(error));
    };
    send();
    const stopFollowing = suggestionsOpen ? subscription(() => listenWindowGeometry(send), reportError) : undefined;
    return () => {
      cancelled = true;
      stopFollowing?.();
    };
  }, [enabled, suggestions, suggestionsOpen, selectedSuggestion, addressInputRef, reportError]);
}
