import { useRef } from "react";
import { InternalPage } from "../pages/InternalPage";
import { StartPage, startPagePane } from "../pages/StartPage";
import { useShellFields, useShellState } from "../store/context";
import { useTabActions } from "../tabs/tabActions";
import { StatusToast } from "./StatusToast";
import { activeInternalPageOf, activeTabOf, type ShellState } from "../store/store";
import { useViewBounds } from "./useCoreReports";

/**
 * The tab of the shown split's other pane when it has no address: its start page shows only
 * while it is the active tab, so its pane is left for a click that chooses it.
 */
function blankSplitPaneTab(state: ShellState): string | null {
  const { split, activeTabId } = state;
  if (!split || (split.firstTabId !== activeTabId && split.secondTabId !== activeTabId)) return null;
  const other = split.firstTabId === activeTabId ? split.secondTabId : split.firstTabId;
  const tab = state.tabsById.get(other);
  return tab && !tab.url ? other : null;
}

/** The rectangle the core lays the active page view over, or our own page. */
export function PageSlot() {
  const slot = useRef<HTMLDivElement>(null);
  useViewBounds(slot);
  const { selectTab } = useTabActions();
  const internalPage = useShellState(activeInternalPageOf);
  const blankPaneTab = useShellState(blankSplitPaneTab);
  const hasAddress = useShellState((state) => !!activeTabOf(state)?.url);
  const { inShell, nativeMode, statusMessage, captureProgress, split, activeTabId } = useShellFields(
    "inShell",
    "nativeMode",
    "statusMessage",
    "captureProgress",
    "split",
    "activeTabId",
  );
  let content;
  // Settings shows the line in its own page; over the others it is a toast of ours, as no
  // page view lies above them.
  if (internalPage)
    content = (
      <>
        <InternalPage kind={internalPage} />
        {internalPage !== "settings" && <StatusToast message={statusMessage} progress={captureProgress} />}
      </>
    );
  else if (!hasAddress || !inShell) content = <StartPage pane={startPagePane(split, activeTabId)} />;
  // In the shell the core shows the toast above the page (useNativeStatusToast); ours stays
  // only for assistive technology.
  else content = <StatusToast message={statusMessage} progress={captureProgress} unseen={nativeMode} />;
  const blankPane = blankPaneTab && !internalPage ? startPagePane(split, blankPaneTab) : null;
  return (
    <div className="webview-slot" ref={slot}>
      {content}
      {blankPane && blankPaneTab && (
        <button
          type="button"
          className="split-blank-pane"
          aria-label="Show this tab"
          style={blankPane}
          onClick={() => void selectTab(blankPaneTab)}
        />
      )}
    </div>
  );
}
