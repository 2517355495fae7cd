// Step 5: the settings overview with its three tabs.
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { m as motion } from "framer-motion";
import Button from "@mui/material/Button";
import FormControl from "@mui/material/FormControl";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import LinkIcon from "@mui/icons-material/Link";
import PaletteIcon from "@mui/icons-material/Palette";
import SettingsIcon from "@mui/icons-material/Settings";
import { useRovingFocus } from "../keyboard/rovingFocus";
import { AccentSwatches, PromptStyleCards, ThemeChoice, ToggleSwitch } from "./lookControls";
import { Feedback } from "./Feedback";
import type { OverviewSection, PageState } from "./pageStore";
import type { SettingsController } from "./settingsController";
import { maskApiKey, shortcutDisplay, supportedSelectedCount } from "./settingsRules";

interface Props {
  controller: SettingsController;
  state: PageState;
}

const tabs: { value: OverviewSection; key: string; icon: ReactNode }[] = [
  { value: "general", key: "settings.sidebarGeneral", icon: <SettingsIcon fontSize="small" /> },
  { value: "connection", key: "settings.sidebarConnection", icon: <LinkIcon fontSize="small" /> },
  { value: "appearance", key: "settings.sidebarAppearance", icon: <PaletteIcon fontSize="small" /> },
];

const languages = [
  { value: "en", label: "🇺🇸 English" },
  { value: "de", label: "🇩🇪 Deutsch" },
];

function Item({ label, children, action, labelId }: { label: string; children: ReactNode; action?: ReactNode; labelId?: string }) {
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, padding: "12px 0", borderBottom: "1px solid var(--border-color)" }}>
      <div style={{ flexGrow: 1, minWidth: 0 }}>
        <div id={labelId} style={{ fontSize: "0.8rem", fontWeight: 500, color: "var(--text-color-on-panel-secondary)", marginBottom: 4 }}>
          {label}
        </div>
        {children}
      </div>
      {action}
    </div>
  );
}

function EditButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <Button variant="outlined" size="small" className="glass-button-outlined" onClick={onClick}>
      {label}
    </Button>
  );
}

export function Overview({ controller, state }: Props) {
  const { t } = useTranslation();
  const roving = useRovingFocus(
    tabs.length,
    tabs.findIndex((tab) => tab.value === state.overviewSection),
    (i) => controller.setOverviewSection(tabs[i]!.value),
  );
  return (
    <div className="step-content-main" style={{ alignItems: "stretch", textAlign: "left" }} data-testid="overview">
      {!state.editMode && state.showSetupComplete && (
        <div style={{ textAlign: "center", marginBottom: 16 }} data-testid="setup-complete">
          <motion.div
            className="success-icon"
            initial={{ scale: 0 }}
            animate={{ scale: 1 }}
            transition={{ type: "spring", stiffness: 200, damping: 12, duration: 0.4 }}
          >
            <CheckCircleIcon />
          </motion.div>
          <h2 className="step-title">{t("settings.setupComplete")}</h2>
          <p className="step-description" style={{ margin: "0 auto" }}>
            {t("settings.tallyjotReady")}
          </p>
        </div>
      )}
      <div role="tablist" style={{ display: "flex", gap: 18, borderBottom: "1px solid var(--border-color)", marginBottom: 8 }}>
        {tabs.map((tab, i) => {
          const current = tab.value === state.overviewSection;
          return (
            <button
              key={tab.value}
              type="button"
              role="tab"
              id={`overview-tab-${tab.value}`}
              aria-controls="overview-panel"
              aria-selected={current}
              {...roving(i)}
              onClick={() => controller.setOverviewSection(tab.value)}
              style={{
                display: "inline-flex",
                alignItems: "center",
                gap: 6,
                padding: "8px 2px",
                background: "none",
                border: "none",
                borderBottom: current ? "2px solid var(--primary-button-bg)" : "2px solid transparent",
                marginBottom: -1,
                cursor: "pointer",
                font: "inherit",
                fontSize: "0.9rem",
                fontWeight: current ? 600 : 400,
                color: current ? "var(--accent-text)" : "var(--text-color-on-panel-secondary)",
              }}
            >
              {tab.icon}
              {t(tab.key)}
            </button>
          );
        })}
      </div>
      <div role="tabpanel" id="overview-panel" aria-labelledby={`overview-tab-${state.overviewSection}`}>
        {state.overviewSection === "general" && <GeneralTab controller={controller} state={state} />}
        {state.overviewSection === "connection" && <ConnectionTab controller={controller} state={state} />}
        {state.overviewSection === "appearance" && <AppearanceTab controller={controller} state={state} />}
      </div>
      <Feedback state={state} />
    </div>
  );
}

const routeText = {
  portal: "settings.shortcutRoutePortalText",
  gnome_binding: "settings.shortcutRouteGnomeText",
  x11_grab: "settings.shortcutRouteX11Text",
  none: "settings.shortcutRouteNoneText",
} as const;

function GeneralTab({ controller, state }: Props) {
  const { t } = useTranslation();
  const known = languages.some((l) => l.value === state.language);
  useEffect(() => {
    void controller.general.readShortcutRoute();
  }, [controller]);
  return (
    <>
      <Item label={t("settings.languageLabelText")} labelId="language-label">
        <FormControl variant="standard" className="minimal-select" sx={{ width: 200 }}>
          <Select
            labelId="language-label"
            value={known ? state.language : ""}
            onChange={(e) => void controller.general.changeLanguage(String(e.target.value))}
            SelectDisplayProps={{ "data-testid": "language-select" } as never}
          >
            {languages.map((l) => (
              <MenuItem key={l.value} value={l.value}>
                {l.label}
              </MenuItem>
            ))}
          </Select>
        </FormControl>
      </Item>
      <Item
        label={t("settings.quickAddShortcutLabelText")}
        action={state.editMode && <EditButton label={t("settings.edit")} onClick={() => controller.goToStep(3)} />}
      >
        <span className="shortcut-highlight" data-testid="overview-shortcut">
          {shortcutDisplay(state.shortcutModifiers, state.shortcutKey, controller.isMac, t("quickAdd.hintCtrlKey"))}
        </span>
        {state.shortcutRoute && (
          <div
            data-testid="overview-shortcut-route"
            style={{ marginTop: 6, fontSize: "0.85em", color: "var(--text-color-on-panel-secondary)" }}
          >
            {t(routeText[state.shortcutRoute], { command: state.shortcutCommand })}
          </div>
        )}
      </Item>
      <Item label={t("settings.autoStartLabelText")}>
        <ToggleSwitch
          label={t(state.autostartEnabled ? "settings.autoStartEnabledDescText" : "settings.autoStartDisabledDescText")}
          checked={state.autostartEnabled}
          accent={state.accent}
          disabled={state.autostartBusy}
          busy={state.autostartBusy}
          onChange={() => void controller.general.toggleAutostart()}
        />
      </Item>
    </>
  );
}

function ConnectionTab({ controller, state }: Props) {
  const { t } = useTranslation();
  return (
    <>
      <Item
        label={t("settings.apiKeyLabel")}
        action={
          state.editMode && (
            <EditButton label={t("settings.updateApiKeyButtonText")} onClick={() => controller.goToStep(0)} />
          )
        }
      >
        <code
          data-testid="masked-key"
          style={{
            fontFamily: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace",
            fontSize: "0.85rem",
            padding: "3px 8px",
            borderRadius: 6,
            background: "rgba(128, 128, 128, 0.12)",
            color: "var(--text-color-on-panel-emphasis)",
          }}
        >
          {state.apiKey
            ? maskApiKey(state.apiKey)
            : t(state.apiKeyUnavailable ? "common.storedKeyUnavailable" : "settings.notSetText")}
        </code>
      </Item>
      <Item
        label={t("settings.connectedDatabaseLabelText")}
        action={state.editMode && <EditButton label={t("settings.change")} onClick={() => void controller.connection.changeDatabase()} />}
      >
        <span style={{ color: "var(--text-color-on-panel-emphasis)" }} data-testid="overview-database">
          {state.databaseTitle || t("settings.notSetText")}
        </span>
      </Item>
      <Item
        label={t("settings.propertiesLabelText")}
        action={state.editMode && <EditButton label={t("settings.edit")} onClick={() => void controller.properties.editProperties()} />}
      >
        <span data-testid="overview-properties">
          <strong style={{ color: "var(--accent-text)" }}>
            {supportedSelectedCount(state.selectedProperties, state.schemaProperties)}
          </strong>{" "}
          {t("settings.propertiesSelectedLabelText")}
        </span>
      </Item>
    </>
  );
}

function AppearanceTab({ controller, state }: Props) {
  const { t } = useTranslation();
  const cards = [
    { mode: "default", name: t("settings.promptStyleDefaultName"), desc: t("settings.promptStyleDefaultCardDesc") },
    { mode: "minimal", name: t("settings.promptStyleMinimalName"), desc: t("settings.promptStyleMinimalCardDesc") },
  ] as const;
  const onTop = controller.look.alwaysOnTop();
  const onTopText = t(onTop ? "settings.alwaysOnTopEnabledDesc" : "settings.alwaysOnTopDisabledDesc");
  return (
    <>
      <Item label={t("settings.promptStyleLabelText")}>
        <PromptStyleCards
          compact
          cards={cards}
          current={state.promptMode}
          label={t("settings.promptStyleLabelText")}
          testIdPrefix="overview-style"
          onChoose={(mode) => void controller.promptStyle.savePromptModeNow(mode)}
        />
      </Item>
      <Item label={t("settings.accentColorLabel")}>
        <AccentSwatches size={28} current={state.accent} label={t("settings.accentColorLabel")} onChoose={(c) => controller.look.setAccent(c)} />
      </Item>
      <Item label={t("settings.themeLabel")}>
        <ThemeChoice dark={state.darkMode} label={t("settings.themeLabel")} onChoose={(d) => controller.look.setDarkMode(d)} />
      </Item>
      <Item label={t("settings.alwaysOnTopLabel")}>
        <ToggleSwitch label={onTopText} checked={onTop} accent={state.accent} onChange={() => controller.look.toggleAlwaysOnTop()} />
      </Item>
      <Item label={t("settings.showNotesLabel")}>
        <ToggleSwitch
          label={t("settings.showNotesDesc")}
          checked={state.showNotes}
          accent={state.accent}
          onChange={() => controller.look.toggleShowNotes()}
        />
      </Item>
    </>
  );
}

// The overview's "Save": hides the window and opens the quick-add prompt.
export function OverviewSaveButton({ controller }: { controller: SettingsController }) {
  const { t } = useTranslation();
  return (
    <Button
      variant="contained"
      data-testid="overview-save"
      onClick={() => void controller.saveAndHide()}
      sx={{
        position: "fixed",
        right: 24,
        bottom: 24,
        zIndex: 1000,
        background: "var(--accent-fill)",
        color: "#ffffff",
        textTransform: "none",
        borderRadius: 2,
        "&:hover": { background: "var(--accent-fill)", filter: "brightness(0.95)" },
      }}
    >
      {t("settings.save")}
    </Button>
  );
}
