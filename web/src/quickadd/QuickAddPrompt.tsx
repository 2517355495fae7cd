// The default prompt: one property per step, an optional Notes step, then one
// add_to_notion call. Unfinished entries survive a day in local storage.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import Confetti from "react-confetti";
import { m as motion } from "framer-motion";
import Alert from "@mui/material/Alert";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import Tooltip from "@mui/material/Tooltip";
import RefreshIcon from "@mui/icons-material/Refresh";
import HelpOutlineIcon from "@mui/icons-material/HelpOutlineOutlined";
import { buildPagePayload, type FormValue, type FormValues, type SchemaEntry, type SchemaProperty } from "../notion/payload";
import { dragRegionAttribute } from "../shell/dragRegions";
import { addToNotionTimeoutMs, invokeCommand } from "../shell/invokeCommand";
import type { SettingsSnapshot } from "../shell/settingsSnapshot";
import { storageKeys } from "../shell/storageKeys";
import { NotesEditor } from "./components/NotesEditor";
import { TutorialOverlay, tutorialCards } from "./components/TutorialOverlay";
import { DefaultStepField } from "./DefaultStepField";
import {
  buildPropertyList,
  cachedFormRecord,
  clearAllFormState,
  defaultPromptHeight,
  defaultPromptWidth,
  emptyValue,
  followSchema,
  isEmptyValue,
  loadState,
  markFormCompleted,
  maySaveProgress,
  readCachedForm,
  refreshedStartValues,
  restoredPosition,
  savedStateOf,
  stepLabel,
  valueForStep,
  type FormPosition,
} from "./formLogic";
import { KeyHints } from "./KeyHints";
import { addFontLink, addPageStyle, errorText, pageStorage, readAccent, readJsonBoolean, withAlpha } from "./prefs";

type Status = "idle" | "submitting" | "submitted";
type SchemaAnswer = { properties?: Record<string, SchemaEntry> } | null;

export const closeAfterAddedMs = 800;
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

export function QuickAddPrompt() {
  const { t, i18n } = useTranslation();
  const storage = useMemo(pageStorage, []);
  const accent = useMemo(() => readAccent(storage), [storage]);
  const [showNotesStep] = useState(() => readJsonBoolean(storage, storageKeys.showNotes, true));

  const [databaseSchema, setDatabaseSchema] = useState<SchemaProperty[]>([]);
  const [currentPropertyIndex, setCurrentPropertyIndex] = useState(0);
  const [propertyValues, setPropertyValues] = useState<FormValues>({});
  const [currentFieldValue, setCurrentFieldValue] = useState<FormValue>("");
  const [bodyNotes, setBodyNotes] = useState("");
  const [isOnNotesStep, setIsOnNotesStep] = useState(false);
  const [isLoadingSchema, setIsLoadingSchema] = useState(() => readCachedForm(storage) === null);
  const [schemaError, setSchemaError] = useState<string | null>(null);
  const [submissionStatus, setSubmissionStatus] = useState<Status>("idle");
  const [showTutorial, setShowTutorial] = useState(false);
  const [currentTutorialStep, setCurrentTutorialStep] = useState(0);
  const [isRefreshing, setIsRefreshing] = useState(false);
  const [isInteractingWithField, setIsInteractingWithField] = useState(false);
  const [storageInitialized, setStorageInitialized] = useState(false);
  const [confetti, setConfetti] = useState(false);

  // Guards that must hold between two events of the same tick.
  const statusRef = useRef<Status>("idle");
  const isClosing = useRef(false);
  const isRefreshingRef = useRef(false);
  const formCompleted = useRef(false);
  const tutorialOpen = useRef(false);
  const focusRef = useRef<HTMLElement | null>(null);
  const contentRef = useRef<HTMLDivElement | null>(null);
  // The database the settings named at this opening; both records carry it.
  const databaseId = useRef("");

  const setStatus = (s: Status) => {
    statusRef.current = s;
    setSubmissionStatus(s);
  };
  const openTutorial = (open: boolean) => {
    tutorialOpen.current = open;
    setShowTutorial(open);
  };

  // The latest state, for listeners and asynchronous steps.
  const latest = useRef({ databaseSchema, currentPropertyIndex, propertyValues, currentFieldValue, bodyNotes, isOnNotesStep, storageInitialized });
  latest.current = { databaseSchema, currentPropertyIndex, propertyValues, currentFieldValue, bodyNotes, isOnNotesStep, storageInitialized };

  const applyPosition = (p: FormPosition) => {
    setPropertyValues(p.propertyValues);
    setCurrentPropertyIndex(p.currentPropertyIndex);
    setCurrentFieldValue(p.currentFieldValue);
    setBodyNotes(p.bodyNotes);
    setIsOnNotesStep(p.isOnNotesStep);
  };

  const startPosition = (list: SchemaProperty[], values: FormValues): FormPosition => ({
    propertyValues: values,
    currentPropertyIndex: 0,
    currentFieldValue: valueForStep(list[0], values),
    bodyNotes: "",
    isOnNotesStep: false,
  });

  const writeProgress = (s: typeof latest.current) => {
    try {
      const record = savedStateOf(s, s.databaseSchema, Date.now(), databaseId.current);
      storage?.setItem(storageKeys.quickAddState, JSON.stringify(record));
    } catch (error) {
      console.error("CALLBACK[saveState]: Failed to save state:", error);
    }
  };

  const initialSetup = async () => {
    setSchemaError(null);
    let shownCached = false;
    try {
      const settings = await invokeCommand<SettingsSnapshot>("load_settings");
      if (!settings?.notion_api_key || !settings?.notion_database_id) {
        throw new Error("Notion API key or Database ID not configured.");
      }
      databaseId.current = settings.notion_database_id;
      // A cached form of another database counts as absent.
      const cached = readCachedForm(storage, databaseId.current);
      if (cached) {
        setDatabaseSchema(cached.properties);
        const saved = formCompleted.current ? null : loadState(storage, Date.now(), false, databaseId.current);
        const position = saved
          ? restoredPosition(saved, cached.properties)
          : startPosition(cached.properties, refreshedStartValues(cached, new Date()));
        applyPosition(position);
        latest.current = { ...latest.current, ...position, databaseSchema: cached.properties };
        setStorageInitialized(true);
        setIsLoadingSchema(false);
        shownCached = true;
      } else {
        setIsLoadingSchema(true);
      }
      const schema = await invokeCommand<SchemaAnswer>("fetch_database_schema_cached", {
        apiKey: settings.notion_api_key,
        databaseId: settings.notion_database_id,
      });
      if (!schema?.properties) throw new Error("Failed to parse schema or no properties found.");
      const form = buildPropertyList(schema.properties, settings.selected_properties, new Date());
      try {
        storage?.setItem(storageKeys.cachedSchema, JSON.stringify(cachedFormRecord(form, databaseId.current)));
      } catch (error) {
        console.error("Failed to cache schema:", error);
      }
      const list = form.properties;
      if (shownCached) {
        // Values stay with their properties; the step follows its property.
        const s = latest.current;
        applyPosition(followSchema(s, s.databaseSchema, list));
        setDatabaseSchema(list);
      } else if (formCompleted.current) {
        setDatabaseSchema(list);
        applyPosition({ ...startPosition(list, form.initialValues), currentFieldValue: emptyValue(list[0]?.type) });
      } else {
        setDatabaseSchema(list);
        const saved = loadState(storage, Date.now(), false, databaseId.current);
        if (saved && list.length > 0) applyPosition(restoredPosition(saved, list));
        else if (list.length > 0) applyPosition(startPosition(list, form.initialValues));
        else {
          setCurrentPropertyIndex(0);
          setCurrentFieldValue("");
          setSchemaError("No properties available...");
        }
      }
      setStorageInitialized(true);
    } catch (error) {
      setSchemaError(`Setup Error: ${errorText(error)}`);
      setDatabaseSchema([]);
      setPropertyValues({});
      setCurrentFieldValue("");
    } finally {
      setIsLoadingSchema(false);
    }
  };

  const closePrompt = useCallback(async () => {
    if (isClosing.current) return;
    isClosing.current = true;
    const s = latest.current;
    if (s.storageInitialized && s.databaseSchema.length > 0 && !formCompleted.current) writeProgress(s);
    try {
      await invokeCommand("close_quick_add_window");
    } catch {
      try {
        await invokeCommand("close_window");
      } catch {
        // no such command: the page empties itself instead
      }
      window.location.replace("about:blank");
    } finally {
      setTimeout(() => {
        isClosing.current = false;
      }, 500);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const submitEntry = async (values: FormValues, notes: string) => {
    const list = latest.current.databaseSchema;
    if (list.length === 0 || statusRef.current !== "idle") return;
    setStatus("submitting");
    try {
      const payload = buildPagePayload(values, list, notes);
      // The core's own answer decides, however long its request takes.
      await invokeCommand("add_to_notion", { ...payload }, addToNotionTimeoutMs);
      formCompleted.current = true;
      markFormCompleted(storage);
      setStatus("submitted");
      setTimeout(() => void closePrompt(), closeAfterAddedMs);
    } catch (error) {
      console.error("Failed to add to Notion:", error);
      // Nothing was added: the entry is kept as it stands for another try,
      // in this opening or the next.
      formCompleted.current = false;
      const s = latest.current;
      if (s.storageInitialized) writeProgress(s);
      window.alert(`${t("quickAdd.errors.failedToSaveToNotion")} ${errorText(error)}`);
      setStatus("idle");
    }
  };

  const goToProperty = (index: number, values: FormValues) => {
    const list = latest.current.databaseSchema;
    if (list.length === 0) {
      setCurrentPropertyIndex(0);
      setCurrentFieldValue("");
      setIsInteractingWithField(false);
      return;
    }
    if (index < 0 || index >= list.length) return;
    setCurrentPropertyIndex(index);
    setIsInteractingWithField(false);
    setCurrentFieldValue(valueForStep(list[index], values));
  };

  const advanceStep = () => {
    if (statusRef.current !== "idle") return;
    const s = latest.current;
    const current = s.databaseSchema[s.currentPropertyIndex];
    const merged = current ? { ...s.propertyValues, [current.id]: s.currentFieldValue } : s.propertyValues;
    if (s.isOnNotesStep) {
      void submitEntry(merged, s.bodyNotes);
      return;
    }
    if (!current) return;
    setPropertyValues(merged);
    latest.current = { ...s, propertyValues: merged };
    if (s.currentPropertyIndex < s.databaseSchema.length - 1) goToProperty(s.currentPropertyIndex + 1, merged);
    else if (showNotesStep) setIsOnNotesStep(true);
    else void submitEntry(merged, s.bodyNotes);
  };

  const goBack = () => {
    if (statusRef.current !== "idle") return;
    const s = latest.current;
    if (s.isOnNotesStep) {
      setIsOnNotesStep(false);
      return;
    }
    if (s.currentPropertyIndex <= 0) return;
    const current = s.databaseSchema[s.currentPropertyIndex];
    const merged = current ? { ...s.propertyValues, [current.id]: s.currentFieldValue } : s.propertyValues;
    setPropertyValues(merged);
    goToProperty(s.currentPropertyIndex - 1, merged);
  };

  const updateFieldValue = (value: FormValue) => {
    setCurrentFieldValue(value);
    if (!isEmptyValue(value)) setIsInteractingWithField(true);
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

  const refreshSchema = async () => {
    if (isRefreshingRef.current || statusRef.current !== "idle") return;
    isRefreshingRef.current = true;
    setIsRefreshing(true);
    try {
      const settings = await invokeCommand<SettingsSnapshot>("load_settings");
      if (!settings?.notion_api_key || !settings?.notion_database_id) throw new Error(t("quickAdd.errors.notionApiKeyMissing"));
      const args = { apiKey: settings.notion_api_key, databaseId: settings.notion_database_id };
      let schema: SchemaAnswer;
      try {
        schema = await invokeCommand<SchemaAnswer>("fetch_database_schema", args);
      } catch {
        schema = await invokeCommand<SchemaAnswer>("fetch_database_schema_cached", { ...args, timestamp: Date.now() });
      }
      if (!schema?.properties) throw new Error(t("quickAdd.errors.failedToParseSchema"));
      const list = buildPropertyList(schema.properties, settings.selected_properties, new Date()).properties;
      const s = latest.current;
      setDatabaseSchema(list);
      applyPosition(followSchema(s, s.databaseSchema, list));
    } catch (error) {
      window.alert(`${t("quickAdd.errors.failedToRefreshSchema")} ${errorText(error)}`);
    } finally {
      setTimeout(() => {
        isRefreshingRef.current = false;
        setIsRefreshing(false);
      }, 100);
    }
  };

  // Event handlers read the newest closures through this.
  const handlers = useRef({ advanceStep, skipTutorial, closePrompt });
  handlers.current = { advanceStep, skipTutorial, closePrompt };

  // Opening: font, language, completion marker and pin, then (below) the
  // window size, the setup, the tutorial check and the listeners.
  useEffect(() => {
    addFontLink(document, "inter", "400;500;600;700");
    invokeCommand<string>("get_current_language")
      .then((code) => {
        if (code && code !== i18n.language) void i18n.changeLanguage(code);
      })
      .catch((error: unknown) => console.error("❌ QuickAddPrompt: Failed to load language settings:", error));
    try {
      if (storage === null) throw new Error("local storage is not available");
      if (storage.getItem(storageKeys.quickAddCompleted) === "true") {
        formCompleted.current = true;
        clearAllFormState(storage);
      }
    } catch {
      clearAllFormState(storage);
    }
    invokeCommand("set_quick_add_always_on_top", {
      alwaysOnTop: readJsonBoolean(storage, storageKeys.alwaysOnTop, true),
    }).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const current = databaseSchema[currentPropertyIndex];

  // Window size per step; at opening after the pin and before the setup.
  useEffect(() => {
    invokeCommand("resize_quick_add_window", {
      width: defaultPromptWidth,
      height: defaultPromptHeight(current, isOnNotesStep),
    }).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentPropertyIndex, databaseSchema, isOnNotesStep]);

  useEffect(() => {
    void initialSetup();

    let tutorialTimer: ReturnType<typeof setTimeout> | undefined;
    invokeCommand<SettingsSnapshot>("load_settings")
      .then((settings) => {
        if (settings && settings.has_seen_tutorial === false) {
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

    const idle = () => statusRef.current === "idle" && !isClosing.current;
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        e.stopPropagation();
        handlers.current.advanceStep();
      } else if (e.key === "Escape") {
        if (tutorialOpen.current) handlers.current.skipTutorial();
        else if (idle()) void handlers.current.closePrompt();
      }
    };
    const onMouseDown = (e: MouseEvent) => {
      if (tutorialOpen.current || !idle()) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest(menuSelector)) return;
      const root = document.getElementById("root");
      const atEdge = e.clientX <= 0 || e.clientY <= 0 || e.clientX >= window.innerWidth || e.clientY >= window.innerHeight;
      if (atEdge || !target || !root?.contains(target)) void handlers.current.closePrompt();
    };
    window.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("mousedown", onMouseDown, true);
    let unlisten: (() => void) | undefined;
    let gone = false;
    window.__TALLYJOT__?.currentWindow
      ?.listen<boolean>("focus-changed", (event) => {
        if (event.payload !== false) return;
        if (!tutorialOpen.current && idle() && !readJsonBoolean(storage, storageKeys.alwaysOnTop, true)) {
          void handlers.current.closePrompt();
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

  // Progress on every change.
  useEffect(() => {
    const s = latest.current;
    const allowed = maySaveProgress({
      storageInitialized,
      isLoadingSchema,
      formCompleted: formCompleted.current,
      propertyCount: databaseSchema.length,
      index: currentPropertyIndex,
    });
    if (allowed) writeProgress(s);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [propertyValues, currentPropertyIndex, currentFieldValue, bodyNotes, isOnNotesStep]);

  const formShown = !isLoadingSchema && !schemaError && databaseSchema.length > 0 && submissionStatus === "idle";

  // The step's input takes the focus shortly after each step change.
  useEffect(() => {
    setIsInteractingWithField(false);
    if (!formShown) return;
    const timer = setTimeout(() => focusRef.current?.focus(), 50);
    return () => clearTimeout(timer);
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
      field?.focus();
    }, 50);
    return () => clearTimeout(timer);
  }, [showTutorial]);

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
        <Button variant="outlined" size="small" onClick={() => void closePrompt()}>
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
  const requiredEmpty = !isOnNotesStep && current?.isRequired === true && isEmptyValue(currentFieldValue);
  const label = stepLabel(currentPropertyIndex, databaseSchema.length, showNotesStep, current?.name ?? "", isOnNotesStep, t("quickAdd.notesStepLabel"));
  const textLike = current?.type === "title" || current?.type === "rich_text";

  const onContentClick = (e: ReactMouseEvent) => {
    const target = e.target as Element;
    if (target.closest("button, input, textarea, [tabindex], a")) return;
    if (textLike) setIsInteractingWithField(true);
    focusRef.current?.focus();
  };

  const drag = { [dragRegionAttribute]: "" };
  return (
    <div
      data-testid="quick-add-prompt"
      style={{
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
          <NotesEditor
            value={bodyNotes}
            onChange={setBodyNotes}
            onSubmit={advanceStep}
            placeholder={t("quickAdd.notesPlaceholder")}
            submitHint={t("quickAdd.notesSubmitHint")}
          />
        ) : current ? (
          <>
            <DefaultStepField
              key={current.id}
              property={current}
              value={currentFieldValue}
              onChange={updateFieldValue}
              onAdvance={advanceStep}
              active={isInteractingWithField}
              onActivate={() => setIsInteractingWithField(true)}
              accent={accent}
              focusRef={focusRef}
            />
            {currentPropertyIndex === 0 && current.type === "title" && isEmptyValue(currentFieldValue) ? <KeyHints /> : null}
          </>
        ) : (
          <div style={{ color: "var(--text-tertiary)" }}>{t("quickAdd.loadingProperties")}</div>
        )}
      </div>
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
                disabled={isRefreshing || submissionStatus !== "idle"}
                onClick={() => void refreshSchema()}
              >
                {isRefreshing ? (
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
            title={isOnNotesStep ? t("quickAdd.notesStepLabel") : current?.name}
            style={{ color: accent, fontSize: 12, maxWidth: 120, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}
          >
            {label}
          </span>
          <Tooltip title={t("quickAdd.showTutorial")} disableInteractive>
            <span>
              <IconButton
                size="small"
                aria-label={t("quickAdd.showTutorial")}
                disabled={submissionStatus !== "idle"}
                onClick={() => {
                  setCurrentTutorialStep(0);
                  openTutorial(true);
                }}
              >
                <HelpOutlineIcon sx={{ fontSize: 18, color: "var(--text-tertiary)" }} />
              </IconButton>
            </span>
          </Tooltip>
        </div>
        <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
          {currentPropertyIndex > 0 || isOnNotesStep ? (
            <Button size="small" onClick={goBack} disabled={submissionStatus !== "idle"} sx={{ color: "var(--text-secondary)", textTransform: "none" }}>
              {t("quickAdd.back")}
            </Button>
          ) : null}
          <Button
            size="small"
            variant="contained"
            onClick={advanceStep}
            disabled={submissionStatus !== "idle" || requiredEmpty}
            sx={{
              textTransform: "none",
              background: accent,
              boxShadow: `0 2px 6px ${withAlpha(accent, 0.25)}`,
              "&:hover": { background: withAlpha(accent, 0.85) },
              "&.Mui-disabled": { background: withAlpha(accent, 0.5), color: "rgba(255,255,255,0.7)" },
            }}
          >
            {primaryLabel}
          </Button>
        </div>
      </div>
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
