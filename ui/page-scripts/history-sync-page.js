// The page's own half of the address sync. Only the page's world sees the page's own
// history.pushState and replaceState, so they are wrapped here; the wrappers tell the
// browser's world by a plain DOM event that carries nothing. The browser's half reads the
// address itself, so a page that sends the event on its own can only report its real
// address, and the core checks even that (same tab, same origin, a known kind).
(() => {
  "use strict";
  const history = window.history;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const PlainEvent = Event;
  const wrap = (saved, type) =>
    function (...args) {
      const result = saved.apply(this, args);
      dispatch.call(window, new PlainEvent(type));
      return result;
    };
  history.pushState = wrap(history.pushState, "zuvo-history-push");
  history.replaceState = wrap(history.replaceState, "zuvo-history-replace");
})();
