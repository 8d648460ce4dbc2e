// Same-document address changes reach the tab. Runs in the browser's world, beside the
// bridge; the page's world announces its pushState and replaceState calls, and back,
// forward and fragment changes are seen here directly.
(() => {
  "use strict";
  const bridge = window.__ZUVO__;
  // The tab keeps no fragment of an address longer than this, and no address that is still
  // longer without it (the core holds the same bound). Such a fragment is not sent, nor such
  // an address: a page that writes megabytes into its address in a loop would otherwise
  // hand each one to the browser's main thread.
  const MAX_KEPT_URL = 65536;
  const kept = (url) => {
    if (url.length <= MAX_KEPT_URL) return url;
    const fragment = url.indexOf("#");
    return fragment < 0 ? url : url.slice(0, fragment);
  };
  let remembered = kept(location.href);
  // One update at a time: while one is on its way, the changes after it wait as one, the
  // newest address. A page that rewrites its address every few milliseconds would otherwise
  // pile calls (and their answers) up behind the tab faster than the browser takes them.
  let sending = false;
  let waiting = null;
  // A push among the changes that waited makes a new entry; only replaces replace.
  const merged = (earlier, later) => (later === "replace" ? earlier : later);
  const send = (update) => {
    sending = true;
    Promise.resolve()
      .then(() => bridge.invoke("sync_page_url", update))
      .catch((error) => console.error("Could not sync browser URL", error))
      .then(() => {
        sending = false;
        const next = waiting;
        waiting = null;
        if (next) send(next);
      });
  };
  const report = (kind) => {
    const url = kept(location.href);
    if (url === remembered) return;
    remembered = url;
    if (!bridge) return;
    if (url.length > MAX_KEPT_URL) {
      console.error("Could not sync browser URL", "The page's address is too long to keep");
      return;
    }
    if (!sending) send({ url, kind });
    else waiting = { url, kind: waiting ? merged(waiting.kind, kind) : kind };
  };
  window.addEventListener("zuvo-history-push", () => report("push"));
  window.addEventListener("zuvo-history-replace", () => report("replace"));
  window.addEventListener("popstate", () => report("traverse"));
  window.addEventListener("hashchange", () => report("traverse"));
})();
