// Links that the user asks for in a new tab: a Ctrl-click (Command on a Mac) or a middle
// click opens the link in a background tab, a plain click on a link with target "_blank" in
// a foreground tab. Runs in the browser's world, beside the bridge.
(() => {
  "use strict";
  const bridge = window.__ZUVO__;
  // WebKit may report one middle press as both "click" and "auxclick": act once.
  let middleTaken = false;

  const decide = (event) => {
    const target = event.target;
    const link = target && target.nodeType === 1 ? target.closest("a[href]") : null;
    if (!link || typeof link.href !== "string" || link.href === "") return null;
    const command = event.ctrlKey || event.metaKey;
    if (event.button === 1) return { url: link.href, background: true, middle: true };
    if (event.button !== 0) return null;
    if (command) return { url: link.href, background: true, middle: false };
    if (String(link.target).toLowerCase() === "_blank") return { url: link.href, background: false, middle: false };
    return null;
  };

  const onClick = (event) => {
    window.__ZUVO_LINK_HOOK__ = true;
    // A click a script made is the page's own: it opens nothing in the browser's name.
    if (!event.isTrusted) return;
    const decision = decide(event);
    // What the page already took care of stays the page's.
    if (!decision || event.defaultPrevented) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (decision.middle) {
      if (middleTaken) return;
      middleTaken = true;
      setTimeout(() => {
        middleTaken = false;
      }, 0);
    }
    window.__ZUVO_LINK_RESULT__ = "pending";
    const call = bridge
      ? Promise.resolve().then(() =>
          bridge.invoke("open_link_in_new_tab", { url: decision.url, background: decision.background }),
        )
      : Promise.reject("The browser is unavailable");
    call.then(
      () => {
        window.__ZUVO_LINK_RESULT__ = "opened";
      },
      (error) => {
        const text = error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
        window.__ZUVO_LINK_RESULT__ = text;
        console.error(text);
      },
    );
  };

  document.addEventListener("click", onClick, true);
  document.addEventListener("auxclick", onClick, true);
})();
