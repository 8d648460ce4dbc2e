import { useEffect, useState } from "react";
import { invokeCommand, isInShell, listenEvent, subscription } from "../bridge/bridge";
import type { AddressSuggestionsPayload } from "../bridge/types";
import { SuggestionRows } from "./SuggestionRows";

export function parseInitialPopupState(text: string | null): AddressSuggestionsPayload {
  const empty = { rows: [], selectedIndex: 0 };
  if (text === null) return empty;
  try {
    const value = JSON.parse(text) as Partial<AddressSuggestionsPayload> | null;
    return {
      rows: Array.isArray(value?.rows) ? value.rows : [],
      selectedIndex: typeof value?.selectedIndex === "number" ? value.selectedIndex : 0,
    };
  } catch {
    return empty;
  }
}

/** The page of the native suggestions popup: it only shows what the owner window sends. */
export function AddressPopup() {
  const [state, setState] = useState(() =>
    parseInitialPopupState(new URLSearchParams(window.location.search).get("initial")),
  );

  useEffect(() => {
    if (!isInShell()) return;
    return subscription(() => listenEvent("browser://address-suggestions", ({ payload }) => setState(payload)));
  }, []);

  return (
    <div className="address-popup" role="listbox" aria-label="Bookmarks and history suggestions">
      <SuggestionRows
        rows={state.rows}
        selectedIndex={state.selectedIndex}
        onChoose={(row) => {
          invokeCommand("select_address_suggestion", { url: row.url }).catch(() => undefined);
        }}
      />
    </div>
  );
}
