// One tab stop for a group of items (cards, radios, tabs, chips): the arrow
// keys, Home and End move the focus among them. With `select`, the item
// reached is also chosen, as radios and automatic tabs do.
import { useRef, useState, type KeyboardEvent } from "react";

export interface RovingItemProps {
  tabIndex: number;
  ref(element: HTMLElement | null): void;
  onKeyDown(event: KeyboardEvent): void;
  onFocus(): void;
}

const forward = new Set(["ArrowRight", "ArrowDown"]);
const backward = new Set(["ArrowLeft", "ArrowUp"]);

// The index an arrow, Home or End key leads to from `at`, wrapping round;
// null for any other key.
export function rovingTarget(key: string, at: number, count: number): number | null {
  if (count <= 0) return null;
  if (forward.has(key)) return (at + 1) % count;
  if (backward.has(key)) return (at - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

// `current`: the chosen item, which holds the tab stop (the first when none).
export function useRovingFocus(count: number, current: number, select?: (index: number) => void): (index: number) => RovingItemProps {
  const items = useRef<(HTMLElement | null)[]>([]);
  const [focused, setFocused] = useState<number | null>(null);
  const holder = Math.min(Math.max(focused ?? (current >= 0 ? current : 0), 0), Math.max(count - 1, 0));
  return (index) => ({
    tabIndex: index === holder ? 0 : -1,
    ref: (element) => {
      items.current[index] = element;
    },
    onFocus: () => setFocused(index),
    onKeyDown: (event) => {
      if (event.altKey || event.ctrlKey || event.metaKey) return;
      const to = rovingTarget(event.key, index, count);
      if (to === null) return;
      event.preventDefault();
      event.stopPropagation();
      setFocused(to);
      items.current[to]?.focus();
      select?.(to);
    },
  });
}

// A group's own focus passes on to the item that holds its tab stop.
export function focusHolder(event: { target: EventTarget; currentTarget: HTMLElement }) {
  if (event.target !== event.currentTarget) return;
  event.currentTarget.querySelector<HTMLElement>('[tabindex="0"]')?.focus();
}

// On a group that takes the focus itself, an arrow key moves into its items.
export function arrowIntoGroup(event: KeyboardEvent | { key: string; target: EventTarget; currentTarget: HTMLElement; preventDefault(): void }) {
  const group = event.currentTarget as HTMLElement;
  if (event.target !== group || rovingTarget(event.key, 0, 1) === null) return;
  const holder = group.querySelector<HTMLElement>('[tabindex="0"]');
  if (!holder) return;
  event.preventDefault();
  holder.focus();
}
