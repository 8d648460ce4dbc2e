import { ArrowLeft, ArrowRight, AppWindow, Columns2, Download, RotateCw, Settings, X } from "lucide-react";
import { AddressForm } from "../address/AddressForm";
import { bookmarkActivePage } from "../bookmarks/useBookmarks";
import { isHttpAddress } from "../shell/snapshot";
import type { ShellModel } from "../shell/useShellModel";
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

export function Toolbar({ model }: { model: ShellModel }) {
  const { activeTab, inShell, split, downloads, downloadsPopoverOpen, nativeMode } = model;
  const loading = activeTab?.loading ?? false;
  const security = useSecurityPopover(model);
  const browserMenu = useExternalBrowserMenu(model);
  useNativeDownloadsPopover(model);
  return (
    <header className="toolbar">
      <div className="navigation-buttons" role="group" aria-label="Page navigation">
        <Button
          className="nav-button"
          label="Go back"
          disabled={!activeTab?.canGoBack}
          onClick={() => void model.runTabCommand("go_back")}
        >
          <Icon icon={ArrowLeft} size={16} />
        </Button>
        <Button
          className="nav-button"
          label="Go forward"
          disabled={!activeTab?.canGoForward}
          onClick={() => void model.runTabCommand("go_forward")}
        >
          <Icon icon={ArrowRight} size={16} />
        </Button>
        <Button
          className="nav-button"
          label={loading ? "Stop loading" : "Reload"}
          onClick={() => void model.runTabCommand(loading ? "stop_loading" : "reload")}
        >
          <Icon icon={loading ? X : RotateCw} size={15} />
        </Button>
      </div>
      <AddressForm model={model} security={security} onBookmark={() => bookmarkActivePage(model)} />
      <div className="toolbar-actions">
        <FindControl model={model} />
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
          <Button className="toolbar-action" label="Close split view" onClick={() => void model.clearSplit()}>
            <Icon icon={Columns2} size={16} />
          </Button>
        )}
        <Button
          className="toolbar-action"
          label="Settings"
          onClick={() => void model.callbacks.current.openSettingsPage()}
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
          onClick={() => void model.callbacks.current.openDownloadsPopover(true)}
        >
          <Icon icon={Download} size={16} />
          {downloads.length > 0 && <span className="download-count">{downloadsBadge(downloads.length)}</span>}
        </Button>
      </div>
    </header>
  );
}
