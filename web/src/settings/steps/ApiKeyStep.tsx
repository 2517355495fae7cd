// Step 0: the API key, with the guide to making an integration.
import { memo, useCallback, useEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { useTranslation } from "react-i18next";
import Accordion from "@mui/material/Accordion";
import AccordionDetails from "@mui/material/AccordionDetails";
import AccordionSummary from "@mui/material/AccordionSummary";
import TextField from "@mui/material/TextField";
import ExpandMoreIcon from "@mui/icons-material/ExpandMore";
import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import OpenInNewIcon from "@mui/icons-material/OpenInNew";
import type { PageState } from "../pageStore";
import type { SettingsController } from "../settingsController";
import { useDialogFocus } from "../../keyboard/dialogFocus";
import { useSelected } from "../../shell/useSelected";
import { StepFrame } from "./StepFrame";

export const integrationsUrl = "https://www.notion.so/profile/integrations";

// The step apart from its field: a key typed changes none of it.
const stepState = (s: PageState) => ({ guideExpanded: s.guideExpanded, errorText: s.errorText, successText: s.successText });
const keyOf = (s: PageState) => s.apiKey;

export function ApiKeyStep({ controller }: { controller: SettingsController }) {
  const { t } = useTranslation();
  const state = useSelected(controller, stepState);
  useEffect(() => {
    if (!state.guideExpanded) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") controller.connection.setGuideExpanded(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [state.guideExpanded, controller]);

  const open = state.guideExpanded;
  return (
    <StepFrame state={state}>
      <h2 className="step-title step-title-compact">{t("settings.connectToNotion")}</h2>
      <p className="step-description">{t("settings.enterApiKey")}</p>
      <KeyField controller={controller} label={t("settings.apiKeyLabel")} />
      {open
        ? createPortal(
            <>
              <div
                className="accordion-backdrop"
                data-testid="guide-backdrop"
                onClick={() => controller.connection.setGuideExpanded(false)}
              />
              <IntegrationGuide open controller={controller} />
            </>,
            document.body,
          )
        : <IntegrationGuide open={false} controller={controller} />}
    </StepFrame>
  );
}

const keySlots = { htmlInput: { "data-testid": "api-key-input", spellCheck: false } };
const keySx = { maxWidth: 420, mb: 3 };

// The key field, the one part of the step that a key typed draws again.
function KeyField({ controller, label }: { controller: SettingsController; label: string }) {
  const apiKey = useSelected(controller, keyOf, Object.is);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    const timer = setTimeout(() => input.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, []);
  const onChange = useCallback(
    (e: { target: { value: string } }) => controller.connection.setApiKey(e.target.value),
    [controller],
  );
  return (
    <TextField
      className="minimal-input"
      variant="standard"
      type="password"
      label={label}
      placeholder="ntn_..."
      value={apiKey}
      onChange={onChange}
      inputRef={input}
      fullWidth
      autoComplete="off"
      slotProps={keySlots}
      sx={keySx}
    />
  );
}

// The guide does not change as the key is typed.
const IntegrationGuide = memo(function IntegrationGuide({ open, controller }: { open: boolean; controller: SettingsController }) {
  const { t } = useTranslation();
  // open, the guide is a modal dialog; closed, the focus goes back to its
  // heading in the step
  const overlay = useRef<HTMLDivElement>(null);
  useDialogFocus(open, overlay, () =>
    document.querySelector<HTMLElement>('[data-testid="integration-guide"] .MuiAccordionSummary-root'),
  );
  // Open, the guide is an overlay above its backdrop on the page's body, out
  // of the panel and its transforms, which would hold it in place.
  return (
    <Accordion
      className={open ? "modern-accordion guide-overlay" : "modern-accordion"}
      data-testid="integration-guide"
      ref={open ? overlay : undefined}
      {...(open ? { role: "dialog", "aria-modal": true, "aria-labelledby": "guide-title" } : {})}
      expanded={open}
      onChange={(_, expanded) => controller.connection.setGuideExpanded(expanded)}
      disableGutters
      sx={open ? undefined : { width: "100%", maxWidth: 420, background: "transparent", boxShadow: "none" }}
    >
      <AccordionSummary expandIcon={<ExpandMoreIcon />}>
        <InfoOutlinedIcon fontSize="small" style={{ marginRight: 8, opacity: 0.7 }} />
        <div style={{ textAlign: "left" }}>
          <div id="guide-title" style={{ fontWeight: 500, fontSize: "0.9rem" }}>
            {t("settings.howToSetupIntegrationTitle")}
          </div>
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
});
