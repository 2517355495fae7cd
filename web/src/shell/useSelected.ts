// A part of a store's state, for a component that draws only that part: it
// renders again only when the part changes.
import { useState, useSyncExternalStore } from "react";

export interface Store<S> {
  subscribe(listener: () => void): () => void;
  getState(): S;
}

// Equal when both hold the same own values by identity.
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

// The selection of the latest state; the one returned before while the
// state, or the selection by `equal`, is unchanged.
export function selection<S, T>(store: Store<S>, select: (state: S) => T, equal: (a: T, b: T) => boolean): () => T {
  let last: { state: S; value: T } | undefined;
  return () => {
    const state = store.getState();
    if (last && last.state === state) return last.value;
    const value = select(state);
    last = { state, value: last && equal(last.value, value) ? last.value : value };
    return last.value;
  };
}

// `select` is read once, at the first render: it must depend on the state alone.
export function useSelected<S, T>(store: Store<S>, select: (state: S) => T, equal: (a: T, b: T) => boolean = shallowEqual): T {
  const [snapshot] = useState(() => selection(store, select, equal));
  return useSyncExternalStore(store.subscribe, snapshot);
}
