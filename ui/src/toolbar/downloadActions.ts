// The downloads: the toolbar's popover (drawn by the core in the shell) and revealing a file.
import type { DownloadEntry, PopoverAnchor } from "../bridge/types";
import { command } from "../store/commands";
import { perWindow, useShell } from "../store/context";
import { updateField } from "../store/store";

export const downloadActions = perWindow(({ store }) => {
  const get = store.getState;
  const set = store.setState;

  /** Opens the popover, or (`toggle`) closes it when it is open. */
  const openDownloadsPopover = async (toggle = true) => {
    if (!get().nativeMode) {
      set((state) => ({ downloadsPopoverOpen: toggle ? !state.downloadsPopoverOpen : true }));
      return;
    }
    const button = document.querySelector(".downloads-trigger");
    if (!button) return;
    const rect = button.getBoundingClientRect();
    const shown = await command(store, "control_downloads_popover", {
      action: toggle ? "toggle" : "show",
      anchor: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
    });
    if (shown.ok) set({ downloadsPopoverOpen: shown.value });
  };

  /** Start-up: the downloads so far; answers whether they came. */
  const loadDownloads = async (showIf: () => boolean) => {
    const answer = await command(store, "get_downloads", {}, showIf);
    if (answer.ok) set({ downloads: answer.value });
    return answer.ok;
  };

  /** Closes the core's popover; a failure is shown while `showIf` says so. */
  const closeNativePopover = (anchor: PopoverAnchor, showIf: () => boolean) =>
    command(store, "control_downloads_popover", { action: "close", anchor }, showIf);

  /** Asks the core's popover to draw the downloads again; answers whether it is still open, or null after a failure. */
  const refreshNativePopover = async (anchor: PopoverAnchor, showIf: () => boolean) => {
    const shown = await command(store, "control_downloads_popover", { action: "update", anchor }, showIf);
    return shown.ok ? shown.value : null;
  };

  return {
    openDownloadsPopover,
    loadDownloads,
    closeNativePopover,
    refreshNativePopover,
    /** Whether the popover is open, as the core or a press outside it says. */
    setDownloadsPopoverOpen: (open: boolean) => updateField(store, "downloadsPopoverOpen", open),
    revealDownload: async (downloadId: string) => {
      await command(store, "reveal_download", { downloadId });
    },
    showDownloads: (downloads: DownloadEntry[]) => set({ downloads }),
  };
});

export const useDownloadActions = () => downloadActions(useShell());
