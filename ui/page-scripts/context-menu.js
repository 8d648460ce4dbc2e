// The browser's own context menu in pages. Runs in the browser's world, beside the bridge.
// The menu lives in a closed shadow root, out of reach of the page's styles and scripts;
// every label is written as text, never as markup. Only one menu is open at a time, and an
// answer that arrives for a menu that is no longer open is dropped.
(() => {
  "use strict";
  const bridge = window.__ZUVO__;
  const invoke = (name, args) =>
    bridge ? Promise.resolve().then(() => bridge.invoke(name, args)) : Promise.reject("The browser is unavailable");
  const errorText = (error) =>
    error && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  const STYLE = `
:host { all: initial; }
.menu {
  position: fixed; box-sizing: border-box; width: max-content; min-width: 190px; max-width: 300px;
  padding: 5px; border: 1px solid color-mix(in srgb, CanvasText 16%, transparent); border-radius: 9px;
  background: Canvas; color: CanvasText; box-shadow: 0 8px 28px #0005;
  font: 13px system-ui, -apple-system, "Segoe UI", sans-serif; pointer-events: auto; margin: 0;
}
.menu[hidden], .inline[hidden] { display: none; }
.menu, .menu * { -webkit-user-select: none; user-select: none; }
button {
  display: block; box-sizing: border-box; width: 100%; margin: 0; padding: 7px 10px; border: 0;
  border-radius: 5px; background: transparent; color: inherit; font: inherit; text-align: left;
  cursor: default; white-space: nowrap; overflow: hidden; text-overflow: ellipsis;
}
button:hover, button:focus { background: color-mix(in srgb, Highlight 18%, transparent); outline: none; }
button.failed { white-space: normal; overflow-wrap: anywhere; }
.trigger { display: flex; justify-content: space-between; gap: 18px; }
.arrow { color: color-mix(in srgb, CanvasText 58%, transparent); }
.separator { height: 1px; margin: 4px 5px; background: color-mix(in srgb, CanvasText 14%, transparent); }
`;

  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  // Set through the style object: a page's policy on inline style attributes does not apply.
  // Not selectable: the page's select-all must not read the browser's own lists out of it.
  // Every declaration is marked important: the page's own important rules (a rule that makes
  // every aria-hidden div selectable, say) then lose to them, as they lose to no other rule.
  host.style.cssText = [
    "all: initial",
    "position: fixed",
    "inset: 0",
    "z-index: 2147483647",
    "pointer-events: none",
    "color-scheme: light dark",
    "direction: ltr",
    "unicode-bidi: isolate",
    "-webkit-user-select: none",
    "user-select: none",
  ]
    .map((declaration) => `${declaration} !important;`)
    .join(" ");
  const root = host.attachShadow({ mode: "closed" });
  if ("adoptedStyleSheets" in root && typeof CSSStyleSheet === "function") {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(STYLE);
      root.adoptedStyleSheets = [sheet];
    } catch {
      const style = document.createElement("style");
      style.textContent = STYLE;
      root.append(style);
    }
  } else {
    const style = document.createElement("style");
    style.textContent = STYLE;
    root.append(style);
  }
  const attachHost = () => {
    const parent = document.documentElement;
    if (parent && host.parentNode !== parent) parent.appendChild(host);
  };
  attachHost();

  const viewport = () => {
    const element = document.documentElement;
    return {
      width: (element && element.clientWidth) || window.innerWidth,
      height: (element && element.clientHeight) || window.innerHeight,
    };
  };

  // Left and top of a menu at the pointer, kept 4 px inside the viewport.
  const placeAt = (panel, x, y) => {
    const size = panel.getBoundingClientRect();
    const view = viewport();
    panel.style.left = `${Math.max(4, Math.min(x, view.width - size.width - 4))}px`;
    panel.style.top = `${Math.max(4, Math.min(y, view.height - size.height - 4))}px`;
  };

  // A submenu beside its trigger: to the right when it fits, else to the left.
  const placeBeside = (panel, trigger) => {
    const edge = trigger.getBoundingClientRect();
    const size = panel.getBoundingClientRect();
    const view = viewport();
    const left = edge.right + size.width + 8 <= view.width ? edge.right + 4 : edge.left - size.width - 4;
    panel.style.left = `${Math.max(4, left)}px`;
    panel.style.top = `${Math.max(4, Math.min(edge.top, view.height - size.height - 4))}px`;
  };

  let open = null; // { container, menu, x, y }

  const close = () => {
    if (!open) return;
    open.container.remove();
    open = null;
    host.setAttribute("aria-hidden", "true");
  };

  const isOpen = (menu) => open !== null && open.menu === menu;

  const labelsOf = (menu) =>
    [...menu.querySelectorAll(":scope > button, :scope > [role=separator]")].map((node) =>
      node.getAttribute("role") === "separator" ? "-" : node.dataset.label,
    );

  const makePanel = (label) => {
    const panel = document.createElement("div");
    panel.className = "menu";
    panel.setAttribute("role", "menu");
    if (label) panel.setAttribute("aria-label", label);
    return panel;
  };

  const makeSeparator = () => {
    const separator = document.createElement("div");
    separator.className = "separator";
    separator.setAttribute("role", "separator");
    return separator;
  };

  // A button whose action may answer a promise: the menu closes when it resolves, and the
  // button shows the failure when it rejects.
  const makeButton = (label, action, menu) => {
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("role", "menuitem");
    button.textContent = label;
    button.dataset.label = label;
    button.addEventListener("click", () => {
      let result;
      try {
        result = action();
      } catch (error) {
        result = Promise.reject(error);
      }
      if (result && typeof result.then === "function") {
        result.then(
          () => {
            if (isOpen(menu)) close();
          },
          (error) => {
            if (!isOpen(menu)) return;
            button.textContent = `Failed: ${errorText(error)}`;
            button.classList.add("failed");
          },
        );
      } else {
        close();
      }
    });
    return button;
  };

  const makeTrigger = (label) => {
    const trigger = document.createElement("button");
    trigger.type = "button";
    trigger.className = "trigger";
    trigger.setAttribute("role", "menuitem");
    trigger.setAttribute("aria-haspopup", "menu");
    trigger.setAttribute("aria-expanded", "false");
    trigger.dataset.label = label;
    const text = document.createElement("span");
    text.textContent = label;
    const arrow = document.createElement("span");
    arrow.className = "arrow";
    arrow.textContent = "›";
    trigger.append(text, arrow);
    return trigger;
  };

  const copyText = (text) => {
    const fallback = () => {
      const area = document.createElement("textarea");
      area.value = text;
      area.setAttribute("readonly", "");
      area.style.cssText =
        "position: fixed; top: 0; left: 0; width: 1px; height: 1px; opacity: 0; pointer-events: none;";
      (document.documentElement || document.body).appendChild(area);
      area.select();
      try {
        document.execCommand("copy");
      } finally {
        area.remove();
      }
    };
    try {
      if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
        return navigator.clipboard.writeText(text).catch(fallback);
      }
    } catch {
      // the fallback below
    }
    fallback();
    return undefined;
  };

  const addFolders = (menu, container, href, folders) => {
    const first = menu.querySelector(":scope > button");
    if (!first) return;
    const trigger = makeTrigger("Open Link in Tab Folder");
    const submenu = makePanel("Open link in tab folder");
    submenu.hidden = true;
    for (const folder of folders) {
      const title = String(folder.title);
      const id = String(folder.id);
      const button = makeButton(
        `Open Link in New Tab in “${title}”`,
        () => {
          invoke("open_link_in_tab_folder", { url: href, folderId: id }).catch(() => undefined);
          return undefined;
        },
        menu,
      );
      submenu.append(button);
    }
    const show = (visible) => {
      submenu.hidden = !visible;
      trigger.setAttribute("aria-expanded", visible ? "true" : "false");
      if (visible) placeBeside(submenu, trigger);
    };
    trigger.addEventListener("click", () => show(submenu.hidden));
    trigger.addEventListener("keydown", (event) => {
      if (event.key !== "ArrowRight") return;
      event.preventDefault();
      show(true);
      const button = submenu.querySelector("button");
      if (button) button.focus({ preventScroll: true });
    });
    trigger.zuvoSubmenu = submenu;
    first.after(makeSeparator(), trigger);
    container.append(submenu);
  };

  const addBrowsers = (menu, href, browsers) => {
    const trigger = makeTrigger("Open Link in Another Browser");
    const submenu = document.createElement("div");
    submenu.className = "inline";
    submenu.setAttribute("role", "menu");
    submenu.setAttribute("aria-label", "Open link in another browser");
    submenu.hidden = true;
    for (const browser of browsers) {
      const id = String(browser.id);
      submenu.append(
        makeButton(String(browser.name), () => invoke("open_in_external_browser", { browserId: id, url: href }), menu),
      );
    }
    trigger.addEventListener("click", () => {
      submenu.hidden = !submenu.hidden;
      trigger.setAttribute("aria-expanded", submenu.hidden ? "false" : "true");
      if (isOpen(menu)) placeAt(menu, open.x, open.y);
    });
    menu.append(trigger, submenu);
  };

  const show = (event) => {
    const target = event.target && event.target.nodeType === 1 ? event.target : null;
    const link = target ? target.closest("a[href]") : null;
    const href = link && typeof link.href === "string" && link.href !== "" ? link.href : null;
    const image = target ? target.closest("img") : null;
    const imageAddress = image ? image.currentSrc || image.src : "";
    const selection = String(window.getSelection ? window.getSelection() || "" : "").trim();

    const container = document.createElement("div");
    const menu = makePanel();
    container.append(menu);
    const items = [];
    const separator = () => {
      if (items.length > 0 && items[items.length - 1] !== null) items.push(null);
    };
    if (href) {
      items.push(["Open Link in Other Split", () => invoke("open_link_in_new_tab", { url: href, otherSplit: true })]);
      items.push(["Open Link in New Tab", () => invoke("open_link_in_new_tab", { url: href })]);
      items.push(["Open Link in New Window", () => invoke("open_link_in_new_window", { url: href })]);
      items.push(["Copy Link Address", () => copyText(href)]);
    }
    if (image && imageAddress) {
      if (href) separator();
      items.push(["Open Image in New Tab", () => invoke("open_link_in_new_tab", { url: imageAddress })]);
      items.push(["Copy Image Address", () => copyText(imageAddress)]);
    }
    if (selection) {
      separator();
      items.push(["Copy", () => void document.execCommand("copy")]);
    }
    separator();
    items.push(["Back", () => void history.back()]);
    items.push(["Forward", () => void history.forward()]);
    items.push(["Reload", () => void location.reload()]);
    separator();
    items.push(["Select All", () => void document.execCommand("selectAll")]);

    for (const item of items) menu.append(item === null ? makeSeparator() : makeButton(item[0], item[1], menu));

    attachHost();
    root.append(container);
    host.setAttribute("aria-hidden", "false");
    open = { container, menu, x: event.clientX, y: event.clientY };
    placeAt(menu, event.clientX, event.clientY);
    const first = menu.querySelector("button");
    if (first) first.focus({ preventScroll: true });
    if (EXPOSE_MENU_ITEMS) window.__ZUVO_CONTEXT_MENU_ITEMS__ = labelsOf(menu);

    if (!href) return;
    const asList = (answer) => (Array.isArray(answer) ? answer : []);
    const updated = () => {
      if (EXPOSE_MENU_ITEMS) window.__ZUVO_CONTEXT_MENU_ITEMS__ = labelsOf(menu);
    };
    invoke("get_tab_folders", {})
      .then(asList, () => [])
      .then((folders) => {
        if (!isOpen(menu) || folders.length === 0) return;
        addFolders(menu, container, href, folders);
        placeAt(menu, open.x, open.y);
        updated();
      });
    invoke("get_external_browsers", {})
      .then(asList, () => [])
      .then((browsers) => {
        if (!isOpen(menu) || browsers.length === 0) return;
        addBrowsers(menu, href, browsers);
        placeAt(menu, open.x, open.y);
        updated();
      });
  };

  window.addEventListener(
    "contextmenu",
    (event) => {
      if (window.__ZUVO_CUSTOM_CONTEXT_MENU_ENABLED__ !== true) return;
      // Only the user opens the browser's menu: one a script asks for would show it the
      // browser's own lists.
      if (!event.isTrusted) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      close();
      show(event);
    },
    true,
  );

  const inHost = (event) => (typeof event.composedPath === "function" ? event.composedPath() : []).includes(host);

  document.addEventListener(
    "pointerdown",
    (event) => {
      if (open && !inHost(event)) close();
    },
    true,
  );

  document.addEventListener(
    "keydown",
    (event) => {
      if (!open || event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      // Escape on a folder trigger whose submenu is shown hides only that submenu.
      const focused = root.activeElement;
      if (focused && focused.zuvoSubmenu && !focused.zuvoSubmenu.hidden) {
        focused.zuvoSubmenu.hidden = true;
        focused.setAttribute("aria-expanded", "false");
        focused.focus({ preventScroll: true });
        return;
      }
      close();
    },
    true,
  );
})();
