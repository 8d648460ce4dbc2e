import { useRef } from "react";
import { InternalPage } from "../pages/InternalPage";
import { StartPage } from "../pages/StartPage";
import { StatusToast } from "./StatusToast";
import { useViewBounds } from "./useCoreReports";
import type { ShellModel } from "./useShellModel";

/** The rectangle the core lays the active page view over, or our own page. */
export function PageSlot({ model }: { model: ShellModel }) {
  const slot = useRef<HTMLDivElement>(null);
  useViewBounds(model, slot);
  const { activeTab, activeInternalPage, inShell } = model;
  let content;
  if (activeInternalPage) content = <InternalPage kind={activeInternalPage} model={model} />;
  else if (!activeTab?.url || !inShell) content = <StartPage model={model} />;
  else content = <StatusToast message={model.statusMessage} progress={model.captureProgress} />;
  return (
    <div className="webview-slot" ref={slot}>
      {content}
    </div>
  );
}
