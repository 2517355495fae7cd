// The default prompt's layout and events: one property per step, an optional
// Notes step, the footer and the tutorial. The form itself is
// `DefaultPromptForm`.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { m as motion } from "framer-motion";
import Alert from "@mui/material/Alert";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import Tooltip from "@mui/material/Tooltip";
import RefreshIcon from "@mui/icons-material/Refresh";
import HelpOutlineIcon from "@mui/icons-material/HelpOutlineOutlined";
import { dragRegionAttribute } from "../shell/dragRegions";
import { invokeCommand } from "../shell/invokeCommand";
import { storageKeys } from "../shell/storageKeys";
import { NotesEditor } from "./components/NotesEditor";
import { Confetti, preloadFor, preloadTutorial, TutorialOverlay } from "./parts";
import { tutorialCards } from "./tutorialCards";
import { announce } from "../keyboard/announce";
import { DefaultStepField, type StepFieldProps } from "./DefaultStepField";
import { isEmptyValue, stepLabel } from "./formLogic";
import { KeyHints, submitKeyLabel } from "./KeyHints";
import { accentScope, addPageStyle, pageStorage, readAccent, readJsonBoolean, withAlpha } from "./prefs";
import { closeOpenList } from "./openLists";
import { DefaultPromptForm, type DefaultFormState } from "./defaultPromptForm";
import { usePromptForm } from "./usePromptState";
import type { FormValue } from "../notion/properties";
import { useSelected } from "../shell/useSelected";
import { focusAtEnd } from "./focusField";

export const tutorialDelayMs = 800;

const pageCss = `
html, body, #root { margin: 0; padding: 0; height: 100%; width: 100%; overflow: hidden; background: transparent !important;
  font-family: 'Inter', -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; }
.quick-add-scroll::-webkit-scrollbar { width: 6px; }
.quick-add-scroll::-webkit-scrollbar-track { background: #f1f1f1; border-radius: 10px; }
.quick-add-scroll::-webkit-scrollbar-thumb { background: #ccc; border-radius: 10px; }
.quick-add-scroll::-webkit-scrollbar-thumb:hover { background: #aaa; }
.notes-line:hover { background: var(--border-color, rgba(89,137,199,0.04)); }
`;

// Elements of the component kit's lists and menus, which live outside #root.
const menuSelector = 'select, [role="menu"], [role="menuitem"], [role="listbox"], [role="option"], .MuiMenu-root, .MuiPopover-root';

// What the prompt draws around its field: a key typed into the field or the
// notes changes it only when the field empties or fills.
const frameState = (s: DefaultFormState) => ({
  databaseSchema: s.databaseSchema,
  currentPropertyIndex: s.currentPropertyIndex,
  fieldEmpty: isEmptyValue(s.currentFieldValue),
  isOnNotesStep: s.isOnNotesStep,
  isLoadingSchema: s.isLoadingSchema,
  schemaError: s.schemaError,
  submissionStatus: s.submissionStatus,
  isRefreshing: s.isRefreshing,
  isInteractingWithField: s.isInteractingWithField,
  refusedDate: s.refusedDate,
  storageInitialized: s.storageInitialized,
});
const fieldValue = (s: DefaultFormState) => s.currentFieldValue;
const notesText = (s: DefaultFormState) => s.bodyNotes;

export function QuickAddPrompt() {
  const { t, i18n } = useTranslation();
  const form = usePromptForm((host) => new DefaultPromptForm(host));
  const state = useSelected(form, frameState);
  const {
    databaseSchema,
    currentPropertyIndex,
    fieldEmpty,
    isOnNotesStep,
    isLoadingSchema,
    schemaError,
    submissionStatus,
    isRefreshing,
    isInteractingWithField,
    refusedDate,
    storageInitialized,
  } = state;
  const storage = useMemo(() => pageStorage(), []);
  const accent = useMemo(() => readAccent(storage), [storage]);
  const showNotesStep = form.showNotesStep;

  const [showTutorial, setShowTutorial] = useState(false);
  const [currentTutorialStep, setCurrentTutorialStep] = useState(0);
  const [confetti, setConfetti] = useState(false);

  // The tutorial counts as open for listeners from the moment it is set.
  const tutorialOpen = useRef(false);
  const focusRef = useRef<HTMLElement | null>(null);
  const contentRef = useRef<HTMLDivElement | null>(null);

  const openTutorial = (open: boolean) => {
    tutorialOpen.current = open;
    setShowTutorial(open);
  };

  const skipTutorial = () => {
    openTutorial(false);
    invokeCommand("set_tutorial_seen").catch((error: unknown) => console.error("Failed to mark the tutorial as seen:", error));
  };

  const nextTutorialCard = () => {
    if (currentTutorialStep < tutorialCards(t).length - 1) setCurrentTutorialStep(currentTutorialStep + 1);
    else {
      setConfetti(true);
      openTutorial(false);
    }
  };

  // Event handlers read the newest closures through this.
  const handlers = useRef({ skipTutorial });
  useLayoutEffect(() => {
    handlers.current = { skipTutorial };
  });

  // Opening: the language, then the form's own opening (completion
  // marker, pin, window size, setup), the tutorial check and the listeners.
  useEffect(() => {
    invokeCommand("get_current_language")
      .then((code) => {
        if (code && code !== i18n.language) void i18n.changeLanguage(code);
      })
      .catch((error: unknown) => console.error("❌ QuickAddPrompt: Failed to load language settings:", error));
    form.open();

    let tutorialTimer: ReturnType<typeof setTimeout> | undefined;
    invokeCommand("load_settings")
      .then((settings) => {
        if (settings && settings.has_seen_tutorial === false) {
          preloadTutorial();
          tutorialTimer = setTimeout(() => {
            setCurrentTutorialStep(0);
            openTutorial(true);
            invokeCommand("set_tutorial_seen").catch((error: unknown) =>
              console.error("Failed to mark the tutorial as seen:", error),
            );
          }, tutorialDelayMs);
        }
      })
      .catch((error: unknown) => console.error("Error checking settings for tutorial:", error));

    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        e.stopPropagation();
        form.next();
      } else if (e.key === "Escape") {
        if (tutorialOpen.current) handlers.current.skipTutorial();
        else if (closeOpenList()) {
          e.preventDefault();
          e.stopPropagation();
        } else if (form.idle) void form.close();
      }
    };
    const onMouseDown = (e: MouseEvent) => {
      if (tutorialOpen.current || !form.idle) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(menuSelector)) return;
      const root = document.getElementById("root");
      const atEdge = e.clientX <= 0 || e.clientY <= 0 || e.clientX >= window.innerWidth || e.clientY >= window.innerHeight;
      if (atEdge || !target || !root?.contains(target)) void form.close();
    };
    window.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("mousedown", onMouseDown, true);
    let unlisten: (() => void) | undefined;
    let gone = false;
    window.__TALLYJOT__?.currentWindow
      ?.listen<boolean>("focus-changed", (event) => {
        if (event.payload !== false) return;
        if (!tutorialOpen.current && form.idle && !readJsonBoolean(storage, storageKeys.alwaysOnTop, true)) {
          void form.close();
        }
      })
      .then((off) => {
        if (gone) off();
        else unlisten = off;
      })
      .catch((error: unknown) => console.warn("Could not follow the window's focus:", error));
    const removeStyle = addPageStyle(document, pageCss);
    return () => {
      gone = true;
      clearTimeout(tutorialTimer);
      window.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("mousedown", onMouseDown, true);
      unlisten?.();
      removeStyle();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const current = databaseSchema[currentPropertyIndex];
  useEffect(() => preloadFor([current, databaseSchema[currentPropertyIndex + 1]]), [current, databaseSchema, currentPropertyIndex]);
  const formShown = !isLoadingSchema && !schemaError && databaseSchema.length > 0 && submissionStatus === "idle";

  // A successful add is announced once, from a region made at the start.
  useEffect(() => {
    if (submissionStatus === "submitted") announce(t("quickAdd.added"));
  }, [submissionStatus, t]);

  // The step's input takes the focus shortly after each step change.
  useEffect(() => {
    form.activateField(false);
    if (!formShown) return;
    const timer = setTimeout(() => focusAtEnd(focusRef.current), 50);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentPropertyIndex, isOnNotesStep, formShown]);

  // When the tutorial ends, typing goes on in the current step's field.
  const tutorialWasOpen = useRef(false);
  useEffect(() => {
    if (showTutorial) {
      tutorialWasOpen.current = true;
      return;
    }
    if (!tutorialWasOpen.current) return;
    tutorialWasOpen.current = false;
    const timer = setTimeout(() => {
      const field = focusRef.current?.isConnected ? focusRef.current : contentRef.current?.querySelector<HTMLElement>("input, textarea");
      focusAtEnd(field);
    }, 50);
    return () => clearTimeout(timer);
  }, [showTutorial]);

  const openHelp = useCallback(() => {
    setCurrentTutorialStep(0);
    tutorialOpen.current = true;
    setShowTutorial(true);
  }, []);
  const closePrompt = () => void form.close();
  const advanceStep = () => form.next();

  const fullWindow = { height: "100vh", width: "100vw", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 12, background: "var(--bg-primary)", color: "var(--text-primary)", borderRadius: 12, fontFamily: "Inter, sans-serif" } as const;

  if (isLoadingSchema) {
    return (
      <div style={fullWindow} data-testid="quick-add-loading">
        <CircularProgress size={24} sx={{ color: accent }} />
        <span style={{ fontSize: 14, color: "var(--text-secondary)" }}>{t("quickAdd.loadingSchema")}</span>
      </div>
    );
  }
  // The settings are still being read before a cached form may show.
  if (!schemaError && !storageInitialized) {
    return <div data-testid="quick-add-blank" style={{ ...fullWindow, gap: 0 }} />;
  }
  if (schemaError || databaseSchema.length === 0) {
    return (
      <div style={{ ...fullWindow, padding: 20, boxSizing: "border-box" }} data-testid="quick-add-error">
        <Alert severity={schemaError ? "error" : "warning"} sx={{ width: "100%", boxSizing: "border-box" }}>
          {schemaError ?? t("quickAdd.errors.noPropertiesFound")}
        </Alert>
        <Button variant="outlined" size="small" onClick={closePrompt} aria-label={t("settings.close")} autoFocus>
          {t("settings.close")}
        </Button>
      </div>
    );
  }
  if (submissionStatus === "submitting") {
    return (
      <div style={fullWindow} data-testid="quick-add-submitting">
        <CircularProgress size={28} sx={{ color: accent }} />
        <span style={{ fontSize: 15 }}>{t("quickAdd.addingToNotion")}</span>
      </div>
    );
  }
  if (submissionStatus === "submitted") {
    return (
      <div style={fullWindow} data-testid="quick-add-submitted">
        <motion.svg
          width="48"
          height="48"
          viewBox="0 0 24 24"
          initial={{ scale: 0.4 }}
          animate={{ scale: 1 }}
          transition={{ duration: 0.25, type: "spring" }}
        >
          <path d="M4 12.5l5 5L20 6.5" fill="none" stroke="#2ecc71" strokeWidth="2.5" strokeLinecap="round" strokeLinejoin="round" />
        </motion.svg>
        <span style={{ fontSize: 15 }}>{t("quickAdd.added")}</span>
      </div>
    );
  }

  const isLast = currentPropertyIndex >= databaseSchema.length - 1;
  const primaryLabel = isOnNotesStep || (isLast && !showNotesStep) ? t("quickAdd.finishAndAdd") : t("quickAdd.next");
  const requiredEmpty = !isOnNotesStep && current?.isRequired === true && fieldEmpty;
  const label = stepLabel(currentPropertyIndex, databaseSchema.length, showNotesStep, current?.name ?? "", isOnNotesStep, t("quickAdd.notesStepLabel"));
  const textLike = current?.type === "title" || current?.type === "rich_text";

  const onContentClick = (e: ReactMouseEvent) => {
    const target = e.target as Element;
    if (target.closest("button, input, textarea, [tabindex], a")) return;
    if (textLike) form.activateField(true);
    focusRef.current?.focus();
  };

  return (
    <div
      data-testid="quick-add-prompt"
      className="accent-scope"
      style={{
        ...accentScope(accent),
        height: "100vh",
        width: "100vw",
        display: "flex",
        flexDirection: "column",
        borderRadius: 12,
        overflow: "hidden",
        background: "var(--bg-primary)",
        color: "var(--text-primary)",
        fontFamily: "Inter, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
      }}
    >
      <div ref={contentRef} data-testid="step-area" className="quick-add-scroll" onClick={onContentClick} style={{ flex: 1, overflowY: "auto", padding: "10px 25px 15px 25px" }}>
        {isOnNotesStep ? (
          <NotesStep
            form={form}
            onSubmit={advanceStep}
            placeholder={t("quickAdd.notesPlaceholder")}
            label={t("quickAdd.notesStepLabel")}
            submitHint={t("quickAdd.notesSubmitHint", { key: submitKeyLabel(t) })}
          />
        ) : current ? (
          <>
            <CurrentStepField
              key={current.id}
              form={form}
              property={current}
              onAdvance={advanceStep}
              active={isInteractingWithField}
              onActivate={() => form.activateField(true)}
              accent={accent}
              focusRef={focusRef}
              refused={refusedDate === null ? undefined : t("quickAdd.errors.notADate", { typed: refusedDate })}
            />
            {currentPropertyIndex === 0 && current.type === "title" && fieldEmpty ? <KeyHints /> : null}
          </>
        ) : (
          <div style={{ color: "var(--text-tertiary)" }}>{t("quickAdd.loadingProperties")}</div>
        )}
      </div>
      <PromptFooter
        form={form}
        accent={accent}
        label={label}
        title={isOnNotesStep ? t("quickAdd.notesStepLabel") : current?.name}
        refreshing={isRefreshing}
        idle={submissionStatus === "idle"}
        back={currentPropertyIndex > 0 || isOnNotesStep}
        primaryLabel={primaryLabel}
        primaryDisabled={submissionStatus !== "idle" || requiredEmpty}
        onHelp={openHelp}
      />
      <TutorialOverlay
        open={showTutorial}
        cards={tutorialCards(t)}
        index={currentTutorialStep}
        onNext={nextTutorialCard}
        onSkip={skipTutorial}
        skipLabel={t("quickAdd.tutorial.skip")}
        nextLabel={t("quickAdd.next")}
        gotItLabel={t("quickAdd.tutorial.gotIt")}
      />
      {confetti ? (
        <div style={{ position: "fixed", inset: 0, pointerEvents: "none", zIndex: 2100 }}>
          <Confetti
            width={window.innerWidth}
            height={window.innerHeight}
            recycle={false}
            onConfettiComplete={() => setConfetti(false)}
          />
        </div>
      ) : null}
    </div>
  );
}

// The step's field, drawn again as its value changes; the prompt around it is not.
function CurrentStepField({ form, ...field }: Omit<StepFieldProps, "value" | "onChange"> & { form: DefaultPromptForm }) {
  const value = useSelected(form, fieldValue, Object.is);
  const onChange = useCallback((next: FormValue) => form.edit(next), [form]);
  return <DefaultStepField {...field} value={value} onChange={onChange} />;
}

interface NotesStepProps {
  form: DefaultPromptForm;
  onSubmit(): void;
  placeholder: string;
  label: string;
  submitHint: string;
}

// The Notes step's editor, the same way.
function NotesStep({ form, ...editor }: NotesStepProps) {
  const notes = useSelected(form, notesText, Object.is);
  const onChange = useCallback((text: string) => form.editNotes(text), [form]);
  return <NotesEditor {...editor} value={notes} onChange={onChange} />;
}

interface PromptFooterProps {
  form: DefaultPromptForm;
  accent: string;
  label: string;
  title: string | undefined;
  refreshing: boolean;
  idle: boolean;
  back: boolean;
  primaryLabel: string;
  primaryDisabled: boolean;
  onHelp(): void;
}

// The footer: the same as a key is typed into the step, so drawn again only
// when what it shows changes.
const PromptFooter = memo(function PromptFooter({ form, accent, label, title, refreshing, idle, back, primaryLabel, primaryDisabled, onHelp }: PromptFooterProps) {
  const { t } = useTranslation();
  const drag = { [dragRegionAttribute]: "" };
  return (
    <div
      {...drag}
      style={{
        height: 40,
        flexShrink: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        padding: "0 10px",
        background: "var(--bg-footer)",
        borderTop: "1px solid var(--border-color)",
      }}
    >
      <div {...drag} style={{ display: "flex", alignItems: "center", gap: 4, minWidth: 0 }}>
        <Tooltip title={t("quickAdd.refreshTooltip")} disableInteractive>
          <span>
            <IconButton
              size="small"
              aria-label={t("quickAdd.refreshTooltip")}
              disabled={refreshing || !idle}
              onClick={() => void form.refresh()}
            >
              {refreshing ? (
                <CircularProgress size={14} />
              ) : (
                <RefreshIcon sx={{ fontSize: 18, color: "var(--text-tertiary)" }} />
              )}
            </IconButton>
          </span>
        </Tooltip>
        <span
          {...drag}
          data-testid="step-label"
          title={title}
          style={{ color: "var(--accent-text)", fontSize: 12, maxWidth: 120, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}
        >
          {label}
        </span>
        <Tooltip title={t("quickAdd.showTutorial")} disableInteractive>
          <span>
            <IconButton
              size="small"
              aria-label={t("quickAdd.showTutorial")}
              disabled={!idle}
              onClick={onHelp}
              onPointerEnter={preloadTutorial}
              onFocus={preloadTutorial}
            >
              <HelpOutlineIcon sx={{ fontSize: 18, color: "var(--text-tertiary)" }} />
            </IconButton>
          </span>
        </Tooltip>
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
        {back ? (
          <Button size="small" onClick={() => form.back()} disabled={!idle} sx={{ color: "var(--text-secondary)", textTransform: "none" }}>
            {t("quickAdd.back")}
          </Button>
        ) : null}
        <Button
          size="small"
          variant="contained"
          onClick={() => form.next()}
          disabled={primaryDisabled}
          sx={{
            textTransform: "none",
            background: "var(--accent-fill)",
            boxShadow: `0 2px 6px ${withAlpha(accent, 0.25)}`,
            "&:hover": { background: "var(--accent-fill)", filter: "brightness(0.92)" },
            "&.Mui-disabled": { background: withAlpha(accent, 0.5), color: "rgba(255,255,255,0.7)" },
          }}
        >
          {primaryLabel}
        </Button>
      </div>
    </div>
  );
});
