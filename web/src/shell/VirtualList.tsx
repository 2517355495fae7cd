// A long list drawn as it scrolls: only the lines in view, and a few beyond,
// are in the document. Its entries are laid out in lines, a fixed number to
// a line or as many as fit by their widths (chips); the arrow keys, Home,
// End and the page keys move the focus through every entry, bringing the
// line of the focused one into view; with the entries' texts, letters typed
// move it to the next entry whose text holds them.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

// What the focusable element of an entry carries, and its place in the whole
// list for an element whose role takes one (a list item, an option).
export interface EntryProps {
  focus: { tabIndex: number; "data-entry": number; onFocus(): void };
  position: { "aria-posinset": number; "aria-setsize": number };
}

export interface VirtualListProps {
  count: number;
  renderEntry(index: number, props: EntryProps): ReactNode;
  // a line's height with the gap below it; lines are measured once drawn
  lineHeight: number;
  maxHeight: number;
  // entries to a line; without it, as many as fit by `entryWidth`
  columns?: number;
  entryWidth?(index: number): number;
  gap?: number;
  className?: string;
  style?: CSSProperties;
  lineStyle?: CSSProperties;
  role?: string;
  "aria-label"?: string;
  // the entry that holds the tab stop until the focus moves (a chosen one)
  selected?: number;
  // a key moved the focus to `index` (radios choose what they reach)
  onMove?(index: number): void;
  // the left and right arrows go round from one end to the other, as in a
  // radio group
  wrap?: boolean;
  // an entry's text, for finding it by typing part of it
  entryText?(index: number): string;
  // a group around the list that takes the focus itself: typing there
  // finds entries too
  group?: RefObject<HTMLElement | null>;
  // room above the first line and below the last
  padding?: number;
  // the entry holding the tab stop is scrolled into view and focused at once
  autoFocus?: boolean;
  id?: string;
  "aria-multiselectable"?: boolean;
  "data-testid"?: string;
}

// Letters typed within this time of each other make one search.
export const typeAheadMs = 1000;

let measure: CanvasRenderingContext2D | null | undefined;
const measured = new Map<string, number>();

// The width of a text drawn in `font`, in pixels; an estimate by its length
// where nothing can measure it.
export function textWidth(text: string, font: string): number {
  if (measure === undefined) {
    try {
      measure = document.createElement("canvas").getContext("2d");
    } catch {
      measure = null;
    }
  }
  if (!measure) return text.length * 8;
  const key = `${font}\u0000${text}`;
  let width = measured.get(key);
  if (width === undefined) {
    if (measured.size > 50000) measured.clear();
    measure.font = font;
    width = measure.measureText(text).width;
    measured.set(key, width);
  }
  return width;
}

// The first entry of each line: `columns` to a line, or as many as fit in
// `space` by their widths with `gap` between (at least one).
export function lineStarts(count: number, space: number, gap: number, columns?: number, entryWidth?: (index: number) => number): number[] {
  const starts: number[] = [];
  if (columns !== undefined || !entryWidth) {
    const step = Math.max(1, columns ?? 1);
    for (let i = 0; i < count; i += step) starts.push(i);
    return starts;
  }
  let used = Infinity;
  for (let i = 0; i < count; i++) {
    const width = entryWidth(i);
    if (used + gap + width > space) {
      starts.push(i);
      used = width;
    } else {
      used += gap + width;
    }
  }
  return starts;
}

// The line holding entry `index`.
export function lineOf(starts: number[], index: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (starts[mid]! <= index) low = mid;
    else high = mid - 1;
  }
  return low;
}

// Where a key moves the focus from `index`; null for another key.
export function movedTo(key: string, index: number, count: number, starts: number[], pageLines: number): number | null {
  if (count === 0) return null;
  const line = lineOf(starts, index);
  const column = index - starts[line]!;
  const atLine = (l: number) => {
    const target = Math.min(Math.max(l, 0), starts.length - 1);
    const end = target + 1 < starts.length ? starts[target + 1]! : count;
    return Math.min(starts[target]! + column, end - 1);
  };
  switch (key) {
    case "ArrowRight":
      return Math.min(index + 1, count - 1);
    case "ArrowLeft":
      return Math.max(index - 1, 0);
    case "ArrowDown":
      return line + 1 < starts.length ? atLine(line + 1) : index;
    case "ArrowUp":
      return line > 0 ? atLine(line - 1) : index;
    case "PageDown":
      return atLine(line + pageLines);
    case "PageUp":
      return atLine(line - pageLines);
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

// The entry that letters typed lead to: the first from `from` on (after it
// for a single letter, so that pressing one letter again goes round the
// entries it begins) whose text begins with `typed`, else the first whose
// text holds it; null for none. Texts are compared in lower case.
export function typedEntry(typed: string, from: number, count: number, text: (index: number) => string): number | null {
  const wanted = typed.toLowerCase();
  const start = typed.length === 1 ? from + 1 : from;
  for (const fits of [(t: string) => t.startsWith(wanted), (t: string) => t.includes(wanted)]) {
    for (let n = 0; n < count; n++) {
      const i = (((start + n) % count) + count) % count;
      if (fits(text(i).toLowerCase())) return i;
    }
  }
  return null;
}

// A key that types a letter (a space chooses, so it types none).
const typesLetter = (event: { key: string; altKey: boolean; ctrlKey: boolean; metaKey: boolean }) =>
  [...event.key].length === 1 && event.key !== " " && !event.altKey && !event.ctrlKey && !event.metaKey;

export function VirtualList(props: VirtualListProps) {
  const { count, renderEntry, lineHeight, maxHeight, columns, entryWidth, gap = 0 } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [space, setSpace] = useState(0);
  const [active, setActive] = useState<number | null>(null);
  const focusWanted = useRef<number | null>(null);

  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element || columns !== undefined) return;
    setSpace(element.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setSpace(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [columns]);

  const starts = useMemo(() => lineStarts(count, space, gap, columns, entryWidth), [count, space, gap, columns, entryWidth]);
  const current = Math.min(Math.max(active ?? props.selected ?? 0, 0), Math.max(count - 1, 0));

  // eslint-disable-next-line react-hooks/incompatible-library -- its results are read at each render, never memoized
  const virtualizer = useVirtualizer({
    count: starts.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => lineHeight,
    overscan: 3,
    paddingStart: props.padding,
    paddingEnd: props.padding,
  });

  const autoFocused = useRef(false);
  useLayoutEffect(() => {
    if (!props.autoFocus || autoFocused.current || count === 0) return;
    autoFocused.current = true;
    focusWanted.current = current;
    virtualizer.scrollToIndex(lineOf(starts, current), { align: "auto" });
  });

  useLayoutEffect(() => {
    const wanted = focusWanted.current;
    if (wanted === null) return;
    const element = scroller.current?.querySelector<HTMLElement>(`[data-entry="${wanted}"]`);
    if (element) {
      focusWanted.current = null;
      element.focus({ preventScroll: true });
    }
  });

  const moveTo = (to: number) => {
    focusWanted.current = to;
    setActive(to);
    virtualizer.scrollToIndex(lineOf(starts, to), { align: "auto" });
    props.onMove?.(to);
  };

  // what was typed so far, and when
  const typed = useRef({ text: "", at: -Infinity });
  const typeAhead = (event: { key: string; timeStamp: number }, from: number): number | null => {
    const { entryText } = props;
    if (!entryText || count === 0) return null;
    const text = (event.timeStamp - typed.current.at < typeAheadMs ? typed.current.text : "") + event.key;
    typed.current = { text, at: event.timeStamp };
    return typedEntry(text, from, count, entryText);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const from = Number((event.target as HTMLElement).closest?.("[data-entry]")?.getAttribute("data-entry") ?? NaN);
    if (Number.isNaN(from) || event.altKey || event.ctrlKey || event.metaKey) return;
    const typing = props.entryText !== undefined && typesLetter(event);
    let to = typing ? typeAhead(event, from) : movedTo(event.key, from, count, starts, Math.max(1, Math.floor(maxHeight / lineHeight) - 1));
    if (props.wrap && event.key === "ArrowLeft" && from === 0) to = count - 1;
    if (props.wrap && event.key === "ArrowRight" && from === count - 1) to = 0;
    if (to === null && !typing) return;
    event.preventDefault();
    event.stopPropagation();
    if (to !== null) moveTo(to);
  };

  // Typing on the group itself searches from the entry holding the tab stop.
  useEffect(() => {
    const group = props.group?.current;
    if (!group) return;
    const listener = (event: globalThis.KeyboardEvent) => {
      if (event.target !== group || !typesLetter(event)) return;
      const to = typeAhead(event, current);
      if (to === null) return;
      event.preventDefault();
      moveTo(to);
    };
    group.addEventListener("keydown", listener);
    return () => group.removeEventListener("keydown", listener);
  });

  const lines = virtualizer.getVirtualItems();
  return (
    <div
      ref={scroller}
      className={props.className}
      id={props.id}
      role={props.role}
      aria-label={props["aria-label"]}
      aria-multiselectable={props["aria-multiselectable"]}
      data-testid={props["data-testid"]}
      onKeyDown={onKeyDown}
      style={{ maxHeight, overflowY: "auto", overflowX: "hidden", ...props.style }}
    >
      <div style={{ height: virtualizer.getTotalSize(), position: "relative", width: "100%" }}>
        {lines.map((line) => {
          const first = starts[line.index]!;
          const end = line.index + 1 < starts.length ? starts[line.index + 1]! : count;
          const entries: ReactNode[] = [];
          for (let i = first; i < end; i++) {
            entries.push(
              renderEntry(i, {
                focus: { tabIndex: i === current ? 0 : -1, "data-entry": i, onFocus: () => setActive(i) },
                position: { "aria-posinset": i + 1, "aria-setsize": count },
              }),
            );
          }
          return (
            <div
              key={line.key}
              data-index={line.index}
              ref={virtualizer.measureElement}
              style={{
                position: "absolute",
                top: 0,
                left: 0,
                width: "100%",
                transform: `translateY(${line.start}px)`,
                paddingBottom: gap,
                boxSizing: "border-box",
                ...(columns !== undefined
                  ? { display: "grid", gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, columnGap: gap }
                  : { display: "flex", flexWrap: "nowrap", columnGap: gap }),
                ...props.lineStyle,
              }}
            >
              {entries}
            </div>
          );
        })}
      </div>
    </div>
  );
}
