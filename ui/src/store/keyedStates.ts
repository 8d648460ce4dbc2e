// Values kept per id (one per row of a long list), all fed by a single subscription to the
// window's store: a change wakes only the ids whose own value changed. With a subscription per
// row and value, every change to the store (a tab switch, a key in the address field) called
// each row's selectors, six thousand of them with a thousand tabs.
import { useCallback, useSyncExternalStore } from "react";
import type { StoreApi } from "zustand/vanilla";

/** Every id may have changed. */
export const EVERY_ID = Symbol("every id");

export interface KeyedReader<S, T> {
  /** The id's value in `state`; `previous` itself when the value is the same. */
  read(state: S, id: string, previous: T | undefined): T;
  /** The ids whose value may differ between the two states, or EVERY_ID. */
  touched(state: S, previous: S): Iterable<string> | typeof EVERY_ID;
}

const LOOSE_LIMIT = 10_000;

export class KeyedStates<S, T> {
  private readonly watched = new Map<string, { value: T; listeners: Set<() => void> }>();
  // Values read for ids nobody watches yet (a row rendering before it subscribes), kept as the
  // store changes so that a row that subscribes after a change that left its value alone is
  // not drawn again. A render that is thrown away leaves its ids here, so there is a bound.
  private readonly loose = new Map<string, T>();
  private seen: S;
  private unsubscribe: (() => void) | null = null;

  constructor(
    private readonly store: StoreApi<S>,
    private readonly reader: KeyedReader<S, T>,
  ) {
    this.seen = store.getState();
  }

  get(id: string): T {
    this.catchUp();
    const entry = this.watched.get(id);
    if (entry) return entry.value;
    let value = this.loose.get(id);
    if (value === undefined && !this.loose.has(id)) {
      value = this.reader.read(this.seen, id, undefined);
      this.loose.set(id, value);
    }
    return value as T;
  }

  subscribe(id: string, listener: () => void): () => void {
    let entry = this.watched.get(id);
    if (!entry) {
      entry = { value: this.get(id), listeners: new Set() };
      this.watched.set(id, entry);
      this.loose.delete(id);
    }
    entry.listeners.add(listener);
    this.unsubscribe ??= this.store.subscribe(() => this.catchUp());
    const watched = entry;
    return () => {
      watched.listeners.delete(listener);
      if (watched.listeners.size > 0 || this.watched.get(id) !== watched) return;
      this.watched.delete(id);
      if (this.watched.size === 0) {
        this.unsubscribe?.();
        this.unsubscribe = null;
      }
    };
  }

  /** How many ids are watched now. */
  get size(): number {
    return this.watched.size;
  }

  private catchUp(): void {
    const state = this.store.getState();
    if (state === this.seen) return;
    const previous = this.seen;
    this.seen = state;
    if (this.loose.size > LOOSE_LIMIT) this.loose.clear();
    for (const [id, value] of this.loose) {
      const fresh = this.reader.read(state, id, value);
      if (!Object.is(fresh, value)) this.loose.set(id, fresh);
    }
    const touched = this.reader.touched(state, previous);
    const changed: Set<() => void>[] = [];
    for (const id of touched === EVERY_ID ? this.watched.keys() : touched) {
      const entry = this.watched.get(id);
      if (!entry) continue;
      const value = this.reader.read(state, id, entry.value);
      if (Object.is(value, entry.value)) continue;
      entry.value = value;
      changed.push(entry.listeners);
    }
    for (const listeners of changed) for (const listener of [...listeners]) listener();
  }
}

/** The id's value; the component renders again only when that value changes. */
export function useKeyedState<S, T>(states: KeyedStates<S, T>, id: string): T {
  const subscribe = useCallback((listener: () => void) => states.subscribe(id, listener), [states, id]);
  return useSyncExternalStore(subscribe, () => states.get(id));
}
