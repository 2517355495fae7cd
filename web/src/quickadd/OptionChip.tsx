import type { CSSProperties } from "react";
import { optionBackgroundColor, optionTextColor } from "../notion/chipColors";
import { textWidth } from "../shell/VirtualList";

let chipFont: string | undefined;

// A text's width in a chip's 13 px font.
export function chipTextWidth(text: string): number {
  chipFont ??= `13px ${getComputedStyle(document.body).fontFamily || "sans-serif"}`;
  return textWidth(text, chipFont);
}

// An OptionChip's width, for laying chips out in lines before they are drawn:
// its texts, its padding and border, the gaps and the marks.
export function chipWidth(label: string, chosen: boolean, mark?: string, square?: boolean): number {
  let width = chipTextWidth(label) + 20 + (chosen ? 4 : 3) + 2;
  if (chosen) width += 6 + chipTextWidth("✓");
  if (mark) width += 6 + chipTextWidth(`(${mark})`) * (10 / 13);
  if (square) width += 6 + 8;
  return Math.ceil(width);
}
import type { RovingItemProps } from "../keyboard/rovingFocus";

// One option of a select, status or multi-select step.
export function OptionChip({
  label,
  color,
  chosen,
  onClick,
  unchosenStyle,
  mark,
  square,
  focus,
  roving,
}: {
  label: string;
  color: string;
  chosen: boolean;
  onClick(): void;
  unchosenStyle: CSSProperties;
  mark?: string;
  square?: boolean;
  // the list's focus props, when the chip is one entry of a long list
  focus?: { tabIndex: number; "data-entry": number; onFocus(): void };
  roving?: RovingItemProps;
}) {
  const fg = optionTextColor(color);
  return (
    <button
      type="button"
      aria-pressed={chosen}
      {...roving}
      onClick={onClick}
      {...focus}
      style={{
        flexShrink: 0,
        whiteSpace: "nowrap",
        display: "inline-flex",
        alignItems: "center",
        gap: 6,
        padding: "4px 10px",
        borderRadius: 14,
        fontSize: 13,
        fontFamily: "inherit",
        cursor: "pointer",
        ...(chosen
          ? { background: optionBackgroundColor(color), color: fg, border: `2px solid ${fg}50` }
          : { border: "1.5px solid var(--border-color, #e0e0e0)", ...unchosenStyle }),
      }}
    >
      {square ? (
        <span style={{ width: 8, height: 8, borderRadius: 2, background: fg, opacity: chosen ? 1 : 0.4 }} />
      ) : null}
      <span>{label}</span>
      {mark ? <span style={{ fontSize: 10, opacity: 0.7 }}>({mark})</span> : null}
      {chosen ? <span>✓</span> : null}
    </button>
  );
}

export function KeyCap({ children }: { children: string }) {
  return (
    <span
      style={{
        fontSize: 11,
        fontWeight: 600,
        color: "var(--text-tertiary, #999)",
        background: "var(--bg-secondary, #f0f0f0)",
        border: "1px solid var(--border-color, #ddd)",
        borderRadius: 4,
        boxShadow: "0 1px 0 var(--border-color, #ddd)",
        padding: "1px 5px",
      }}
    >
      {children}
    </span>
  );
}
