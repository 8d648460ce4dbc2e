import { useEffect, useRef, useState, type FormEvent } from "react";
import { ChevronDown, ChevronUp, Search, X } from "lucide-react";
import { actionByName } from "../actions/registry";
import { actionTitle } from "../shortcuts/shortcuts";
import { Button } from "../ui/Button";
import { Icon } from "../ui/Icon";
import { useShellFields } from "../store/context";
import { usePageToolActions } from "./pageToolActions";

const FIND_DEBOUNCE_MS = 125;

/** The find button, or the find bar while it is open. */
export function FindControl() {
  const { findInPage, clearFindMark, openFindBar, closeFindBar } = usePageToolActions();
  const { findOpen, activeTabId } = useShellFields("findOpen", "activeTabId");
  const [query, setQuery] = useState("");
  const [count, setCount] = useState<number | null>(null);
  const field = useRef<HTMLInputElement>(null);
  // The tab whose page marks the match last found: the mark goes when the bar closes or the
  // bar moves on to another tab.
  const marked = useRef<string | null>(null);

  useEffect(() => {
    const tabId = marked.current;
    if (!tabId || (findOpen && tabId === activeTabId)) return;
    marked.current = null;
    void clearFindMark(tabId);
  }, [findOpen, activeTabId, clearFindMark]);

  useEffect(() => {
    if (!findOpen) {
      setQuery("");
      setCount(null);
      return;
    }
    const frame = requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [findOpen]);

  const run = async (text: string, backwards: boolean, isCurrent: () => boolean = () => true) => {
    if (!activeTabId || !text.trim()) {
      setCount(null);
      return;
    }
    marked.current = activeTabId;
    const matches = await findInPage(activeTabId, text, backwards, isCurrent);
    if (matches !== null && isCurrent()) setCount(matches);
  };

  useEffect(() => {
    if (!findOpen || !query.trim()) return;
    let current = true;
    const timer = window.setTimeout(() => void run(query, false, () => current), FIND_DEBOUNCE_MS);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
    // The run is tied to the query, the bar and the active tab.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [findOpen, query, activeTabId]);

  if (!findOpen) {
    return (
      <Button
        className="toolbar-action"
        title={actionTitle("find")}
        aria-label={actionByName("find").label}
        onClick={() => openFindBar()}
      >
        <Icon icon={Search} size={16} />
      </Button>
    );
  }

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void run(query, false);
  };

  return (
    <form className="find-form" aria-label="Find in page" onSubmit={onSubmit}>
      <input
        ref={field}
        aria-label="Find in page"
        placeholder="Find in page"
        value={query}
        onChange={(event) => {
          setQuery(event.target.value);
          setCount(null);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            void run(query, event.shiftKey);
          }
        }}
      />
      {query.trim() && count !== null && (
        <span className="find-count" aria-live="polite">
          {count} {count === 1 ? "match" : "matches"}
        </span>
      )}
      <Button type="submit" label="Find next">
        <Icon icon={ChevronDown} size={14} />
      </Button>
      <Button label="Find previous" onClick={() => void run(query, true)}>
        <Icon icon={ChevronUp} size={14} />
      </Button>
      <Button label="Close find" onClick={() => closeFindBar()}>
        <Icon icon={X} size={14} />
      </Button>
    </form>
  );
}
