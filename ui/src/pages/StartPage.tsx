import type { CSSProperties, FormEvent } from "react";
import type { SplitLayout } from "../bridge/types";
import { Search } from "lucide-react";
import { useAddressActions } from "../address/addressActions";
import { useShellFields } from "../store/context";
import { isStatusFailure } from "../store/store";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";

const QUICK_LINKS: ReadonlyArray<[string, string]> = [
  ["Google", "https://www.google.com/"],
  ["Wikipedia", "https://www.wikipedia.org/"],
  ["GitHub", "https://github.com/"],
];

const DIVIDER = 6;

/**
 * Where the start page goes when its tab is one pane of the window's split:
 * over that pane only, the other pane's page view beside it. Null otherwise.
 */
export function startPagePane(split: SplitLayout | null, tabId: string): CSSProperties | null {
  if (!split || !tabId || (split.firstTabId !== tabId && split.secondTabId !== tabId)) return null;
  const share = split.firstPanePercent / 100;
  const first = split.firstTabId === tabId;
  const start = first ? "0px" : `calc((100% - ${DIVIDER}px) * ${share} + ${DIVIDER}px)`;
  const size = `calc((100% - ${DIVIDER}px) * ${first ? share : 1 - share})`;
  return split.orientation === "horizontal"
    ? { position: "absolute", left: start, top: 0, width: size, height: "100%" }
    : { position: "absolute", top: start, left: 0, height: size, width: "100%" };
}

/** The page of a tab without an address. */
export function StartPage({ pane = null }: { pane?: CSSProperties | null }) {
  const actions = useAddressActions();
  const { addressText, inShell, statusMessage } = useShellFields("addressText", "inShell", "statusMessage");
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void actions.sendAddress(addressText);
  };
  return (
    <section className={pane ? "start-page start-page-in-split" : "start-page"} style={pane ?? undefined}>
      <div className="start-brand">
        <span className="start-mark" aria-hidden="true">
          z
        </span>
        <span className="start-eyebrow">A curious browser for curious people</span>
      </div>
      <h1 className="start-heading">Where to?</h1>
      <p className="start-intro">A little less clutter. A little more room to explore.</p>
      <form className="start-search" role="search" onSubmit={onSubmit}>
        <Icon icon={Search} size={18} />
        <input
          aria-label="Search the web"
          placeholder="Search or enter a website"
          value={addressText}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => actions.setAddressText(event.target.value)}
        />
        <kbd aria-hidden="true">↵</kbd>
      </form>
      {!inShell && <p className="start-note">Run the desktop app to open websites in the native browser view.</p>}
      {statusMessage && (
        <p className={isStatusFailure(statusMessage) ? "start-message start-message-failure" : "start-message"}>
          {statusMessage}
        </p>
      )}
      <div className="quick-links" role="group" aria-label="Suggested sites">
        {QUICK_LINKS.map(([name, url]) => (
          <Button key={name} className="quick-link" onClick={() => void actions.navigateActiveTab(url)}>
            {name}
          </Button>
        ))}
      </div>
    </section>
  );
}
