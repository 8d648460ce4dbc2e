// The tab tree follows the core: every tab list it sends is reconciled into
// the tree, and a tab the core opened for a folder is moved into it.
import { useEffect } from "react";
import { listenEvent, subscription } from "../bridge/bridge";
import { showFailure } from "../store/commands";
import { useShell, useShellFields } from "../store/context";
import { useTreeActions } from "./treeActions";

export function useTabTreeSync(): void {
  const { store } = useShell();
  const { reconcileTree, placeTabInFolder } = useTreeActions();
  // Only a tab that comes or goes changes the tree: a switch or a title does not.
  const { snapshotLoaded, tabIds, inShell, label } = useShellFields("snapshotLoaded", "tabIds", "inShell", "label");

  useEffect(() => {
    if (snapshotLoaded) reconcileTree();
  }, [snapshotLoaded, tabIds, reconcileTree]);

  useEffect(() => {
    if (!inShell) return;
    return subscription(
      () =>
        listenEvent("browser://open-tab-in-folder", ({ payload }) => {
          if (!Array.isArray(payload)) return;
          const [tabId, folderId] = payload;
          void placeTabInFolder(tabId, folderId);
        }),
      (message) => showFailure(store, message),
    );
  }, [inShell, label, placeTabInFolder, store]);
}
