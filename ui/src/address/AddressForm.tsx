import { useEffect, useMemo, useRef, type FormEvent, type KeyboardEvent, type RefObject } from "react";
import { Shield, ShieldCheck, Star } from "lucide-react";
import type { AddressSuggestionRow } from "../bridge/types";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { useActiveTab, useShell, useShellFields } from "../store/context";
import { useAddressActions } from "./addressActions";
import { computeAddressSuggestions, isBookmarked, wrapIndex } from "./suggestions";
import { SuggestionRows } from "./SuggestionRows";
import { useNativeSuggestions, nativeSuggestionsPopupReady, showsList, showsRows } from "./useNativeSuggestions";

/** How long the list stays after the field is left, so that a press on one of its rows counts. */
export const BLUR_CLOSE_DELAY_MS = 100;

interface Props {
  security?: { open: boolean; toggle(): Promise<void>; buttonRef: RefObject<HTMLButtonElement | null> };
  onBookmark?: () => void;
}

const NO_SUGGESTIONS: AddressSuggestionRow[] = [];

export function AddressForm({ security, onBookmark }: Props) {
  const securityOpen = security?.open ?? false;
  const { addressInput } = useShell();
  const actions = useAddressActions();
  const activeTab = useActiveTab();
  const { addressText, suggestionsOpen, selectedSuggestion, bookmarks, history, nativeMode } = useShellFields(
    "addressText",
    "suggestionsOpen",
    "selectedSuggestion",
    "bookmarks",
    "history",
    "nativeMode",
  );
  const { setAddressText, setSuggestionsOpen, selectSuggestion: setSelectedSuggestion } = actions;
  // Worked out only while the list is open: the rest of the time the field holds the page's
  // address, and matching it against every bookmark at each navigation and each new tree was
  // most of what a tree of 200,000 bookmarks cost the window.
  const suggestions = useMemo(
    () => (suggestionsOpen ? computeAddressSuggestions(addressText, bookmarks.nodes, history) : NO_SUGGESTIONS),
    [suggestionsOpen, addressText, bookmarks.nodes, history],
  );
  const popupInShell = nativeMode && nativeSuggestionsPopupReady();
  const { shown: popupRows, drawn: popupDrawn } = useNativeSuggestions(suggestions, popupInShell);

  const blurTimer = useRef<number | undefined>(undefined);
  const selectOnRelease = useRef(false);
  const pressedSinceFocus = useRef(false);
  useEffect(() => () => window.clearTimeout(blurTimer.current), []);

  const hasAddress = !!activeTab?.url;
  const bookmarked = hasAddress && isBookmarked(bookmarks.nodes, activeTab.url);
  const listShown = !popupInShell && suggestionsOpen && suggestions.length > 0;
  // The core's popup counts as the field's list once the screen shows its rows, and its active
  // row is the one the screen shows selected.
  const expanded = suggestionsOpen && suggestions.length > 0 && (!popupInShell || showsList(popupDrawn, suggestions));
  const activeRow = popupInShell ? popupDrawn?.selectedIndex : selectedSuggestion;

  // Enter opens the row the user sees selected: the popup must show the rows of the field's
  // text with that row drawn selected. Without such a list on screen Enter sends what the field
  // holds.
  const rowsOnScreen = () => !popupInShell || showsRows(popupRows.current, suggestions, selectedSuggestion);

  const choose = (row: AddressSuggestionRow, keyTime?: number) => {
    setAddressText(row.url);
    setSuggestionsOpen(false);
    void actions.navigateActiveTab(row.url, keyTime);
  };

  // The time of the Enter that submits the form, for the address it sends.
  const enterTime = useRef<number | undefined>(undefined);
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void actions.sendAddress(addressText, enterTime.current);
    enterTime.current = undefined;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const count = suggestions.length;
    if (event.key === "Enter") enterTime.current = event.timeStamp;
    if ((event.key === "ArrowDown" || event.key === "ArrowUp") && suggestionsOpen && count > 0) {
      event.preventDefault();
      setSelectedSuggestion((index) => wrapIndex(index, event.key === "ArrowDown" ? 1 : -1, count));
    } else if (event.key === "Escape" && suggestionsOpen) {
      event.preventDefault();
      setSuggestionsOpen(false);
    } else if (event.key === "Enter" && suggestionsOpen && suggestions[selectedSuggestion] && rowsOnScreen()) {
      event.preventDefault();
      choose(suggestions[selectedSuggestion], event.timeStamp);
    }
  };

  return (
    <form className="address-form" role="search" onSubmit={onSubmit}>
      <Button
        className="toolbar-action security-button"
        label="Page security and permissions"
        aria-pressed={securityOpen}
        aria-expanded={securityOpen}
        disabled={!hasAddress}
        ref={security?.buttonRef}
        onClick={() => void security?.toggle()}
      >
        <Icon icon={activeTab?.url.startsWith("https://") ? ShieldCheck : Shield} size={15} />
      </Button>
      <input
        ref={addressInput}
        className="address-input"
        aria-label="Search or enter address"
        placeholder="Search or enter address"
        value={addressText}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        role="combobox"
        aria-autocomplete="list"
        aria-controls="address-suggestions"
        aria-expanded={expanded}
        aria-activedescendant={expanded ? `address-suggestion-${activeRow}` : undefined}
        onChange={(event) => {
          actions.addressTyped();
          setAddressText(event.target.value);
          setSuggestionsOpen(true);
          setSelectedSuggestion(0);
        }}
        onFocus={(event) => {
          // Back in the field before the list's close came due: what is typed now shows its list.
          window.clearTimeout(blurTimer.current);
          pressedSinceFocus.current = false;
          event.currentTarget.select();
        }}
        onMouseDown={(event) => {
          // The field can keep the document's focus while a website holds the keyboard (after
          // an address was sent); the first press after the keyboard comes back counts as the
          // click that focuses it.
          const field = event.currentTarget;
          actions.fieldPressed(event.timeStamp);
          selectOnRelease.current =
            document.activeElement !== field || !document.hasFocus() || !pressedSinceFocus.current;
          pressedSinceFocus.current = true;
        }}
        onMouseUp={(event) => {
          // The click that focuses the field keeps the whole address selected: the release
          // would otherwise drop a caret into it and the typing would append.
          if (!selectOnRelease.current) return;
          selectOnRelease.current = false;
          event.preventDefault();
          event.currentTarget.select();
        }}
        onBlur={() => {
          actions.addressFieldLeft();
          window.clearTimeout(blurTimer.current);
          blurTimer.current = window.setTimeout(() => setSuggestionsOpen(false), BLUR_CLOSE_DELAY_MS);
        }}
        onKeyDown={onKeyDown}
      />
      {listShown && (
        <div
          id="address-suggestions"
          className="address-suggestions"
          role="listbox"
          aria-label="Bookmarks and history suggestions"
        >
          <SuggestionRows
            rows={suggestions}
            selectedIndex={selectedSuggestion}
            onChoose={(row) => choose(row)}
            keepFocus
            idPrefix="address-suggestion-"
          />
        </div>
      )}
      <Button
        className={bookmarked ? "toolbar-action bookmark-star is-bookmarked" : "toolbar-action bookmark-star"}
        label={bookmarked ? "Page bookmarked" : "Bookmark this page"}
        aria-pressed={bookmarked}
        disabled={!hasAddress}
        onClick={() => onBookmark?.()}
      >
        <Icon icon={Star} size={15} filled={bookmarked} />
      </Button>
    </form>
  );
}
