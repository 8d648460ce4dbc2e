import { ArrowLeft, ArrowRight, AppWindow, Columns2, Download, RotateCw, Settings, X } from "lucide-react";
import { AddressForm } from "../address/AddressForm";
import { bookmarkActivePage } from "../bookmarks/useBookmarks";
import { isHttpAddress } from "../shell/snapshot";
import { useActions, useActiveTab, useShell, useShellFields } from "../shell/context";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { FindControl } from "./FindBar";
import { useExternalBrowserMenu, useNativeDownloadsPopover, useSecurityPopover } from "./usePageTools";

export function downloadsLabel(count: number): string {
  return count > 0 ? `Recent downloads, ${count} items` : "Recent downloads";
}

export function downloadsBadge(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export function Toolbar() {
  const { store } = useShell();
  const actions = useActions();
  const activeTab = useActiveTab();
  const { inShell, split, downloads, downloadsPopoverOpen, nativeMode } = useShellFields(
    "inShell",
    "split",
    "downloads",
    "downloadsPopoverOpen",
    "nativeMode",
  );
  const loading = activeTab?.loading ?? false;
  const security = useSecurityPopover();
  const browserMenu = useExternalBrowserMenu();
  useNativeDownloadsPopover();
  return (
    <header className="toolbar">
      <div className="navigation-buttons" role="group" aria-label="Page navigation">
        <Button
          className="nav-button"
          label="Go back"
          disabled={!activeTab?.canGoBack}
          onClick={() => void actions.runTabCommand("go_back")}
        >
          <Icon icon={ArrowLeft} size={16} />
        </Button>
        <Button
          className="nav-button"
          label="Go forward"
          disabled={!activeTab?.canGoForward}
          onClick={() => void actions.runTabCommand("go_forward")}
        >
          <Icon icon={ArrowRight} size={16} />
        </Button>
        <Button
          className="nav-button"
          label={loading ? "Stop loading" : "Reload"}
          onClick={() => void actions.runTabCommand(loading ? "stop_loading" : "reload")}
        >
          <Icon icon={loading ? X : RotateCw} size={15} />
        </Button>
      </div>
      <AddressForm security={security} onBookmark={() => bookmarkActivePage(store)} />
      <div className="toolbar-actions">
        <FindControl />
        <Button
          className="toolbar-action"
          label="Open in another browser"
          aria-haspopup="menu"
          data-toolbar-action="open-in-browser"
          ref={browserMenu.buttonRef}
          disabled={!inShell || !isHttpAddress(activeTab?.url ?? "")}
          onClick={() => void browserMenu.openMenu()}
        >
          <Icon icon={AppWindow} size={16} />
        </Button>
        {split && (
          <Button className="toolbar-action" label="Close split view" onClick={() => void actions.clearSplit()}>
            <Icon icon={Columns2} size={16} />
          </Button>
        )}
        <Button
          className="toolbar-action"
          label="Settings"
          onClick={() => void actions.openInternalPage("settings")}
        >
          <Icon icon={Settings} size={16} />
        </Button>
        <Button
          className="toolbar-action downloads-trigger"
          title="Recent downloads"
          aria-label={downloadsLabel(downloads.length)}
          aria-haspopup="dialog"
          aria-expanded={downloadsPopoverOpen}
          aria-controls={nativeMode ? undefined : "downloads-popover"}
          onClick={() => void actions.openDownloadsPopover(true)}
        >
          <Icon icon={Download} size={16} />
          {downloads.length > 0 && <span className="download-count">{downloadsBadge(downloads.length)}</span>}
        </Button>
      </div>
    </header>
  );
}
