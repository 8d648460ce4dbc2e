import type { RowProps } from "./common";
import { INDENT } from "./common";
import { TabRow } from "./TabRow";
import { useShellFields } from "../../store/context";

export function SplitRow({ firstId, secondId, ...row }: RowProps & { firstId: string; secondId: string }) {
  const { tabsById, activeTabId } = useShellFields("tabsById", "activeTabId");
  const first = tabsById.get(firstId);
  const second = tabsById.get(secondId);
  if (!first || !second) return null;
  const active = activeTabId === firstId || activeTabId === secondId;
  const indent = row.orientation === "vertical" && row.depth > 0 ? row.depth * INDENT + 7 : 0;
  return (
    <div
      role="group"
      aria-label="Split view"
      className={active ? "tab-split-row is-active" : "tab-split-row"}
      data-split-first={firstId}
      data-split-second={secondId}
      style={indent ? { marginLeft: indent, width: `calc(100% - ${indent}px)` } : undefined}
    >
      <TabRow {...row} tabId={firstId} inSplit />
      <TabRow {...row} tabId={secondId} inSplit />
    </div>
  );
}
