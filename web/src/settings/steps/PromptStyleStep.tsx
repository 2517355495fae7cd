// Step 4: the prompt style and the look.
import { useTranslation } from "react-i18next";
import { AccentSwatches, PromptStyleCards, ThemeChoice, ToggleSwitch } from "../lookControls";
import { StepFrame, type StepProps } from "./StepFrame";

export function PromptStyleStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  const styles = [
    { mode: "default", name: t("settings.promptStyleDefaultName"), desc: t("settings.promptStyleDefaultDesc2") },
    { mode: "minimal", name: t("settings.promptStyleMinimalName"), desc: t("settings.promptStyleMinimalDesc2") },
  ] as const;
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.selectPromptStyle")}</h2>
      <p className="step-description">{t("settings.choosePromptStyle")}</p>
      <PromptStyleCards
        cards={styles}
        current={state.promptMode}
        label={t("settings.selectPromptStyle")}
        testIdPrefix="prompt-style"
        onChoose={(mode) => controller.promptStyle.choosePromptMode(mode)}
      />
      <div style={{ width: "100%", maxWidth: 520, marginTop: 14, display: "grid", gap: 10, textAlign: "left" }}>
        <ToggleSwitch
          label={t("settings.showNotesLabel")}
          description={t("settings.showNotesDesc")}
          checked={state.showNotes}
          accent={state.accent}
          onChange={() => controller.look.toggleShowNotes()}
        />
        {/* side by side, so that the step and its status line fit the window */}
        <div style={{ display: "flex", flexWrap: "wrap", gap: "10px 24px" }}>
          <div>
            <div style={{ fontWeight: 500, marginBottom: 6 }}>{t("settings.accentColorLabel")}</div>
            <AccentSwatches size={24} current={state.accent} label={t("settings.accentColorLabel")} onChoose={(c) => controller.look.setAccent(c)} />
          </div>
          <div>
            <div style={{ fontWeight: 500, marginBottom: 6 }}>{t("settings.themeLabel")}</div>
            <ThemeChoice dark={state.darkMode} label={t("settings.themeLabel")} onChoose={(d) => controller.look.setDarkMode(d)} />
          </div>
        </div>
      </div>
    </StepFrame>
  );
}
