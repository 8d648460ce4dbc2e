import { Download, FolderOpen } from "lucide-react";
import { useShellState } from "../store/context";
import { useDownloadActions } from "../toolbar/downloadActions";
import { Icon } from "../ui/Icon";
import { downloadStatusText } from "./pageTexts";

export function DownloadsList() {
  const actions = useDownloadActions();
  const downloads = useShellState((state) => state.downloads);
  if (downloads.length === 0) return <p className="page-empty">Downloads will appear here.</p>;
  return (
    <ul className="history-list downloads-list" aria-label="All downloads">
      {downloads.map((entry) => (
        <li key={entry.id} className="history-entry download-entry">
          <Icon icon={Download} size={16} />
          <div className="download-text">
            <span className="history-title">{entry.filename}</span>
            <span className="history-url">{entry.path}</span>
            <span className="download-status">{downloadStatusText(entry)}</span>
            {entry.status === "downloading" && <progress aria-label={`Downloading ${entry.filename}`} />}
          </div>
          <button
            type="button"
            aria-label={`Reveal ${entry.filename}`}
            title="Show in Files"
            disabled={entry.status !== "completed"}
            onClick={() => void actions.revealDownload(entry.id)}
          >
            <Icon icon={FolderOpen} size={16} />
          </button>
        </li>
      ))}
    </ul>
  );
}
