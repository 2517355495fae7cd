// Controls shared by step 4 and the overview's Appearance tab.
import CheckIcon from "@mui/icons-material/Check";
import DarkModeIcon from "@mui/icons-material/DarkMode";
import LightModeIcon from "@mui/icons-material/LightMode";
import CircularProgress from "@mui/material/CircularProgress";
import { useTranslation } from "react-i18next";
import { useRovingFocus } from "../keyboard/rovingFocus";
import { accentSwatches } from "./settingsRules";

export function AccentSwatches({
  size,
  current,
  label,
  onChoose,
}: {
  size: number;
  current: string;
  label: string;
  onChoose: (colour: string) => void;
}) {
  const at = accentSwatches.findIndex(({ colour }) => current.toLowerCase() === colour);
  const roving = useRovingFocus(accentSwatches.length, at, (i) => onChoose(accentSwatches[i]!.colour));
  return (
    <div style={{ display: "flex", gap: 10, flexWrap: "wrap" }} role="radiogroup" aria-label={label}>
      {accentSwatches.map(({ name, colour }, i) => {
        const chosen = current.toLowerCase() === colour;
        return (
          <button
            key={colour}
            type="button"
            role="radio"
            aria-checked={chosen}
            aria-label={name}
            {...roving(i)}
            data-colour={colour}
            className="accent-swatch"
            onClick={() => onChoose(colour)}
            style={{
              width: size,
              height: size,
              borderRadius: "50%",
              background: colour,
              cursor: "pointer",
              padding: 0,
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              border: chosen ? "3px solid var(--text-color-on-panel-emphasis)" : "none",
              outline: chosen ? `2px solid ${colour}` : "none",
              outlineOffset: 1,
            }}
          >
            {chosen && <CheckIcon style={{ color: "#ffffff", fontSize: size * 0.55 }} />}
          </button>
        );
      })}
    </div>
  );
}

export function ThemeChoice({ dark, label, onChoose }: { dark: boolean; label: string; onChoose: (dark: boolean) => void }) {
  const { t } = useTranslation();
  const choices = [
    { value: false, label: t("settings.themeLightLabel"), icon: <LightModeIcon fontSize="small" /> },
    { value: true, label: t("settings.themeDarkLabel"), icon: <DarkModeIcon fontSize="small" /> },
  ];
  const roving = useRovingFocus(choices.length, dark ? 1 : 0, (i) => onChoose(choices[i]!.value));
  return (
    <div style={{ display: "flex", gap: 10 }} role="radiogroup" aria-label={label}>
      {choices.map((c, i) => {
        const chosen = c.value === dark;
        return (
          <button
            key={c.label}
            type="button"
            role="radio"
            aria-checked={chosen}
            {...roving(i)}
            onClick={() => onChoose(c.value)}
            style={{
              display: "inline-flex",
              alignItems: "center",
              gap: 6,
              padding: "6px 14px",
              borderRadius: 8,
              cursor: "pointer",
              font: "inherit",
              fontSize: "0.85rem",
              color: chosen ? "var(--accent-text)" : "var(--text-color-on-panel)",
              border: chosen ? "2px solid var(--primary-button-bg)" : "2px solid var(--border-color)",
              background: chosen ? "color-mix(in srgb, var(--primary-button-bg) 12%, transparent)" : "transparent",
            }}
          >
            {c.icon}
            {c.label}
          </button>
        );
      })}
    </div>
  );
}

// A 44 by 24 switch, in the accent colour when on.
export function ToggleSwitch({
  label,
  description,
  checked,
  accent,
  disabled,
  busy,
  onChange,
}: {
  label: string;
  description?: string;
  checked: boolean;
  accent: string;
  disabled?: boolean;
  busy?: boolean;
  onChange: () => void;
}) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
      <div style={{ flexGrow: 1 }}>
        <div style={{ fontWeight: 500, fontSize: "0.9rem" }}>{label}</div>
        {description && (
          <div style={{ fontSize: "0.8rem", color: "var(--text-color-on-panel-secondary)" }}>{description}</div>
        )}
      </div>
      {busy && <CircularProgress size={14} />}
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        disabled={disabled}
        onClick={onChange}
        style={{
          width: 44,
          height: 24,
          flexShrink: 0,
          borderRadius: 12,
          border: "none",
          padding: 2,
          cursor: disabled ? "default" : "pointer",
          opacity: disabled ? 0.6 : 1,
          background: checked ? accent : "rgba(128, 128, 128, 0.35)",
          transition: "background 0.2s ease",
          display: "flex",
          justifyContent: checked ? "flex-end" : "flex-start",
        }}
      >
        <span style={{ width: 20, height: 20, borderRadius: "50%", background: "#ffffff", display: "block" }} />
      </button>
    </div>
  );
}

// A small drawing of a prompt, in the accent colour.
export function PromptSketch({ mode, small }: { mode: string; small?: boolean }) {
  const bar = (width: string, opacity: number, height = 6) => (
    <div
      style={{
        width,
        height,
        borderRadius: 3,
        background: "var(--primary-button-bg)",
        opacity,
      }}
    />
  );
  return (
    <div
      aria-hidden
      style={{
        height: small ? 44 : 52,
        borderRadius: 8,
        border: "1px solid var(--border-color)",
        background: "var(--bg-primary)",
        padding: 8,
        display: "flex",
        flexDirection: "column",
        justifyContent: "space-between",
      }}
    >
      {mode === "minimal" ? (
        <>
          <div />
          <div style={{ display: "flex", gap: 6, alignItems: "center" }}>
            {bar("80%", 0.25, small ? 8 : 12)}
            {bar("14%", 0.9, small ? 8 : 12)}
          </div>
          <div />
        </>
      ) : (
        <>
          <div style={{ display: "flex", gap: 4 }}>
            {bar("12%", 0.6)}
            {bar("12%", 0.6)}
            {bar("12%", 0.6)}
          </div>
          {bar("90%", 0.25, small ? 6 : 10)}
          <div style={{ display: "flex", justifyContent: "space-between" }}>
            {bar("20%", 0.4)}
            {bar("25%", 0.9)}
          </div>
        </>
      )}
    </div>
  );
}

export type PromptMode = "default" | "minimal";

// The two prompt-style cards: the large ones of step 4 with a badge and
// shadow, or the compact ones of the overview.
export function PromptStyleCards({
  cards,
  current,
  compact,
  label,
  testIdPrefix,
  onChoose,
}: {
  cards: readonly { mode: PromptMode; name: string; desc: string }[];
  current: string;
  compact?: boolean;
  label: string;
  testIdPrefix: string;
  onChoose: (mode: PromptMode) => void;
}) {
  const wide = compact ? {} : { width: "100%", maxWidth: 520 };
  const roving = useRovingFocus(
    cards.length,
    cards.findIndex((c) => c.mode === current),
    (i) => onChoose(cards[i]!.mode),
  );
  return (
    <div role="radiogroup" aria-label={label} style={{ display: "grid", gridTemplateColumns: "1fr 1fr", gap: compact ? 10 : 14, ...wide }}>
      {cards.map((c, i) => {
        const chosen = current === c.mode;
        return (
          <button
            key={c.mode}
            type="button"
            role="radio"
            aria-checked={chosen}
            {...roving(i)}
            data-testid={`${testIdPrefix}-${c.mode}`}
            className={compact ? undefined : `prompt-style-card${chosen ? " selected" : ""}`}
            onClick={() => onChoose(c.mode)}
            style={{
              position: "relative",
              display: "block",
              width: "100%",
              textAlign: "left",
              font: "inherit",
              color: "inherit",
              padding: compact ? 10 : 14,
              borderRadius: compact ? 10 : 12,
              cursor: "pointer",
              border: chosen ? "2px solid var(--primary-button-bg)" : "2px solid var(--border-color)",
              background: chosen ? "color-mix(in srgb, var(--primary-button-bg) 8%, transparent)" : "transparent",
              boxShadow:
                chosen && !compact ? "0 4px 16px color-mix(in srgb, var(--primary-button-bg) 25%, transparent)" : "none",
            }}
          >
            {chosen && !compact && (
              <span className="selected-badge">
                <CheckIcon style={{ fontSize: 13 }} />
              </span>
            )}
            <PromptSketch mode={c.mode} small={compact} />
            <span
              style={{
                display: "block",
                fontWeight: 600,
                fontSize: compact ? "0.85rem" : undefined,
                marginTop: compact ? 6 : 8,
                color: compact && chosen ? "var(--accent-text)" : "var(--text-color-on-panel-emphasis)",
              }}
            >
              {c.name}
            </span>
            <span style={{ display: "block", fontSize: compact ? "0.75rem" : "0.8rem", color: "var(--text-color-on-panel-secondary)" }}>
              {c.desc}
            </span>
          </button>
        );
      })}
    </div>
  );
}
