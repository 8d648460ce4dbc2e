import { ArrowLeft, ArrowRight, AppWindow, Columns2, Download, RotateCw, Settings, X } from "lucide-react";
import { AddressForm } from "../address/AddressForm";
import { useBookmarkActions } from "../bookmarks/bookmarkActions";
import { actionByName } from "../actions/registry";
import { useActionEnabled, useExecute } from "../actions/useAction";
import { useActiveTab, useShellFields } from "../store/context";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { DownloadsPopover } from "./DownloadsPopover";
import { FindControl } from "./FindBar";
import { useNativeDownloadsPopover, useSecurityPopover } from "./usePageTools";

export function downloadsLabel(count: number): string {
  return count > 0 ? `Recent downloads, ${count} items` : "Recent downloads";
}

export function downloadsBadge(count: number): string {
  return count > 99 ? "99+" : String(count);
}

export function Toolbar() {
  const { bookmarkActivePage } = useBookmarkActions();
  const run = useExecute();
  const openInBrowser = useActionEnabled("open-in-browser");
  const activeTab = useActiveTab();
  const { split, downloads, downloadsPopoverOpen, nativeMode } = useShellFields(
    "split",
    "downloads",
    "downloadsPopoverOpen",
    "nativeMode",
  );
  const loading = activeTab?.loading ?? false;
  const reloadOrStop = loading ? "stop-loading" : "reload";
  const security = useSecurityPopover();
  useNativeDownloadsPopover();
  return (
    <header className="toolbar">
      <div className="navigation-buttons" role="group" aria-label="Page navigation">
        <Button
          className="nav-button"
          label={actionByName("go-back").label}
          disabled={!activeTab?.canGoBack}
          onClick={() => void run("go-back", "toolbar")}
        >
          <Icon icon={ArrowLeft} size={16} />
        </Button>
        <Button
          className="nav-button"
          label={actionByName("go-forward").label}
          disabled={!activeTab?.canGoForward}
          onClick={() => void run("go-forward", "toolbar")}
        >
          <Icon icon={ArrowRight} size={16} />
        </Button>
        <Button
          className="nav-button"
          label={actionByName(reloadOrStop).label}
          onClick={() => void run(reloadOrStop, "toolbar")}
        >
          <Icon icon={loading ? X : RotateCw} size={15} />
        </Button>
      </div>
      <AddressForm security={security} onBookmark={bookmarkActivePage} />
      <div className="toolbar-actions">
        <FindControl />
        <Button
          className="toolbar-action"
          label={actionByName("open-in-browser").label}
          aria-haspopup="menu"
          data-toolbar-action="open-in-browser"
          disabled={!openInBrowser}
          onClick={() => void run("open-in-browser", "toolbar")}
        >
          <Icon icon={AppWindow} size={16} />
        </Button>
        {split ? (
          <Button
            className="toolbar-action"
            label={actionByName("close-split").label}
            onClick={() => void run("close-split", "toolbar")}
          >
            <Icon icon={Columns2} size={16} />
          </Button>
        ) : (
          // Its place is kept, so the buttons beside it stay where a second click expects them.
          <span className="toolbar-action-place" aria-hidden="true" />
        )}
        <Button
          className="toolbar-action"
          label={actionByName("open-settings").label}
          onClick={() => void run("open-settings", "toolbar")}
        >
          <Icon icon={Settings} size={16} />
        </Button>
        <Button
          className="toolbar-action downloads-trigger"
          title={actionByName("show-downloads").label}
          aria-label={downloadsLabel(downloads.length)}
          aria-haspopup="dialog"
          aria-expanded={downloadsPopoverOpen}
          aria-controls={nativeMode ? undefined : "downloads-popover"}
          onClick={() => void run("show-downloads", "toolbar")}
        >
          <Icon icon={Download} size={16} />
          {downloads.length > 0 && <span className="download-count">{downloadsBadge(downloads.length)}</span>}
        </Button>
      </div>
      {!nativeMode && downloadsPopoverOpen && <DownloadsPopover />}
    </header>
  );
}
