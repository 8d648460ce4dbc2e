import { X } from "lucide-react";
import { INTERNAL_PAGES, type InternalPageKind } from "../store/internalPages";
import { useTabActions } from "../tabs/tabActions";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { ShortcutsList } from "./ShortcutsList";
import { SettingsSections } from "./SettingsPage";
import { HistoryList } from "./HistoryPage";
import { DownloadsList } from "./DownloadsPage";

interface PageFrame {
  label: string;
  eyebrow: string;
  close: string;
  className: string;
}

const FRAMES: Record<InternalPageKind, PageFrame> = {
  history: {
    label: "Browsing history",
    eyebrow: "ZUVO",
    close: "Close history tab",
    className: "history-page",
  },
  settings: {
    label: "Settings",
    eyebrow: "ZUVO",
    close: "Close settings",
    className: "settings-page",
  },
  shortcuts: {
    label: "Keyboard shortcuts",
    eyebrow: "ZUVO HELP",
    close: "Close shortcuts",
    className: "settings-page shortcuts-page",
  },
  downloads: {
    label: "Downloads",
    eyebrow: "ZUVO",
    close: "Close downloads tab",
    className: "history-page downloads-page",
  },
};

/** The frame every internal page shares: eyebrow, title and a close button. */
export function InternalPage({ kind }: { kind: InternalPageKind }) {
  const page = FRAMES[kind];
  const { closeActiveTab } = useTabActions();
  return (
    <section className={page.className} aria-label={page.label}>
      <header className="page-heading">
        <div>
          <div className="page-eyebrow">{page.eyebrow}</div>
          <h1 className="page-title">{INTERNAL_PAGES[kind].title}</h1>
        </div>
        <Button className="page-close" label={page.close} onClick={() => void closeActiveTab()}>
          <Icon icon={X} size={16} />
        </Button>
      </header>
      {kind === "shortcuts" && <ShortcutsList />}
      {kind === "settings" && <SettingsSections />}
      {kind === "history" && <HistoryList />}
      {kind === "downloads" && <DownloadsList />}
    </section>
  );
}
