// The recent downloads drawn by the interface itself, when it runs outside the
// desktop shell and there is no native popover to show them.
import { Download, FolderOpen } from "lucide-react";
import { useEffect, useRef } from "react";
import type { DownloadEntry } from "../bridge/types";
import { useWindowCalls } from "../store/door";
import { useShellFields } from "../store/context";
import { useDownloadActions } from "./downloadActions";
import { Icon } from "../ui/Icon";

const POPOVER_ROWS = 8;

export function downloadState(entry: DownloadEntry): string {
  if (entry.status === "completed") return "Complete";
  if (entry.status === "failed") return "Failed";
  return `Downloading · ${entry.bytesReceived.toLocaleString()} bytes`;
}

function DownloadRow({ entry }: { entry: DownloadEntry }) {
  const { revealDownload } = useDownloadActions();
  return (
    <li className="downloads-popover-row">
      <Icon icon={Download} size={16} />
      <div className="downloads-popover-text">
        <span className="downloads-popover-name" title={entry.filename}>
          {entry.filename}
        </span>
        <span className={`download-status-${entry.status}`}>{downloadState(entry)}</span>
        {entry.status === "downloading" && (
          <progress className="downloads-popover-progress" aria-label={`Downloading ${entry.filename}`} />
        )}
      </div>
      <button
        type="button"
        className="toolbar-action"
        aria-label={`Reveal ${entry.filename}`}
        title="Show in Files"
        disabled={entry.status !== "completed"}
        onClick={() => void revealDownload(entry.id)}
      >
        <Icon icon={FolderOpen} size={14} />
      </button>
    </li>
  );
}

export function DownloadsPopover() {
  const { openInternalPage } = useWindowCalls();
  const { setDownloadsPopoverOpen } = useDownloadActions();
  const { downloads } = useShellFields("downloads");
  const panel = useRef<HTMLElement | null>(null);

  // A press outside the panel and its button, or Escape, closes it.
  useEffect(() => {
    const close = () => setDownloadsPopoverOpen(false);
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (panel.current?.contains(target) || target?.closest?.(".downloads-trigger")) return;
      close();
    };
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && close();
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [setDownloadsPopoverOpen]);

  return (
    <section
      ref={panel}
      id="downloads-popover"
      className="downloads-popover"
      role="dialog"
      aria-label="Recent downloads"
    >
      <header className="downloads-popover-heading">
        {downloads.length === 0 ? (
          <h2>recent download history</h2>
        ) : (
          <>
            <h2>Downloads</h2>
            <span>
              {downloads.length} {downloads.length === 1 ? "item" : "items"}
            </span>
          </>
        )}
      </header>
      <ul className="downloads-popover-list">
        {downloads.slice(0, POPOVER_ROWS).map((entry) => (
          <DownloadRow key={entry.id} entry={entry} />
        ))}
      </ul>
      <button type="button" className="downloads-popover-all" onClick={() => void openInternalPage("downloads")}>
        View All Downloads
      </button>
    </section>
  );
}
