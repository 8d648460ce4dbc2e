import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AddressPopup, listenForPopupRows } from "./address/AddressPopup";
import { BrowserShell } from "./app/BrowserShell";
import "./app/windowCalls";
import { applySystemTextSizes } from "./textSizes";
import "./styles/tokens.css";
import "./styles/shell.css";

function start() {
  applySystemTextSizes();
  const page = new URLSearchParams(window.location.search).get("page");
  createRoot(document.getElementById("root")!).render(
    <StrictMode>{page === "address-suggestions" ? <AddressPopup /> : <BrowserShell />}</StrictMode>,
  );
}

// Before anything renders: the popup must not miss the rows sent while it starts.
if (new URLSearchParams(window.location.search).get("page") === "address-suggestions") listenForPopupRows();
setTimeout(start, 0);
