// The floating button bar of steps 0 to 4.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import ArrowBackIcon from "@mui/icons-material/ArrowBack";
import ArrowForwardIcon from "@mui/icons-material/ArrowForward";
import RefreshIcon from "@mui/icons-material/Refresh";
import type { Step } from "../settingsRules";
import type { StepProps } from "./StepFrame";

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
