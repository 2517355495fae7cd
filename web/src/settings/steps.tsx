// The five wizard steps and their button bar.
import { useEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import Accordion from "@mui/material/Accordion";
import AccordionDetails from "@mui/material/AccordionDetails";
import AccordionSummary from "@mui/material/AccordionSummary";
import Button from "@mui/material/Button";
import Checkbox from "@mui/material/Checkbox";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import FormControl from "@mui/material/FormControl";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import TextField from "@mui/material/TextField";
import ArrowBackIcon from "@mui/icons-material/ArrowBack";
import ArrowForwardIcon from "@mui/icons-material/ArrowForward";
import CheckIcon from "@mui/icons-material/Check";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import KeyboardIcon from "@mui/icons-material/Keyboard";
import OpenInNewIcon from "@mui/icons-material/OpenInNew";
import RefreshIcon from "@mui/icons-material/Refresh";
import { AccentSwatches, PromptStyleCards, ThemeChoice, ToggleSwitch } from "./lookControls";
import { Feedback } from "./Feedback";
import type { PageState, SettingsController } from "./settingsController";
import { isSelectable, keyNames, macChipLabels, modifierNames, shortcutDisplay, type Step } from "./settingsRules";

export const integrationsUrl = "https://www.notion.so/profile/integrations";

interface StepProps {
  controller: SettingsController;
  state: PageState;
}

function StepFrame({ children, state }: { children: ReactNode; state: PageState }) {
  return (
    <div className="step-content-main">
      {children}
      <Feedback state={state} />
    </div>
  );
}

// ---- step 0 ----

export function ApiKeyStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    if (!state.guideExpanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") controller.setGuideExpanded(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [state.guideExpanded, controller]);

  const open = state.guideExpanded;
  // Open, the guide is an overlay above its backdrop on the page's body, out
  // of the panel and its transforms, which would hold it in place.
  const guide = (
    <Accordion
      className={open ? "modern-accordion guide-overlay" : "modern-accordion"}
      data-testid="integration-guide"
      expanded={open}
      onChange={(_, expanded) => controller.setGuideExpanded(expanded)}
      disableGutters
      sx={open ? undefined : { width: "100%", maxWidth: 420, background: "transparent", boxShadow: "none" }}
    >
      <AccordionSummary expandIcon={<ExpandMoreIcon />}>
        <InfoOutlinedIcon fontSize="small" style={{ marginRight: 8, opacity: 0.7 }} />
        <div style={{ textAlign: "left" }}>
          <div style={{ fontWeight: 500, fontSize: "0.9rem" }}>{t("settings.howToSetupIntegrationTitle")}</div>
          <div style={{ fontSize: "0.75rem", opacity: 0.7 }}>
            {t("settings.integrationSubtitle", "Step-by-step guide to connect your workspace")}
          </div>
        </div>
      </AccordionSummary>
      <AccordionDetails style={{ textAlign: "left", fontSize: "0.9rem" }}>
        <p style={{ marginBottom: 8 }}>{t("settings.integrationInstructions")}</p>
        <ol style={{ paddingLeft: 20, display: "grid", gap: 6 }}>
          <li>
            {t("settings.step1")}{" "}
            <a href={integrationsUrl} target="_blank" rel="noreferrer">
              {integrationsUrl}
              <OpenInNewIcon style={{ fontSize: "0.9em", verticalAlign: "middle", marginLeft: 2 }} />
            </a>
          </li>
          <li>{t("settings.step2")}</li>
          <li>{t("settings.step3")}</li>
          <li>{t("settings.step4")}</li>
          <li>{t("settings.step5")}</li>
        </ol>
      </AccordionDetails>
    </Accordion>
  );
  return (
    <StepFrame state={state}>
      <h2 className="step-title step-title-compact">{t("settings.connectToNotion")}</h2>
      <p className="step-description">{t("settings.enterApiKey")}</p>
      <TextField
        className="minimal-input"
        variant="standard"
        type="password"
        label={t("settings.apiKeyLabel")}
        placeholder="ntn_..."
        value={state.apiKey}
        onChange={(e) => controller.setApiKey(e.target.value)}
        inputRef={input}
        fullWidth
        autoComplete="off"
        slotProps={{ htmlInput: { "data-testid": "api-key-input", spellCheck: false } }}
        sx={{ maxWidth: 420, mb: 3 }}
      />
      {open
        ? createPortal(
            <>
              <div
                className="accordion-backdrop"
                data-testid="guide-backdrop"
                onClick={() => controller.setGuideExpanded(false)}
              />
              {guide}
            </>,
            document.body,
          )
        : guide}
    </StepFrame>
  );
}

// ---- step 1 ----

export function DatabaseStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.selectDatabase")}</h2>
      <p className="step-description">{t("settings.chooseDatabase")}</p>
      <p className="step-description" style={{ fontSize: "0.85rem", marginTop: -16 }}>
        {t("settings.databasesFoundInfo", { count: state.databases.length })}
      </p>
      {state.databases.length === 0 && !state.busy ? (
        <p className="step-description">{t("settings.noDatabasesFoundLongText")}</p>
      ) : (
        <div className="database-grid">
          {state.databases.map((db) => {
            const selected = db.id === state.databaseId;
            return (
              <div
                key={db.id}
                role="button"
                tabIndex={0}
                aria-pressed={selected}
                className={`database-card${selected ? " selected" : ""}`}
                style={{ position: "relative" }}
                onClick={() => controller.chooseDatabase(db)}
              >
                {selected && (
                  <span className="selected-badge">
                    <CheckIcon style={{ fontSize: "0.9rem" }} />
                  </span>
                )}
                <div className="database-icon">🗄️</div>
                <div className="database-title" title={db.title}>
                  {db.title}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </StepFrame>
  );
}

// ---- step 2 ----

export function PropertiesStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.selectProperties")}</h2>
      <p className="step-description">{t("settings.propertiesAvailableText", { count: state.schemaProperties.length })}</p>
      {state.schemaLoading ? (
        <CircularProgress size={32} />
      ) : (
        <div style={{ width: "100%", maxWidth: 460, maxHeight: 390, overflowY: "auto", overflowX: "hidden", display: "grid", gridTemplateColumns: "minmax(0, 1fr)", gap: 8 }}>
          {state.schemaProperties.map((p) => {
            const selected = state.selectedProperties.includes(p.id);
            const unsupported = p.type === "unsupported";
            const selectable = isSelectable(p);
            return (
              <div
                key={p.id}
                data-testid={`property-${p.id}`}
                aria-selected={selected}
                onClick={() => selectable && controller.toggleProperty(p)}
                style={{
                  display: "flex",
                  alignItems: "center",
                  gap: 8,
                  padding: "6px 10px",
                  borderRadius: 8,
                  textAlign: "left",
                  cursor: selectable ? "pointer" : "default",
                  opacity: unsupported ? 0.5 : 1,
                  border: "1px solid",
                  borderColor: selected
                    ? "color-mix(in srgb, var(--primary-button-bg) 40%, transparent)"
                    : "var(--border-color)",
                  background: unsupported
                    ? "rgba(128, 128, 128, 0.08)"
                    : selected
                      ? "color-mix(in srgb, var(--primary-button-bg) 12%, transparent)"
                      : "transparent",
                }}
              >
                <Checkbox
                  size="small"
                  checked={selected}
                  disabled={!selectable}
                  onClick={(e) => e.stopPropagation()}
                  onChange={() => controller.toggleProperty(p)}
                  slotProps={{ input: { "aria-label": p.displayName ?? p.id } }}
                  sx={{ p: 0.5, flexShrink: 0, "&.Mui-checked": { color: "var(--primary-button-bg)" } }}
                />
                <div style={{ flexGrow: 1, minWidth: 0 }}>
                  {/* a long name ends in an ellipsis, the whole of it in the tooltip */}
                  <div
                    className="property-name"
                    title={p.displayName ?? p.id}
                    style={{ display: "flex", fontWeight: 500, color: "var(--text-color-on-panel-emphasis)" }}
                  >
                    <span style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>{p.displayName}</span>
                    {p.isRequired && <span style={{ color: "#e74c3c", marginLeft: 3, flexShrink: 0 }}>*</span>}
                  </div>
                  <div style={{ fontSize: "0.75rem", color: "var(--text-color-on-panel-secondary)" }}>
                    {unsupported ? t("settings.propertyUnsupportedYetText") : p.type}
                  </div>
                </div>
                {unsupported && (
                  <span
                    style={{
                      flexShrink: 0,
                      fontSize: "0.7rem",
                      padding: "1px 6px",
                      borderRadius: 4,
                      background: "rgba(128, 128, 128, 0.2)",
                    }}
                  >
                    {t("settings.notSupportedText")}
                  </span>
                )}
                {selected && (
                  <CheckIcon data-testid="row-check" style={{ flexShrink: 0, fontSize: "1rem", color: "var(--primary-button-bg)" }} />
                )}
              </div>
            );
          })}
        </div>
      )}
    </StepFrame>
  );
}

// ---- step 3 ----

export function ShortcutStep({ controller, state }: StepProps) {
  const { t } = useTranslation();
  const mac = controller.isMac;
  // a stored key outside the list stays choosable
  const keys = keyNames.includes(state.shortcutKey) || !state.shortcutKey ? keyNames : [...keyNames, state.shortcutKey];
  return (
    <StepFrame state={state}>
      <h2 className="step-title">{t("settings.configureShortcut")}</h2>
      <p className="step-description">{t("settings.setShortcut")}</p>
      <div className="shortcut-display">
        <KeyboardIcon style={{ marginRight: 10, opacity: 0.7 }} />
        <span className="shortcut-text" data-testid="shortcut-text">
          {shortcutDisplay(state.shortcutModifiers, state.shortcutKey, mac, t("quickAdd.hintCtrlKey"))}
        </span>
      </div>
      <div className="modifier-label">{t("settings.modifiersLabelText")}</div>
      <div className="modifier-chips">
        {modifierNames.map((m) => {
          const chosen = state.shortcutModifiers.includes(m);
          return (
            <Chip
              key={m}
              className={`modifier-chip${chosen ? " selected" : ""}`}
              label={mac ? macChipLabels[m] : m === "Ctrl" ? t("quickAdd.hintCtrlKey") : m}
              color={chosen ? "primary" : "default"}
              aria-pressed={chosen}
              onClick={() => controller.toggleModifier(m)}
            />
          );
        })}
      </div>
      <div className="modifier-label">{t("settings.keyLabelText")}</div>
      <FormControl variant="standard" className="minimal-select" sx={{ minWidth: 140 }}>
        <Select
          inputProps={{ "aria-label": t("settings.keyLabelText") }}
          value={state.shortcutKey}
          onChange={(e) => controller.setShortcutKey(String(e.target.value))}
          autoFocus
          SelectDisplayProps={{ "data-testid": "shortcut-key" } as never}
          MenuProps={{ slotProps: { paper: { style: { maxHeight: 280 } } } }}
        >
          {keys.map((k) => (
            <MenuItem key={k} value={k}>
              {k}
            </MenuItem>
          ))}
        </Select>
      </FormControl>
    </StepFrame>
  );
}

// ---- step 4 ----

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
        testIdPrefix="prompt-style"
        onChoose={(mode) => controller.choosePromptMode(mode)}
      />
      <div style={{ width: "100%", maxWidth: 520, marginTop: 14, display: "grid", gap: 10, textAlign: "left" }}>
        <ToggleSwitch
          label={t("settings.showNotesLabel")}
          description={t("settings.showNotesDesc")}
          checked={state.showNotes}
          accent={state.accent}
          onChange={() => controller.toggleShowNotes()}
        />
        {/* side by side, so that the step and its status line fit the window */}
        <div style={{ display: "flex", flexWrap: "wrap", gap: "10px 24px" }}>
          <div>
            <div style={{ fontWeight: 500, marginBottom: 6 }}>{t("settings.accentColorLabel")}</div>
            <AccentSwatches size={24} current={state.accent} onChoose={(c) => controller.setAccent(c)} />
          </div>
          <div>
            <div style={{ fontWeight: 500, marginBottom: 6 }}>{t("settings.themeLabel")}</div>
            <ThemeChoice dark={state.darkMode} onChoose={(d) => controller.setDarkMode(d)} />
          </div>
        </div>
      </div>
    </StepFrame>
  );
}

// ---- the floating button bar of steps 0 to 4 ----

const nextLabel = (step: Step, edit: boolean) => (edit ? "settings.save" : step === 4 ? "settings.finish" : "settings.next");

export function StepButtons({ controller, state }: StepProps) {
  const { t } = useTranslation();
  const { step, editMode, busy } = state;
  const back = (to: Step) =>
    !editMode && (
      <Button variant="outlined" className="glass-button-outlined" startIcon={<ArrowBackIcon />} onClick={() => controller.goToStep(to)}>
        {t("settings.back")}
      </Button>
    );
  const toOverview = editMode && (
    <Button variant="text" className="glass-button-outlined" onClick={() => controller.goToStep(5)}>
      {t("settings.backToOverviewText")}
    </Button>
  );
  const primary = (label: string, running: boolean) => (
    <Button
      variant="outlined"
      className="glass-button-outlined"
      data-testid="primary-button"
      disabled={!controller.canRunPrimary}
      endIcon={running ? <CircularProgress size={14} /> : <ArrowForwardIcon />}
      onClick={() => void controller.runPrimary()}
    >
      {label}
    </Button>
  );
  const noKey = !state.apiKey;
  let buttons: ReactNode;
  switch (step) {
    case 0:
      buttons = (
        <>
          {toOverview}
          <Button
            variant="outlined"
            className="glass-button-outlined"
            disabled={busy || noKey}
            onClick={() => void controller.testConnection()}
          >
            {t("settings.testConnection")}
          </Button>
          {primary(t("settings.findDatabases"), busy)}
        </>
      );
      break;
    case 1:
      buttons = (
        <>
          {back(0)}
          <Button
            variant="outlined"
            className="glass-button-outlined"
            disabled={busy || noKey}
            startIcon={busy ? <CircularProgress size={14} /> : <RefreshIcon />}
            onClick={() => void controller.findDatabases()}
          >
            {busy ? t("settings.syncingText") : t("settings.findDatabases")}
          </Button>
          {toOverview}
          {primary(t(nextLabel(1, editMode)), false)}
        </>
      );
      break;
    case 2:
      buttons = (
        <>
          {back(1)}
          <Button
            variant="outlined"
            className="glass-button-outlined"
            disabled={state.schemaLoading || noKey || !state.databaseId}
            startIcon={state.schemaLoading ? <CircularProgress size={14} /> : <RefreshIcon />}
            onClick={() => void controller.syncSchema()}
          >
            {state.schemaLoading ? t("settings.syncingPropertiesText") : t("settings.syncPropertiesButtonText")}
          </Button>
          {toOverview}
          {primary(t(nextLabel(2, editMode)), busy)}
        </>
      );
      break;
    default:
      buttons = (
        <>
          {back((step - 1) as Step)}
          {toOverview}
          {primary(t(nextLabel(step, editMode)), busy)}
        </>
      );
  }
  return (
    <div className="floating-buttons-container">
      <div className="floating-buttons-wrapper">{buttons}</div>
    </div>
  );
}
