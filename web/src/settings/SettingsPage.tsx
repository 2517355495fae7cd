import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AnimatePresence, m as motion } from "framer-motion";
import CloseIcon from "@mui/icons-material/Close";
import { StyledEngineProvider } from "@mui/material/styles";
import { i18n } from "../i18n";
import { invokeCommand } from "../shell/invokeCommand";
import { useSelected } from "../shell/useSelected";
import { dragRegionAttribute } from "../shell/dragRegions";
import { firstFieldOrHeading, isOwnEnterTarget, useFocusKeeper } from "../keyboard/focusKeeper";
import { Overview, OverviewSaveButton } from "./Overview";
import type { PageState, SettingsHost } from "./pageStore";
import { SettingsController } from "./settingsController";
import { ApiKeyStep } from "./steps/ApiKeyStep";
import { DatabaseStep } from "./steps/DatabaseStep";
import { PromptStyleStep } from "./steps/PromptStyleStep";
import { PropertiesStep } from "./steps/PropertiesStep";
import { ShortcutStep } from "./steps/ShortcutStep";
import { StepButtons } from "./steps/StepButtons";

function browserHost(): SettingsHost {
  return {
    invoke: invokeCommand,
    shellAvailable: () => typeof window.__TALLYJOT__?.invoke === "function",
    currentWindow: () => window.__TALLYJOT__?.currentWindow,
    listen: (event, handler) => {
      const shell = window.__TALLYJOT__;
      if (!shell || typeof shell.listen !== "function") return Promise.resolve(() => {});
      return shell.listen(event, handler);
    },
    storage: window.localStorage,
    root: document.documentElement,
    platform: navigator.platform ?? "",
    translate: (key, values) => i18n.t(key, values) as string,
    currentLanguage: () => i18n.language,
    changeLanguage: (code) => i18n.changeLanguage(code),
    schedule: (fn, ms) => void setTimeout(fn, ms),
  };
}

// Enter in a field runs a step's main action, except inside an open menu,
// pop-over or the integration guide; a focused button, card or chip acts on
// itself.
const enterIgnoredInside = ".MuiPopover-root, .MuiMenu-root, .MuiModal-root, [role='listbox'], .modern-accordion";

export function useController(): SettingsController {
  const [controller] = useState(() => new SettingsController(browserHost()));
  return controller;
}

// What the frame around the steps draws; a key typed into a step changes none of it.
const frameState = (s: PageState) => ({ step: s.step, editMode: s.editMode, errorText: s.errorText, successText: s.successText });
const wholeState = (s: PageState) => s;

const drag = { [dragRegionAttribute]: "" };

export function SettingsPage() {
  const { t } = useTranslation();
  const controller = useController();
  const state = useSelected(controller, frameState);

  useEffect(() => {
    let end: (() => void) | undefined;
    let active = true;
    void controller
      .subscribeEvents()
      .then((e) => {
        if (active) end = e;
        else e();
      })
      .catch((error: unknown) => console.warn("Could not subscribe to window events:", error));
    void controller.mount();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Enter") return;
      if (event.target instanceof Element && event.target.closest(enterIgnoredInside)) return;
      if (isOwnEnterTarget(event.target)) return;
      if (!controller.runPrimary()) return;
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      active = false;
      end?.();
      window.removeEventListener("keydown", onKey, true);
    };
  }, [controller]);

  const title = state.editMode || state.step === 5 ? t("settings.titleEdit") : t("settings.titleSetup");

  // A new step takes the focus on its first field or heading, and the focus
  // never stays on the page's body.
  const stepRoot = useRef<HTMLDivElement | null>(null);
  const arrive = useCallback((element: HTMLDivElement | null) => {
    stepRoot.current = element;
    if (!element) return;
    const timer = setTimeout(() => {
      if (!element.contains(document.activeElement)) firstFieldOrHeading(element)?.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, []);
  useFocusKeeper(() => (stepRoot.current ? firstFieldOrHeading(stepRoot.current) : null));

  // The kit's styles go first so that the style sheet's rules for its
  // components win at equal weight.
  return (
    <StyledEngineProvider injectFirst>
      <div className="modern-settings-container" data-testid="settings-page">
        <div className="modern-titlebar" {...drag}>
          <div className="modern-titlebar-app-title" {...drag}>
            <span className="modern-titlebar-text" {...drag}>
              {title}
            </span>
          </div>
          <div className="modern-titlebar-controls">
            <button
              type="button"
              className="modern-titlebar-button close"
              title={t("settings.close")}
              aria-label={t("settings.close")}
              onClick={() => void controller.closeWindow()}
            >
              <CloseIcon />
            </button>
          </div>
        </div>
        <div className="modern-content-wrapper">
          <motion.div
            className="modern-panel-main"
            initial={{ opacity: 0, scale: 0.95 }}
            animate={{ opacity: 1, scale: 1 }}
            transition={{ duration: 0.4, ease: "circOut" }}
          >
            <div
              className={state.step === 5 ? "modern-panel-scroll overview-room" : "modern-panel-scroll"}
              data-testid="step-scroll"
            >
              <AnimatePresence mode="wait">
                <motion.div
                  key={state.step}
                  ref={arrive}
                  data-step={state.step}
                  style={{ display: "flex", flexDirection: "column", flexGrow: 1 }}
                  initial={{ opacity: 0, scale: 0.98, y: 15 }}
                  animate={{ opacity: 1, scale: 1, y: 0, transition: { duration: 0.3, ease: [0.4, 0, 0.2, 1] } }}
                  exit={{ opacity: 0, scale: 0.98, y: -15, transition: { duration: 0.2, ease: [0.4, 0, 1, 1] } }}
                >
                  <StepBody controller={controller} step={state.step} />
                </motion.div>
              </AnimatePresence>
            </div>
          </motion.div>
        </div>
        {/* the announcements of the status line, present before their texts */}
        <div className="visually-hidden" role="alert" data-testid="error-announcement">
          {state.errorText}
        </div>
        <div className="visually-hidden" role="status" data-testid="success-announcement">
          {state.successText}
        </div>
        {state.step === 5 ? (
          <OverviewSaveButton controller={controller} />
        ) : (
          <StepButtons controller={controller} />
        )}
      </div>
    </StyledEngineProvider>
  );
}

// The body of one step: a step on its way out keeps showing itself, not the
// step that follows it. The key step reads its own parts of the state.
function StepBody({ controller, step }: { controller: SettingsController; step: number }) {
  return step === 0 ? <ApiKeyStep controller={controller} /> : <WholeStateStep controller={controller} step={step} />;
}

function WholeStateStep({ controller, step }: { controller: SettingsController; step: number }) {
  const state = useSelected(controller, wholeState, Object.is);
  switch (step) {
    case 1:
      return <DatabaseStep controller={controller} state={state} />;
    case 2:
      return <PropertiesStep controller={controller} state={state} />;
    case 3:
      return <ShortcutStep controller={controller} state={state} />;
    case 4:
      return <PromptStyleStep controller={controller} state={state} />;
    default:
      return <Overview controller={controller} state={state} />;
  }
}
