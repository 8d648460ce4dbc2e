import { useRef } from "react";
import { InternalPage } from "../pages/InternalPage";
import { StartPage, startPagePane } from "../pages/StartPage";
import { useShellFields, useShellState } from "./context";
import { StatusToast } from "./StatusToast";
import { activeInternalPageOf, activeTabOf } from "./store";
import { useViewBounds } from "./useCoreReports";

/** The rectangle the core lays the active page view over, or our own page. */
export function PageSlot() {
  const slot = useRef<HTMLDivElement>(null);
  useViewBounds(slot);
  const internalPage = useShellState(activeInternalPageOf);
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
  if (internalPage) content = <InternalPage kind={internalPage} />;
  else if (!hasAddress || !inShell) content = <StartPage pane={startPagePane(split, activeTabId)} />;
  // In the shell the core shows the toast above the page (useNativeStatusToast); ours stays
  // only for assistive technology.
  else content = <StatusToast message={statusMessage} progress={captureProgress} unseen={nativeMode} />;
  return (
    <div className="webview-slot" ref={slot}>
      {content}
    </div>
  );
}
