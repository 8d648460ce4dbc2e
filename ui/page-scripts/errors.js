// Page errors, for the browser's own tests of pages. Runs in the page's own world: only
// there are the reasons of rejected promises the page's own values. Calls nothing.
(() => {
  "use strict";
  window.__ZUVO_TEST_ERRORS__ = [];
  const record = (text) => {
    const errors = window.__ZUVO_TEST_ERRORS__;
    if (Array.isArray(errors)) errors.push(text);
  };
  window.addEventListener("error", (event) => record(String(event.message)));
  window.addEventListener("unhandledrejection", (event) => record(String(event.reason)));
})();
