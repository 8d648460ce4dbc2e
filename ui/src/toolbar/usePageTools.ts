// The toolbar's native page tools: the security popover and the downloads
// popover. The core draws them; the interface keeps
// its idea of "open" in step by polling while it believes one is open.
import { useEffect, useRef, useState } from "react";
import { useDownloadActions } from "./downloadActions";
import type { PageSecurityInfo, PopoverAnchor } from "../bridge/types";
import { useActiveTab, useShellFields } from "../store/context";
import { usePageToolActions } from "./pageToolActions";

const SECURITY_REFRESH_MS = 1200;
const DOWNLOADS_REFRESH_MS = 500;

export function anchorOf(element: Element | null): PopoverAnchor | null {
  if (!element) return null;
  const rect = element.getBoundingClientRect();
  return { x: rect.left, y: rect.top, width: rect.width, height: rect.height };
}

function originOf(url: string): string {
  try {
    return new URL(url).origin;
  } catch {
    return "";
  }
}

export function provisionalSecurityInfo(url: string): PageSecurityInfo {
  return {
    origin: originOf(url),
    secureHttps: url.startsWith("https:"),
    location: "unknown",
    camera: "unknown",
    microphone: "unknown",
    playingAudio: false,
  };
}

interface SecurityInfoFor {
  tabId: string;
  url: string;
  info: PageSecurityInfo;
}

export function useSecurityPopover() {
  const { toggleSecurityPopover, securityInfo, updateSecurityPopover } = usePageToolActions();
  const activeTab = useActiveTab();
  const [open, setOpen] = useState(false);
  const [held, setHeld] = useState<SecurityInfoFor | null>(null);
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const tabId = activeTab?.id ?? "";
  const url = activeTab?.url ?? "";

  const toggle = async () => {
    const anchor = anchorOf(buttonRef.current);
    if (!anchor || !url) return;
    const info = open && held && held.tabId === tabId && held.url === url ? held.info : provisionalSecurityInfo(url);
    const shown = await toggleSecurityPopover(anchor, info);
    if (shown === null) return;
    setOpen(shown);
    if (!shown) setHeld(null);
  };

  useEffect(() => {
    if (!open || !tabId || !url) return;
    let stopped = false;
    const refresh = async () => {
      try {
        const info = await securityInfo(tabId);
        if (stopped) return;
        setHeld({ tabId, url, info });
        const anchor = anchorOf(buttonRef.current);
        if (!anchor) return;
        const shown = await updateSecurityPopover(anchor, info);
        if (!stopped) setOpen(shown);
      } catch {
        // The popover may have closed with its page; the next press starts afresh.
        if (!stopped) setHeld(null);
      }
    };
    void refresh();
    const timer = window.setInterval(() => void refresh(), SECURITY_REFRESH_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [open, tabId, url, securityInfo, updateSecurityPopover]);

  // Any press or Escape in the interface means the native popover has gone.
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && close();
    window.addEventListener("pointerdown", close, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", close, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [open]);

  return { open, toggle, buttonRef };
}

/** Keeps the native downloads popover closed, or refreshed while it is open. */
export function useNativeDownloadsPopover(): void {
  const { setDownloadsPopoverOpen, closeNativePopover, refreshNativePopover } = useDownloadActions();
  const { nativeMode, downloadsPopoverOpen, downloads } = useShellFields(
    "nativeMode",
    "downloadsPopoverOpen",
    "downloads",
  );
  // Closed once as the popover is marked closed, not again at each change of the downloads: a
  // download that moves on while a press's "toggle" is on its way would close what it opens.
  useEffect(() => {
    if (!nativeMode || downloadsPopoverOpen) return;
    const anchor = anchorOf(document.querySelector(".downloads-trigger"));
    if (!anchor) return;
    let stopped = false;
    void closeNativePopover(anchor, () => !stopped);
    return () => {
      stopped = true;
    };
  }, [nativeMode, downloadsPopoverOpen, closeNativePopover]);

  useEffect(() => {
    if (!nativeMode || !downloadsPopoverOpen) return;
    let stopped = false;
    const refresh = async () => {
      const anchor = anchorOf(document.querySelector(".downloads-trigger"));
      if (!anchor) return;
      const shown = await refreshNativePopover(anchor, () => !stopped);
      if (shown !== null && !stopped) setDownloadsPopoverOpen(shown);
    };
    void refresh();
    const timer = window.setInterval(() => void refresh(), DOWNLOADS_REFRESH_MS);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
  }, [nativeMode, downloadsPopoverOpen, downloads, setDownloadsPopoverOpen, refreshNativePopover]);
}
