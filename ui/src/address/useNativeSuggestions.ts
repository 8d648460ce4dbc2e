// In the shell the suggestions belong in a native popup over the page views,
// which would cover a list drawn in the page.
import { useEffect, useRef, useState } from "react";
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

/** What the popup shows on the screen: its rows and the one drawn selected. */
export interface ShownSuggestions {
  rows: readonly AddressSuggestionRow[];
  selectedIndex: number;
}

/** Whether the popup shows `rows`: the same addresses in the same order. */
export function showsList(shown: ShownSuggestions | null, rows: readonly AddressSuggestionRow[]) {
  return !!shown && shown.rows.length === rows.length && shown.rows.every((row, i) => row.url === rows[i].url);
}

/** Whether the popup shows `rows` with `selected` drawn selected. */
export function showsRows(shown: ShownSuggestions | null, rows: readonly AddressSuggestionRow[], selected: number) {
  return showsList(shown, rows) && shown?.selectedIndex === selected;
}

/**
 * Sends the rows to the core's popup. Answers what the popup shows: the core answers once the
 * screen shows the rows and this interface has handled the keys typed before, so a key handled
 * after that answer was pressed with them on the screen. `shown` is read as a key is handled;
 * `drawn` is the same for what the window draws (the list its field names). Null while the
 * popup shows none.
 */
export function useNativeSuggestions(
  suggestions: AddressSuggestionRow[],
  enabled: boolean,
): { shown: { readonly current: ShownSuggestions | null }; drawn: ShownSuggestions | null } {
  const shown = useRef<ShownSuggestions | null>(null);
  const [drawn, setDrawn] = useState<ShownSuggestions | null>(null);
  const { addressInput: addressInputRef, store } = useShell();
  const { controlSuggestionsPopup } = useAddressActions();
  const { suggestionsOpen, selectedSuggestion } = useShellFields("suggestionsOpen", "selectedSuggestion");
  useEffect(() => {
    if (!enabled) return;
    let cancelled = false;
    const show = (rows: ShownSuggestions | null) => {
      shown.current = rows;
      setDrawn(rows);
    };
    const send = () => {
      const input = addressInputRef.current;
      if (!input || cancelled) return;
      const rect = input.getBoundingClientRect();
      // A field that is not laid out gives no place for the popup.
      if (!(rect.width > 0 && rect.height > 0)) return;
      const rows = suggestionsOpen ? suggestions : [];
      if (rows.length === 0) show(null);
      void controlSuggestionsPopup(
        {
          action: rows.length > 0 ? "show" : "close",
          anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
          rows,
          selectedIndex: selectedSuggestion,
        },
        () => !cancelled,
      ).then((taken) => {
        if (taken && !cancelled && rows.length > 0) show({ rows, selectedIndex: selectedSuggestion });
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
  return { shown, drawn };
}
