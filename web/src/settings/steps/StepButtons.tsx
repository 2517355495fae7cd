// The floating button bar of steps 0 to 4.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import ArrowBackIcon from "@mui/icons-material/ArrowBack";
import ArrowForwardIcon from "@mui/icons-material/ArrowForward";
import RefreshIcon from "@mui/icons-material/Refresh";
import { useSelected } from "../../shell/useSelected";
import type { PageState } from "../pageStore";
import type { SettingsController } from "../settingsController";
import { primaryActionAvailable, type Step } from "../settingsRules";

const nextLabel = (step: Step, edit: boolean) => (edit ? "settings.save" : step === 4 ? "settings.finish" : "settings.next");

// What the buttons show: a key typed changes it only when the field empties or fills.
const buttonState = (s: PageState) => ({
  step: s.step,
  editMode: s.editMode,
  busy: s.busy,
  noKey: !s.apiKey,
  schemaLoading: s.schemaLoading,
  databaseId: s.databaseId,
  canRunPrimary: primaryActionAvailable(s),
});

export function StepButtons({ controller }: { controller: SettingsController }) {
  const { t } = useTranslation();
  const state = useSelected(controller, buttonState);
  const { step, editMode, busy, noKey } = state;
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
      disabled={!state.canRunPrimary}
      endIcon={running ? <CircularProgress size={14} /> : <ArrowForwardIcon />}
      onClick={() => void controller.runPrimary()}
    >
      {label}
    </Button>
  );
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
            onClick={() => void controller.connection.testConnection()}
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
            onClick={() => void controller.connection.findDatabases()}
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
            onClick={() => void controller.properties.syncSchema()}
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
