import { useEffect, useMemo } from "react";
import { Clock } from "lucide-react";
import { useShellFields } from "../store/context";
import { useHistoryActions } from "./historyActions";
import { isIconCopy } from "../ui/tabIconSource";
import { Icon } from "../ui/Icon";
import { filterHistory } from "./pageTexts";

/** How long the search waits for typing to pause before asking the core. */
export const HISTORY_SEARCH_DELAY_MS = 120;

// Made when the page first shows a date: building a locale's formats costs the window's start-up
// about 15 ms, and most starts never show this page.
let dateFormat: Intl.DateTimeFormat | null = null;

function visitTime(seconds: number): string {
  dateFormat ??= new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });
  return dateFormat.format(new Date(seconds * 1000));
}

/** Asks the core for the search's entries once typing pauses (and once at start-up). */
export function useHistorySearch(): void {
  const actions = useHistoryActions();
  const { historySearch, inShell } = useShellFields("historySearch", "inShell");
  useEffect(() => {
    if (!inShell) return;
    const timer = window.setTimeout(() => void actions.searchHistory(historySearch), HISTORY_SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [inShell, historySearch, actions]);
}

export function HistoryList() {
  const actions = useHistoryActions();
  const { history, historySearch } = useShellFields("history", "historySearch");
  const shown = useMemo(() => filterHistory(history, historySearch), [history, historySearch]);

  let empty = "";
  if (history.length === 0) empty = "Pages you visit will appear here.";
  else if (shown.length === 0) empty = "No matching pages.";

  return (
    <div className="history-body">
      <input
        className="history-search"
        type="search"
        aria-label="Search history"
        placeholder="Search history"
        value={historySearch}
        onChange={(event) => actions.setHistorySearch(event.target.value)}
      />
      {empty ? (
        <p className="page-empty">{empty}</p>
      ) : (
        <ul className="history-list" aria-label="History entries">
          {shown.map((entry) => (
            <li key={entry.id} className="history-entry">
              {isIconCopy(entry.favicon) ? (
                <img
                  className="history-icon"
                  src={entry.favicon}
                  alt=""
                  onError={(event) => {
                    event.currentTarget.hidden = true;
                  }}
                />
              ) : (
                <Icon icon={Clock} size={16} />
              )}
              <button type="button" className="history-open" onClick={() => void actions.openHistoryEntry(entry.url)}>
                <span className="history-title">{entry.title || entry.url}</span>
                <span className="history-url">{entry.url}</span>
              </button>
              <time dateTime={new Date(entry.visitedAt * 1000).toISOString()}>{visitTime(entry.visitedAt)}</time>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
