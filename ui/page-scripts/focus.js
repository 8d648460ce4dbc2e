// A press or focus in the page makes its tab the active one. Runs in the browser's world,
// beside the bridge, which the page cannot reach.
(() => {
  "use strict";
  const bridge = window.__ZUVO__;
  if (!bridge) return;
  let pending = false;
  // Focus events wait for the request in flight; pointer presses never do.
  const ask = (pointerDown) => {
    if (pending && !pointerDown) return;
    pending = true;
    let call;
    try {
      call = Promise.resolve(bridge.invoke("focus_browser_tab", { pointerDown }));
    } catch {
      call = Promise.resolve();
    }
    call
      .then(
        () => undefined,
        () => undefined,
      )
      .then(() => {
        pending = false;
      });
  };
  // Only the user's own input counts: events a script made would act in the user's name.
  window.addEventListener("focus", (event) => {
    if (event.isTrusted) ask(false);
  });
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (event.isTrusted) ask(true);
    },
    true,
  );
})();
