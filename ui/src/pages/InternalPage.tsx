import { X } from "lucide-react";
import type { InternalPageKind } from "../shell/internalPages";
import type { ShellModel } from "../shell/useShellModel";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";

const TITLES: Record<InternalPageKind, { eyebrow: string; title: string; className: string }> = {
  history: { eyebrow: "ZUVO", title: "History", className: "history-page" },
  settings: { eyebrow: "ZUVO", title: "Settings", className: "settings-page" },
  shortcuts: { eyebrow: "ZUVO HELP", title: "Keyboard Shortcuts", className: "settings-page shortcuts-page" },
  downloads: { eyebrow: "ZUVO", title: "Downloads", className: "history-page downloads-page" },
};

/** The frame every internal page shares: eyebrow, title and a close button. */
export function InternalPage({ kind, model }: { kind: InternalPageKind; model: ShellModel }) {
  const page = TITLES[kind];
  return (
    <section className={page.className}>
      <header className="page-heading">
        <div>
          <div className="page-eyebrow">{page.eyebrow}</div>
          <h1 className="page-title">{page.title}</h1>
        </div>
        <Button
          className="page-close"
          label={`Close ${page.title}`}
          onClick={() => model.activeTabId && void model.closeTab(model.activeTabId)}
        >
          <Icon icon={X} size={16} />
        </Button>
      </header>
      {kind === "settings" && model.statusMessage && <p className="page-message">{model.statusMessage}</p>}
    </section>
  );
}
