// In the shell the suggestions belong in a native popup over the page views,
// which would cover a list drawn in the page.
import { useEffect, useRef } from "react";
import { isBuilt } from "../bridge/availability";
import { listenWindowGeometry, subscription } from "../bridge/bridge";
import { showFailure } from "../store/commands";
import { useAddressActions } from "./addressActions";
import type { AddressSuggestionRow } from "../bridge/types";
import { useShell, useShellFields } from "../store/context";

let inPageForTests = false;

/** Whether the core shows the suggestions in its popup; the in-page list serves otherwise. */
export function nativeSuggestionsPopupReady(): boolean {
  return !inPageForTests && isBuilt("control_address_suggestions_popover");
}

/** For tests of the in-page list: the shell draws it instead of asking for the popup. */
export function drawSuggestionsInPage(inPage: boolean): void {
  inPageForTests = inPage;
}

/** Whether the popup shows `rows`, the same addresses in the same order. */
export function showsRows(shown: readonly AddressSuggestionRow[] | null, rows: readonly AddressSuggestionRow[]) {
  return !!shown && shown.length === rows.length && shown.every((row, i) => row.url === rows[i].url);
}

/**
 * Sends the rows to the core's popup. Answers the rows the popup shows (the core answers once
 * its page shows them): null while it shows none.
 */
export function useNativeSuggestions(
  suggestions: AddressSuggestionRow[],
  enabled: boolean,
): { readonly current: readonly AddressSuggestionRow[] | null } {
  const shown = useRef<readonly AddressSuggestionRow[] | null>(null);
  const { addressInput: addressInputRef, store } = useShell();
  const { controlSuggestionsPopup } = useAddressActions();
  const { suggestionsOpen, selectedSuggestion } = useShellFields("suggestionsOpen", "selectedSuggestion");
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    const send = () => {
      const input = addressInputRef.current;
      if (!input || cancelled) return;
      const rect = input.getBoundingClientRect();
      // A field that is not laid out gives no place for the popup.
      if (!(rect.width > 0 && rect.height > 0)) return;
      const rows = suggestionsOpen ? suggestions : [];
      if (rows.length === 0) shown.current = null;
      void controlSuggestionsPopup(
        {
          action: rows.length > 0 ? "show" : "close",
          anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
          rows,
          selectedIndex: selectedSuggestion,
        },
        () => !cancelled,
      ).then((taken) => {
        if (taken && !cancelled && rows.length > 0) shown.current = rows;
      });
    };
    send();
    const stopFollowing = suggestionsOpen
      ? subscription(
          () => listenWindowGeometry(send),
          (message) => showFailure(store, message),
        )
      : undefined;
    return () => {
      cancelled = true;
      stopFollowing?.();
    };
  }, [enabled, suggestions, suggestionsOpen, selectedSuggestion, addressInputRef, store, controlSuggestionsPopup]);
  return shown;
}
