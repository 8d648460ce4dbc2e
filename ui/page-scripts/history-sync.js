// Same-document address changes reach the tab. Runs in the browser's world, beside the
// bridge; the page's world announces its pushState and replaceState calls, and back,
// forward and fragment changes are seen here directly.
(() => {
  "use strict";
  const bridge = window.__ZUVO__;
  let remembered = location.href;
  const report = (kind) => {
    const url = location.href;
    if (url === remembered) return;
    remembered = url;
    if (!bridge) return;
    Promise.resolve()
      .then(() => bridge.invoke("sync_page_url", { url, kind }))
      .catch((error) => console.error("Could not sync browser URL", error));
  };
  window.addEventListener("zuvo-history-push", () => report("push"));
  window.addEventListener("zuvo-history-replace", () => report("replace"));
  window.addEventListener("popstate", () => report("traverse"));
  window.addEventListener("hashchange", () => report("traverse"));
})();
