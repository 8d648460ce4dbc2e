import { useEffect, useSyncExternalStore } from "react";
import { invokeCommand, isInShell, listenEvent, subscription, type Unlisten } from "../bridge/bridge";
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

// The popup's rows live outside the component: the page subscribes as soon as its script runs,
// before the first render, so that no update the owner sends while the page starts is lost.
let popupState: AddressSuggestionsPayload | null = null;
let stopListening: Unlisten | null = null;
const watchers = new Set<() => void>();

function currentState(): AddressSuggestionsPayload {
  popupState ??= parseInitialPopupState(new URLSearchParams(window.location.search).get("initial"));
  return popupState;
}

/** Starts following the owner's updates; called when the popup's page starts, and again harmlessly. */
export function listenForPopupRows(): void {
  if (stopListening || !isInShell()) return;
  currentState();
  stopListening = subscription(() =>
    listenEvent("browser://address-suggestions", ({ payload }) => {
      popupState = payload;
      watchers.forEach((watcher) => watcher());
    }),
  );
}

/** For tests: the next popup starts from its address again. */
export function resetPopupRows(): void {
  stopListening?.();
  stopListening = null;
  popupState = null;
}

function watch(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** The page of the native suggestions popup: it only shows what the owner window sends. */
export function AddressPopup() {
  useEffect(listenForPopupRows, []);
  const state = useSyncExternalStore(watch, currentState);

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
