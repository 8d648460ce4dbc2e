import { useEffect, useLayoutEffect, useSyncExternalStore } from "react";
import { invokeCommand, isInShell, listenEvent, subscription, type Unlisten } from "../bridge/bridge";
import type { AddressSuggestionsPayload } from "../bridge/types";
import { readPreference } from "../prefs/preferences";
import { shownTheme } from "../theme/useTheme";
import { SuggestionRows } from "./SuggestionRows";

declare global {
  interface Window {
    /**
     * For the core: settles once the rows the popup holds are in a frame handed on to be drawn,
     * at the size it was given (width and height in pixels).
     */
    __ZUVO_ROWS_DRAWN__?: (width: number, height: number) => Promise<true>;
  }
}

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
// The state the page last committed, and what waits for the rows to reach it.
let renderedState: AddressSuggestionsPayload | null = null;
let stopListening: Unlisten | null = null;
const watchers = new Set<() => void>();

function currentState(): AddressSuggestionsPayload {
  popupState ??= parseInitialPopupState(new URLSearchParams(window.location.search).get("initial"));
  return popupState;
}

// The popup is made once for its window and kept: each list takes the colours the windows show
// now, which the user may have changed since the last.
function followTheme(): void {
  document.documentElement.dataset.theme = shownTheme(readPreference("theme"));
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// The page lays itself out at the size the core gives the popup a moment after it is given.
const sizedAs = (width: number, height: number) =>
  Math.abs(window.innerWidth - width) <= 1 && Math.abs(window.innerHeight - height) <= 1;

/**
 * Settles once the page, at the size given, has committed the rows it holds at the start of a
 * frame, and the frame after has begun: the frame that drew them has been handed on. The core
 * shows the popup only then, so that it never shows an empty box or rows it no longer holds.
 */
async function rowsDrawn(width: number, height: number): Promise<true> {
  do await nextFrame();
  while (renderedState !== currentState() || !sizedAs(width, height));
  await nextFrame();
  return true;
}

/** Starts following the owner's updates; called when the popup's page starts, and again harmlessly. */
export function listenForPopupRows(): void {
  if (stopListening || !isInShell()) return;
  currentState();
  window.__ZUVO_ROWS_DRAWN__ = rowsDrawn;
  stopListening = subscription(() =>
    listenEvent("browser://address-suggestions", ({ payload }) => {
      followTheme();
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
  renderedState = null;
  delete window.__ZUVO_ROWS_DRAWN__;
}

function watch(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

/** The page of the native suggestions popup: it only shows what the owner window sends. */
export function AddressPopup() {
  useEffect(listenForPopupRows, []);
  const state = useSyncExternalStore(watch, currentState);
  useLayoutEffect(() => {
    renderedState = state;
  }, [state]);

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
