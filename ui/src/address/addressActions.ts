// The address field: its text, its suggestions, the caret, and the address sent to the active tab.
import type { CommandArgs } from "../bridge/contract";
import { command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { windowCalls } from "../store/door";
import { updateField } from "../store/store";

export const addressActions = perWindow((shell) => {
  const { store, addressInput } = shell;
  const get = store.getState;
  const set = store.setState;
  // New tabs on their way whose address field already takes the typing, and the addresses
  // sent meanwhile (Enter pressed before the core answered), which wait to go to the new tab.
  let newTabsTypedInto = 0;
  let sendsForNewTab: ((arrived: boolean) => void)[] = [];
  // Addresses sent and not answered yet, and whether the user has put the caret back in the
  // address field since the newest was sent (Ctrl+L right after Enter): the core is told, after
  // the address, so the page that loads leaves the keyboard here.
  let sendsWaiting = 0;
  let refocusedSinceSend = false;
  let newestSendPosted = false;
  // When the field was last pressed, by the event's own time: a view takes pointer presses
  // apart from keys, so a press made after Enter can be handled before it.
  let lastFieldPress = Number.NEGATIVE_INFINITY;
  // The user put the caret in the field (a key, the menu, a new tab) and it has not left since.
  // The document may not know it has the keyboard yet when the page just held it, so a report
  // arriving then must not take that for a field nobody types into.
  let caretPlacedByUser = false;
  // Since then: whether the whole text was selected for the typing to replace, and whether the
  // user has typed.
  let selectedForTyping = false;
  let typedSinceCaret = false;
  // Tab changes this window asked for (a switch, a close) whose answers are on their way, and
  // whether the caret was placed while one was: the typing then belongs to the tab it brings.
  let tabChangesOnTheirWay = 0;
  let caretAfterTabChange = false;

  /**
   * The user came back to the field (a key, a press on it) while an address sent is on its way:
   * the page that loads must not take the keyboard from it.
   */
  const takeFieldBack = () => {
    if (sendsWaiting > 0 && !refocusedSinceSend) {
      refocusedSinceSend = true;
      // Heard before the address, the claim would count as the core's starting point.
      if (newestSendPosted) void command(store, "claim_keyboard", {});
    }
  };

  /** A press on the field at `time` (its event's timeStamp). */
  const fieldPressed = (time: number) => {
    lastFieldPress = Math.max(lastFieldPress, time);
    takeFieldBack();
  };

  /** Puts the caret in the address field, its text selected or (`selectAll` false) after it. */
  const focusAddressField = (selectAll = true) => {
    takeFieldBack();
    const input = addressInput.current;
    if (!input) return;
    caretPlacedByUser = true;
    selectedForTyping = selectAll;
    typedSinceCaret = false;
    caretAfterTabChange = tabChangesOnTheirWay > 0;
    input.focus();
    if (selectAll) input.select();
    else input.setSelectionRange(input.value.length, input.value.length);
  };

  /** The user changed the field's text. */
  const addressTyped = () => {
    typedSinceCaret = true;
  };

  /** Brackets a command that may change the active tab, from its sending to its answer's end. */
  const tabChangeSent = () => {
    tabChangesOnTheirWay += 1;
  };
  const tabChangeAnswered = () => {
    tabChangesOnTheirWay -= 1;
    if (tabChangesOnTheirWay === 0) caretAfterTabChange = false;
  };

  /** A press in the page: the field lets the keyboard go. */
  const leaveAddressField = () => addressInput.current?.blur();

  /** The field lost the caret, to the page or anywhere else. */
  const addressFieldLeft = () => {
    caretPlacedByUser = false;
    selectedForTyping = false;
  };

  /**
   * What a snapshot whose active tab is `activeTabId` and shows `url` does to the field: "keep"
   * the user's text, "show" the address, or show it "selected" for the typing to replace.
   * A report about the same tab (its title, its load) must not wipe out an address the user is
   * typing; the field of a new tab on its way took the caret with the key that asked for it,
   * even while the new page view holds the window's keyboard for a moment. An address the user
   * selected (Ctrl+L) and has not typed over yet becomes the newest one, still selected: Ctrl+L
   * pressed right after Ctrl+Tab selects the address of the tab Ctrl+Tab brings, however late its
   * answer comes, and so does typing begun before it came.
   */
  const fieldForSnapshot = (activeTabId: string, url: string): "keep" | "show" | "selected" => {
    const input = addressInput.current;
    if (!input || document.activeElement !== input) return "show";
    if (newTabsTypedInto > 0) return "keep";
    if (!document.hasFocus() && !caretPlacedByUser) return "show";
    if (caretPlacedByUser && selectedForTyping && !typedSinceCaret) {
      // Set here, before the store, so that the field keeps the selection when it draws.
      if (input.value !== url) {
        input.value = url;
        input.select();
      }
      return "selected";
    }
    return activeTabId === get().activeTabId || (typedSinceCaret && caretAfterTabChange) ? "keep" : "show";
  };

  /**
   * A new tab is on its way: its address field takes the caret at the press, emptied, so that
   * what the user types before the core's answer arrives is the new tab's address. Each call
   * is matched by `newTabArrived`.
   */
  const awaitNewTab = () => {
    newTabsTypedInto += 1;
    set({ addressText: "", suggestionsOpen: false });
    focusAddressField();
  };
  /** Matches `awaitNewTab`; `arrived` false when no new tab came (the core refused it). */
  const newTabArrived = (arrived: boolean) => {
    newTabsTypedInto -= 1;
    if (newTabsTypedInto > 0) return;
    const waiting = sendsForNewTab;
    sendsForNewTab = [];
    for (const send of waiting) send(arrived);
  };

  /** The one caller of `navigate`: the core turns the text into an address and loads it in the tab. */
  const navigate = (tabId: string, url: string) => command(store, "navigate", { tabId, url });

  /**
   * Sends an address to the active tab, from the field; `keyTime` is the timeStamp of the key
   * that sent it, where a key did.
   */
  const sendAddress = async (url: string, keyTime?: number) => {
    // Typed into a new tab whose answer is still on its way: the address is that tab's, not the
    // one active now. When no tab came, the field shows the active tab's address again and
    // nothing is sent.
    if (newTabsTypedInto > 0 && !(await new Promise<boolean>((resolve) => sendsForNewTab.push(resolve)))) return;
    const { activeTabId: active, tabs } = get();
    if (!active || !tabs.some((tab) => tab.id === active)) return;
    sendsWaiting += 1;
    refocusedSinceSend = keyTime !== undefined && lastFieldPress > keyTime;
    newestSendPosted = false;
    try {
      set({ suggestionsOpen: false });
      await windowCalls(shell).leaveInternalPage(active);
      set({ statusMessage: "" });
      const answered = navigate(active, url);
      newestSendPosted = true;
      if (refocusedSinceSend) void command(store, "claim_keyboard", {});
      await answered;
      // The page has the keyboard now, unless the user went back to the field meanwhile.
      if (!refocusedSinceSend) addressInput.current?.blur();
    } finally {
      sendsWaiting -= 1;
    }
  };

  const navigateActiveTab = async (url: string, keyTime?: number) => {
    set({ addressText: url, suggestionsOpen: false });
    await sendAddress(url, keyTime);
  };

  /**
   * A row of the popup was pressed: the core loads it in the active tab and gives the page the
   * keyboard. The field lets its list go and shows the address, as after Enter on a row.
   */
  const suggestionChosen = (url: string) => {
    set({ addressText: url, suggestionsOpen: false, statusMessage: "" });
    const active = get().activeTabId;
    if (active) void windowCalls(shell).leaveInternalPage(active);
    addressInput.current?.blur();
  };

  /** Shows, moves or closes the core's suggestions popup; answers whether the core took it. */
  const controlSuggestionsPopup = async (
    args: CommandArgs<"control_address_suggestions_popover">,
    showIf: () => boolean,
  ) => (await command(store, "control_address_suggestions_popover", args, showIf)).ok;

  return {
    navigate,
    focusAddressField,
    fieldPressed,
    controlSuggestionsPopup,
    leaveAddressField,
    addressFieldLeft,
    addressTyped,
    fieldForSnapshot,
    tabChangeSent,
    tabChangeAnswered,
    awaitNewTab,
    newTabArrived,
    sendAddress,
    navigateActiveTab,
    suggestionChosen,
    setAddressText: (text: string) => updateField(store, "addressText", text),
    setSuggestionsOpen: (open: boolean) => updateField(store, "suggestionsOpen", open),
    /** Chooses a suggestion row by its index, or from the one chosen now. */
    selectSuggestion: (index: number | ((index: number) => number)) => updateField(store, "selectedSuggestion", index),
  };
});

export const useAddressActions = () => addressActions(useShell());
