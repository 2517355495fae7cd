import type { CSSProperties } from "react";
import { optionBackgroundColor, optionTextColor } from "../notion/chipColors";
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
  roving,
}: {
  label: string;
  color: string;
  chosen: boolean;
  onClick(): void;
  unchosenStyle: CSSProperties;
  mark?: string;
  square?: boolean;
  roving?: RovingItemProps;
}) {
  const fg = optionTextColor(color);
  return (
    <button
      type="button"
      aria-pressed={chosen}
      {...roving}
      onClick={onClick}
      style={{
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
