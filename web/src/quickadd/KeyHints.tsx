import { useTranslation } from "react-i18next";
import { KeyCap } from "./OptionChip";
import { isMacPlatform } from "./prefs";

// The key held with Enter: "⌘" on a Mac, else the language's Ctrl text.
export const submitKeyLabel = (t: (key: "quickAdd.hintCtrlKey") => string) =>
  isMacPlatform() ? "⌘" : t("quickAdd.hintCtrlKey");

// "Ctrl + Enter next step" and "Esc close window", under an empty title.
export function KeyHints({ twoLines }: { twoLines?: boolean }) {
  const { t } = useTranslation();
  const muted = { fontSize: 11, color: "var(--text-tertiary, #999)" };
  return (
    <div
      data-testid="key-hints"
      style={{ display: "flex", flexDirection: twoLines ? "column" : "row", gap: twoLines ? 4 : 14, marginTop: 6, userSelect: "none" }}
    >
      <span style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
        <KeyCap>{submitKeyLabel(t)}</KeyCap>
        <span style={muted}>+</span>
        <KeyCap>Enter</KeyCap>
        <span style={muted}>{t("quickAdd.hintNextStep")}</span>
      </span>
      <span style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
        <KeyCap>Esc</KeyCap>
        <span style={muted}>{t("quickAdd.hintClose")}</span>
      </span>
    </div>
  );
}
